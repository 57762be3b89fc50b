#include "platform/defaults/JsonFileDefaults.h"

#include "DefaultsTestPrinters.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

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
        EXPECT_EQ(QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("settings.json")});
    }
    // Once there is room again, the next write carries every value of the session.
    store.setBool(QStringLiteral("showsDropShelf"), false);
    EXPECT_TRUE(store.lastWriteSucceeded());
    const JsonFileDefaults restarted(path());
    EXPECT_EQ(restarted.integer(QStringLiteral("maxPixelSize")), 1920);
    EXPECT_EQ(restarted.integer(QStringLiteral("qualityPercent")), 70);
    EXPECT_EQ(restarted.object(QStringLiteral("showsDropShelf")), QVariant(false));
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
    // A non-empty folder in the way of the kept copy makes the move fail.
    const QString inTheWay = path() + QLatin1String(".unreadable");
    QDir().mkpath(inTheWay);
    ASSERT_TRUE(Fixtures::writeFile(inTheWay + QLatin1String("/something"), "x"));

    JsonFileDefaults store(path());
    store.setInteger(QStringLiteral("maxPixelSize"), 1920);
    EXPECT_FALSE(store.lastWriteSucceeded());
    EXPECT_EQ(Fixtures::readFile(path()), unreadable);
    EXPECT_EQ(store.integer(QStringLiteral("maxPixelSize")), 1920);
}

} // namespace
