#include "platform/desktop/SingleInstance.h"

#include "platform/files/FileDescriptor.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString appName = QStringLiteral("app.test");
constexpr uid_t otherUser = 65534; // nobody

sockaddr_un addressOf(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    return address;
}

FileDescriptor listeningSocket(const QByteArray &path)
{
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 8) != 0)
        fd.reset();
    return fd;
}

// Whether fd becomes readable (data or end of stream) within the time.
bool readable(int fd, int milliseconds)
{
    pollfd descriptor{fd, POLLIN, 0};
    return ::poll(&descriptor, 1, milliseconds) == 1;
}

// Impostors on socket paths: each takes a connection, counts what it is sent
// and answers "ok" as the real instance does.
class FakeInstances
{
public:
    explicit FakeInstances(const QList<QByteArray> &paths)
    {
        for (const QByteArray &path : paths)
            m_sockets.emplace_back(listeningSocket(path));
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeInstances()
    {
        m_stop = true;
        m_thread.join();
    }
    bool allListen() const
    {
        return std::all_of(m_sockets.begin(), m_sockets.end(),
                           [](const FileDescriptor &fd) { return fd.isOpen(); });
    }
    int requests() const { return m_requests; }

private:
    void serve()
    {
        while (!m_stop) {
            for (const FileDescriptor &socket : m_sockets) {
                if (!readable(socket.get(), 10))
                    continue;
                FileDescriptor client(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
                char buffer[16];
                if (readable(client.get(), 1000) && ::recv(client.get(), buffer, 16, 0) > 0) {
                    ++m_requests;
                    ::send(client.get(), "ok\n", 3, MSG_NOSIGNAL);
                }
            }
        }
    }

    std::vector<FileDescriptor> m_sockets;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_requests = 0;
    std::thread m_thread;
};

// Runs body in a child process whose effective user is another one (its file
// access stays this user's, so that it reaches private folders). Only system
// calls in the child: the test process has threads.
pid_t startAsOtherUser(const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::syscall(SYS_setresuid, -1, otherUser, -1) != 0)
            ::_exit(100);
        ::syscall(SYS_setfsuid, 0);
        ::_exit(body());
    }
    return child;
}

// The child's exit status; the event loop runs meanwhile.
int exitStatus(pid_t child)
{
    int status = 0;
    bool exited = false;
    spinUntil([&] { return exited = exited || ::waitpid(child, &status, WNOHANG) == child; },
              20'000);
    if (!exited) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    SingleInstanceTest()
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("TMPDIR", shared.path().toUtf8());
        ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
    }
    ~SingleInstanceTest() override
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("TMPDIR");
    }

    // The first instance, answering from a thread of its own, as another process
    // would.
    SingleInstance *startRunningInstance()
    {
        auto instance = std::make_unique<SingleInstance>(appName);
        if (!instance->claim())
            return nullptr;
        SingleInstance *first = instance.release();
        first->moveToThread(&m_running);
        QObject::connect(first, &SingleInstance::activationRequested, first,
                         [this] { ++activations; });
        QObject::connect(first, &SingleInstance::filesOpened, first,
                         [this](const QList<QByteArray> &paths) {
                             const std::lock_guard lock(m_openedMutex);
                             m_opened.append(paths);
                         });
        m_running.start();
        m_first = first;
        return first;
    }
    void TearDown() override
    {
        // Deleted in its own thread, and before that thread's loop is told to end: a quit
        // may otherwise end the loop with the deletion still queued, and leak it.
        if (m_first)
            QMetaObject::invokeMethod(
                m_first, [first = m_first] { delete first; }, Qt::BlockingQueuedConnection);
        m_running.quit();
        m_running.wait();
    }

    QList<QList<QByteArray>> opened()
    {
        const std::lock_guard lock(m_openedMutex);
        return m_opened;
    }

    QTemporaryDir runtime;
    QTemporaryDir shared; // as /tmp: everybody writes it
    std::atomic<int> activations = 0;

private:
    std::mutex m_openedMutex;
    QList<QList<QByteArray>> m_opened; // what each files request handed over
    QThread m_running;
    SingleInstance *m_first = nullptr;
};

TEST_F(SingleInstanceTest, TheFirstStartRunsALaterOneActivatesItAndStops)
{
    ASSERT_TRUE(startRunningInstance());

    SingleInstance second(appName);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(spinUntil([this] { return activations == 1; }));
    EXPECT_EQ(second.serverPath(), runtime.filePath(appName));
}

TEST_F(SingleInstanceTest, ALaterStartHandsItsFilesOverWithEveryByte)
{
    ASSERT_TRUE(startRunningInstance());
    const QList<QByteArray> files = {"/home/u/caf\xe9.png", "/home/u/a b\n'c\".jpg"};

    SingleInstance second(appName);
    EXPECT_FALSE(second.claim(files));
    EXPECT_TRUE(second.requestTaken());
    EXPECT_TRUE(spinUntil([this] { return !opened().isEmpty(); }));
    EXPECT_EQ(opened(), QList<QList<QByteArray>>{files});
    EXPECT_EQ(activations, 0) << "files do not open the popover";
}

