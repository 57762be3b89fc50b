#include "platform/desktop/SingleInstance.h"

#include "support/EventLoop.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class SingleInstanceTest : public ::testing::Test
{
protected:
    SingleInstanceTest() { qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8()); }
    ~SingleInstanceTest() override { qunsetenv("XDG_RUNTIME_DIR"); }

    QTemporaryDir runtime;
};

TEST_F(SingleInstanceTest, TheFirstStartRunsALaterOneActivatesItAndStops)
{
    // The running instance answers from a thread of its own, as another process would.
    QThread running;
    running.start();
    std::atomic<int> activations = 0;
    auto *first = new SingleInstance(QStringLiteral("app.test"));
    ASSERT_TRUE(first->claim());
    first->moveToThread(&running);
    QObject::connect(first, &SingleInstance::activationRequested, first,
                     [&activations] { ++activations; });

    SingleInstance second(QStringLiteral("app.test"));
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(spinUntil([&activations] { return activations == 1; }));
    EXPECT_EQ(second.serverPath(), runtime.filePath(QStringLiteral("app.test")));

    QMetaObject::invokeMethod(first, [first] { delete first; });
    running.quit();
    running.wait();
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceDoesNotBlockAStart)
{
    // A bound socket that nobody listens on any more, as a killed instance leaves it.
    const QByteArray path = QFile::encodeName(runtime.filePath(QStringLiteral("app.test")));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(runtime.filePath(QStringLiteral("app.test"))));

    SingleInstance instance(QStringLiteral("app.test"));
    EXPECT_TRUE(instance.claim());
}

} // namespace
