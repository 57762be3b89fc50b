#include "platform/defaults/JsonFileDefaults.h"

#include "DefaultsTestPrinters.h"
#include "platform/files/FileDescriptor.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Stands in for a full disk, also for root: no file of this process can grow beyond
// maxBytes while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t maxBytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = maxBytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved = {};
    void (*m_savedHandler)(int) = nullptr;
};

class JsonFileDefaultsFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(QFileInfo(path()).path());
        ASSERT_TRUE(Fixtures::writeFile(path(), previous));
    }
    QString path() const { return dir.filePath(QStringLiteral("dropkiln/settings.json")); }

    QTemporaryDir dir;
    const QByteArray previous = R"({"maxPixelSize": 640, "qualityPercent": 70})";
};

TEST_F(JsonFileDefaultsFailureTest, AFullDiskKeepsThePreviousFileAndTheNewValueInMemory)
{
    JsonFileDefaults store(path());
    {
        const FileSizeLimit limit(8);
        store.setInteger(QStringLiteral("maxPixelSize"), 1920);
        EXPECT_FALSE(store.lastWriteSucceeded());
        EXPECT_EQ(Fixtures::readFile(path()), previous);
        EXPECT_EQ(store.integer(QStringLiteral("maxPixelSize")), 1920);
        EXPECT_EQ(
            QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("settings.json"), QStringLiteral("settings.json.lock")}));
    }
    // Once there is room again, the next write carries every value of the session.
    store.setBool(QStringLiteral("showsDropShelf"), false);
    EXPECT_TRUE(store.lastWriteSucceeded());
    const JsonFileDefaults restarted(path());
    EXPECT_EQ(restarted.integer(QStringLiteral("maxPixelSize")), 1920);
    EXPECT_EQ(restarted.integer(QStringLiteral("qualityPercent")), 70);
    EXPECT_EQ(restarted.object(QStringLiteral("showsDropShelf")), QVariant(false));
}

// A writer stuck while it holds the lock (stopped, say) must not stop this one for good.
TEST_F(JsonFileDefaultsFailureTest, ALockHeldTooLongFailsTheWriteAndTheNextOneCarriesIt)
{
    JsonFileDefaults store(path());
    {
        const FileDescriptor held(::open(QFile::encodeName(path() + QLatin1String(".lock")),
                                         O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
        store.setInteger(QStringLiteral("maxPixelSize"), 1920);
        EXPECT_FALSE(store.lastWriteSucceeded());
        EXPECT_EQ(Fixtures::readFile(path()), previous);
        EXPECT_EQ(store.integer(QStringLiteral("maxPixelSize")), 1920);
    }
    store.setBool(QStringLiteral("showsDropShelf"), false);
    EXPECT_TRUE(store.lastWriteSucceeded());
    EXPECT_EQ(JsonFileDefaults(path()).integer(QStringLiteral("maxPixelSize")), 1920);
}

// A file no store would read again is never written.
TEST_F(JsonFileDefaultsFailureTest, ValuesTooLargeForTheFileStayInMemory)
{
    JsonFileDefaults store(path());
    const QByteArray large(JsonFileDefaults::maxFileBytes, 'x');
    store.setData(QStringLiteral("large"), large);
    EXPECT_FALSE(store.lastWriteSucceeded());
    EXPECT_EQ(Fixtures::readFile(path()), previous);
    EXPECT_EQ(store.data(QStringLiteral("large")), large);

    store.remove(QStringLiteral("large"));
    EXPECT_TRUE(store.lastWriteSucceeded());
    EXPECT_EQ(JsonFileDefaults(path()).integer(QStringLiteral("qualityPercent")), 70);
}

TEST_F(JsonFileDefaultsFailureTest, AFolderThatCannotBeMadeKeepsTheValueInMemory)
{
    // A file where the settings folder would go.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(Fixtures::writeFile(blocked, "not a folder"));

    JsonFileDefaults store(blocked + QLatin1String("/dropkiln/settings.json"));
    store.setString(QStringLiteral("outputFormat"), QStringLiteral("png"));
    EXPECT_FALSE(store.lastWriteSucceeded());
    EXPECT_EQ(store.string(QStringLiteral("outputFormat")), QStringLiteral("png"));
    EXPECT_EQ(Fixtures::readFile(blocked), QByteArray("not a folder"));
}

TEST_F(JsonFileDefaultsFailureTest, AnUnreadableFileThatCannotBeMovedAsideIsNotOverwritten)
{
    const QByteArray unreadable = "{\"maxPixelSize\": 6";
    ASSERT_TRUE(Fixtures::writeFile(path(), unreadable));
    // Every name a kept copy may take is in use, and none of them may be replaced.
    QStringList inTheWay{path() + QLatin1String(".unreadable")};
    for (int number = 1; number <= 99; ++number)
        inTheWay.append(path() + QLatin1String(".unreadable.") + QString::number(number));
    for (const QString &taken : std::as_const(inTheWay))
        ASSERT_TRUE(Fixtures::writeFile(taken, "kept earlier"));

    JsonFileDefaults store(path());
    store.setInteger(QStringLiteral("maxPixelSize"), 1920);
    EXPECT_FALSE(store.lastWriteSucceeded());
    EXPECT_EQ(Fixtures::readFile(path()), unreadable);
    EXPECT_EQ(store.integer(QStringLiteral("maxPixelSize")), 1920);
    for (const QString &taken : std::as_const(inTheWay))
        EXPECT_EQ(Fixtures::readFile(taken), QByteArray("kept earlier"));
}

} // namespace

namespace {

// What may stand where the settings file should be. None of it is read, nothing blocks,
// and the first write keeps it aside and puts a settings file in its place.
TEST_F(JsonFileDefaultsFailureTest, ANonRegularFileIsUnreadableAndNeverWaitedOn)
{
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QList<std::pair<const char *, QString>> cases{
        // Opening a FIFO for reading waits for a writer; reading /dev/zero never ends.
        {"FIFO", fifo},
        {"endless device", QStringLiteral("/dev/zero")},
        {"folder", dir.path()},
    };
    for (const auto &[name, target] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(path());
        QFile::remove(path() + QLatin1String(".unreadable"));
        ASSERT_TRUE(QFile::link(target, path()));

        JsonFileDefaults store(path());
        EXPECT_TRUE(store.foundUnreadableFile());
        EXPECT_FALSE(store.object(QStringLiteral("maxPixelSize")).has_value());

        store.setInteger(QStringLiteral("maxPixelSize"), 320);
        EXPECT_TRUE(store.lastWriteSucceeded());
        EXPECT_EQ(store.keptAsidePath(), path() + QLatin1String(".unreadable"));
        EXPECT_EQ(QFileInfo(path() + QLatin1String(".unreadable")).symLinkTarget(), target);
        EXPECT_TRUE(QFileInfo(path()).isFile());
        EXPECT_FALSE(QFileInfo(path()).isSymLink());
        EXPECT_EQ(JsonFileDefaults(path()).integer(QStringLiteral("maxPixelSize")), 320);
    }
}

} // namespace