// A request past the limits is dropped unanswered, whether the peer sends it all at once or
// claims more than it sends; the instance goes on serving the next start.
TEST_F(SingleInstanceTest, ARequestPastTheLimitsIsRefused)
{
    SingleInstance *first = startRunningInstance();
    ASSERT_TRUE(first);
    const sockaddr_un address = addressOf(QFile::encodeName(first->serverPath()));
    char count[4];
    qToBigEndian<quint32>(0xffffffff, count);
    const QByteArray refused[] = {QByteArray("open\n") + QByteArray(count, 4), "hello\n"};
    for (const QByteArray &request : refused) {
        FileDescriptor peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(
            ::connect(peer.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(::send(peer.get(), request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                  request.size());
        char answer[3] = {};
        ASSERT_TRUE(readable(peer.get(), 10 * SingleInstance::requestDeadlineMs));
        EXPECT_EQ(::recv(peer.get(), answer, sizeof answer, 0), 0) << "closed without an answer";
    }
    EXPECT_TRUE(opened().isEmpty());

    SingleInstance second(appName);
    EXPECT_FALSE(second.claim({"/a.png"}));
    EXPECT_TRUE(spinUntil([this] { return opened().size() == 1; }));
}

// A later start that cannot send its files (too many) says so rather than taking the
// instance's silence for success.
TEST_F(SingleInstanceTest, FilesPastTheLimitsAreNotTakenForHandedOver)
{
    ASSERT_TRUE(startRunningInstance());
    SingleInstance second(appName);
    EXPECT_FALSE(second.claim({"relative.png"}));
    EXPECT_FALSE(second.requestTaken());
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceDoesNotBlockAStart)
{
    // A bound socket that nobody listens on any more, as a killed instance leaves
    // it.
    const QByteArray path = QFile::encodeName(runtime.filePath(appName));
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un address = addressOf(path);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    fd.reset();
    ASSERT_TRUE(QFileInfo::exists(runtime.filePath(appName)));

    SingleInstance instance(appName);
    EXPECT_TRUE(instance.claim());
}

TEST_F(SingleInstanceTest, AStoppedOrBusyInstanceIsNeverReplaced)
{
    // The first instance's event loop does not run while the second starts.
    int shown = 0;
    SingleInstance first(appName);
    ASSERT_TRUE(first.claim());
    QObject::connect(&first, &SingleInstance::activationRequested, [&shown] { ++shown; });

    SingleInstance second(appName);
    EXPECT_FALSE(second.claim());
    // Once it runs again it takes the request that waited for it.
    EXPECT_TRUE(spinUntil([&shown] { return shown == 1; }));
}

TEST_F(SingleInstanceTest, ARuntimeFolderTooLongForASocketAddressStillWorks)
{
    const QString longFolder = runtime.filePath(QString(60, QLatin1Char('a')) + QLatin1Char('/') +
                                                QString(60, QLatin1Char('b')));
    ASSERT_TRUE(QDir().mkpath(longFolder));
    ::chmod(QFile::encodeName(longFolder).constData(),
            0700); // as a session's runtime folder
    ASSERT_GT(QFile::encodeName(longFolder).size(), qsizetype(sizeof(sockaddr_un::sun_path)));
    qputenv("XDG_RUNTIME_DIR", longFolder.toUtf8());
    ASSERT_TRUE(startRunningInstance());

    SingleInstance second(appName);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(spinUntil([this] { return activations == 1; }));
}

// Where the session's runtime folder is missing or shared, the socket goes into
// a folder of this user's own; whatever others planted in the shared temporary
// folder is never used.
TEST_F(SingleInstanceTest, FoldersOthersCanWriteAreNeverUsed)
{
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray userName = qgetenv("USER").isEmpty() ? "root" : qgetenv("USER");
    struct Case
    {
        const char *what;
        bool sessionFolderShared; // else unset
        const char *planted;      // a name in the shared folder someone made first
        bool plantedAsLink;
    };
    const Case cases[] = {
        {"no session folder, Qt's fallback taken", false, "runtime-", false},
        {"a world-writable session folder", true, "runtime-", false},
        {"our fallback name taken by a link", false, "app.test-", true},
        {"our fallback name taken by an open folder", false, "app.test-", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir temporary(shared.filePath(QStringLiteral("case-XXXXXX")));
        ::chmod(QFile::encodeName(temporary.path()).constData(), 01777);
        qputenv("TMPDIR", temporary.path().toUtf8());
        if (c.sessionFolderShared)
            qputenv("XDG_RUNTIME_DIR", temporary.path().toUtf8());
        else
            qunsetenv("XDG_RUNTIME_DIR");

        const QByteArray folder = QFile::encodeName(temporary.path());
        const QByteArray planted =
            folder + '/' + c.planted + (QByteArray(c.planted) == "runtime-" ? userName : uid);
        QTemporaryDir elsewhere;
        const QByteArray elsewherePath = QFile::encodeName(elsewhere.path());
        if (c.plantedAsLink) {
            ASSERT_EQ(::symlink(elsewherePath.constData(), planted.constData()), 0);
        } else {
            ASSERT_EQ(::mkdir(planted.constData(), 0777), 0);
            ::chmod(planted.constData(), 0777);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(planted.constData(), otherUser, otherUser), 0);
            }
        }
        const QByteArray plantedInside = (c.plantedAsLink ? elsewherePath : planted) + "/app.test";
        FakeInstances fakes({folder + "/app.test", plantedInside});
        ASSERT_TRUE(fakes.allListen());

        SingleInstance instance(appName);
        EXPECT_TRUE(instance.claim());
        EXPECT_EQ(fakes.requests(), 0);
        if (!instance.serverPath().isEmpty()) {
            const QFileInfo socketFolder(QFileInfo(instance.serverPath()).path());
            EXPECT_FALSE(socketFolder.isSymLink());
            EXPECT_EQ(socketFolder.ownerId(), ::geteuid());
            EXPECT_FALSE(socketFolder.permissions() &
                         (QFileDevice::WriteGroup | QFileDevice::WriteOther));
            EXPECT_NE(QFile::encodeName(socketFolder.absoluteFilePath()), folder);
            EXPECT_NE(QFile::encodeName(socketFolder.absoluteFilePath()), planted);
        }
    }
}

TEST_F(SingleInstanceTest, TheRunningInstanceIgnoresAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    int shown = 0;
    SingleInstance first(appName);
    ASSERT_TRUE(first.claim());
    QObject::connect(&first, &SingleInstance::activationRequested, [&shown] { ++shown; });
    const sockaddr_un address = addressOf(QFile::encodeName(first.serverPath()));

    const pid_t child = startAsOtherUser([&address] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return 2;
        ::send(fd, "activate\n", 9, MSG_NOSIGNAL);
        char answer[3] = {};
        return readable(fd, 5000) && ::recv(fd, answer, 3, 0) == 3 ? 1 : 0;
    });
    EXPECT_EQ(exitStatus(child), 0) << "1: it answered another user";
    EXPECT_EQ(shown, 0);
}

TEST_F(SingleInstanceTest, ALaterStartTalksToNoSocketOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    // A live instance holds the lock; another user's socket sits where its socket
    // belongs.
    const QByteArray folder = QFile::encodeName(runtime.path());
    FileDescriptor lock(
        ::open((folder + "/app.test.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const sockaddr_un address = addressOf(folder + "/app.test");

    const pid_t child = startAsOtherUser([&address, &ready] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0)
            return 2;
        if (::write(ready[1], "r", 1) != 1 || !readable(fd, 5000))
            return 3;
        const int client = ::accept(fd, nullptr, nullptr);
        char request[16];
        const bool told = readable(client, 1000) && ::recv(client, request, 16, 0) > 0;
        ::send(client, "ok\n", 3, MSG_NOSIGNAL);
        return told ? 1 : 0;
    });
    char byte = 0;
    ASSERT_TRUE(readable(ready[0], 5000) && ::read(ready[0], &byte, 1) == 1);
    SingleInstance second(appName);
    EXPECT_FALSE(second.claim());
    EXPECT_EQ(exitStatus(child), 0) << "1: it sent its request to another user";
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(SingleInstanceTest, AConnectionThatSaysNothingIsClosed)
{
    SingleInstance *first = startRunningInstance();
    ASSERT_TRUE(first);
    const sockaddr_un address = addressOf(QFile::encodeName(first->serverPath()));
    FileDescriptor idle(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(idle.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address),
              0);
    char byte = 0;
    ASSERT_TRUE(readable(idle.get(), 10 * SingleInstance::requestDeadlineMs));
    EXPECT_EQ(::recv(idle.get(), &byte, 1, 0), 0);
}

TEST_F(SingleInstanceTest, IdleConnectionsUsingUpEveryDescriptorDoNotStopTheRunningInstance)
{
    SingleInstance *first = startRunningInstance();
    ASSERT_TRUE(first);
    const sockaddr_un address = addressOf(QFile::encodeName(first->serverPath()));

    // A few hundred descriptors left, then connections that say nothing until
    // none is left: the running instance's accepts fail too.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int inUse = int(QDir(QStringLiteral("/proc/self/fd")).count());
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, rlim_t(inUse + 300));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<FileDescriptor> idle;
    for (int attempt = 0; attempt < 20000; ++attempt) {
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.isOpen())
            break;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            idle.push_back(std::move(fd));
        else
            QThread::msleep(1); // its queue is full
    }
    // One more, which it can take only by freeing a descriptor: it hangs up on
    // another.
    ASSERT_FALSE(idle.empty());
    idle.pop_back();
    FileDescriptor waiting(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(waiting.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address);
    std::vector<pollfd> descriptors;
    for (const FileDescriptor &fd : idle)
        descriptors.push_back({fd.get(), POLLIN, 0});
    ::poll(descriptors.data(), descriptors.size(), 10'000);
    idle.clear();
    waiting.reset();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    SingleInstance second(appName);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(spinUntil([this] { return activations == 1; }));
}

} // namespace
