/*
 * Checks how a chosen output folder is kept as a bookmark in a defaults store and when loading
 * falls back to the default folder. Each call to store() makes a new object over the same defaults
 * and key, so a load can know only what an earlier save wrote. Between the two, the tests remove
 * or replace the folder on disk, inside a temporary directory. A load that fails leaves the stored
 * bytes alone, while clear() and a failed save remove them.
 */
#include "settings/OutputFolderStore.h"

#include "platform/bookmarks/FolderBookmarks.h"
#include "platform/defaults/InMemoryDefaults.h"

#include "SettingsTestPrinters.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OutputFolderStoreTest : public ::testing::Test
{
protected:
    // The folder has to exist before a test saves it, because a missing folder can't be
    // bookmarked.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(chosenPath())); }
    QString chosenPath() const { return dir.filePath(QStringLiteral("Chosen")); }
    QUrl chosen() const { return QUrl::fromLocalFile(chosenPath()); }
    // A store made afresh over the same defaults, as after a restart.
    OutputFolderStore store() { return OutputFolderStore{&defaults, key}; }
    std::optional<QByteArray> stored() const { return defaults.data(key); }

    QTemporaryDir dir;
    InMemoryDefaults defaults;
    const QString key = QStringLiteral("outputFolderBookmark");
};

TEST_F(OutputFolderStoreTest, TheDefaultIsDropkilnInTheDownloadsFolderAndIsNotCreated)
{
    const QUrl folder = OutputFolderStore::defaultFolder();
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    EXPECT_EQ(folder, OutputFolderStore::defaultFolderIn(downloads));
    EXPECT_TRUE(folder.isLocalFile());
    EXPECT_TRUE(folder.toLocalFile().endsWith(QLatin1String("/Dropkiln")));
    EXPECT_EQ(store().load(), folder);
}

TEST_F(OutputFolderStoreTest, TheDefaultFolderHasTheLinksInItsPathResolved)
{
    const QString real = dir.filePath(QStringLiteral("real"));
    const QString linked = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QDir().mkpath(real + QLatin1String("/Downloads")));
    ASSERT_TRUE(QFile::link(real, linked));
    // The temporary directory may itself lie behind a link, so the expected paths start from its
    // resolved form.
    const QString resolvedTemp = QDir(dir.path()).canonicalPath();

    const QList<std::pair<QString, QString>> cases{
        {linked + QLatin1String("/Downloads"), resolvedTemp + QLatin1String("/real/Downloads")},
        // Downloads not made yet: what exists is resolved, the rest kept as it is.
        {linked + QLatin1String("/Missing/Downloads"),
         resolvedTemp + QLatin1String("/real/Missing/Downloads")},
    };
    for (const auto &[downloads, expected] : cases) {
        SCOPED_TRACE(downloads.toStdString());
        EXPECT_EQ(OutputFolderStore::defaultFolderIn(downloads),
                  QUrl::fromLocalFile(expected + QLatin1String("/Dropkiln")));
    }
    // Working out the default folder must not create it, even where its parent exists.
    EXPECT_FALSE(QFileInfo::exists(real + QLatin1String("/Downloads/Dropkiln")));
}

TEST_F(OutputFolderStoreTest, AChosenFolderSurvivesARestart)
{
    store().save(chosen());
    EXPECT_EQ(store().load(), chosen());
}

TEST_F(OutputFolderStoreTest, AFolderRemovedForGoodFallsBackAndTheBookmarkStays)
{
    store().save(chosen());
    const auto bookmark = stored();
    ASSERT_TRUE(QDir(chosenPath()).removeRecursively());

    // The fallback holds for this load only. The bookmark is not cleared, or a folder that comes
    // back, such as one on a drive that was unplugged, would be forgotten.
    EXPECT_EQ(store().load(), OutputFolderStore::defaultFolder());
    EXPECT_EQ(stored(), bookmark);

    // Tried again next time: the folder is back.
    ASSERT_TRUE(QDir().mkpath(chosenPath()));
    EXPECT_EQ(store().load(), chosen());
}

TEST_F(OutputFolderStoreTest, AStaleBookmarkIsRenewedOnLoad)
{
    store().save(chosen());
    const auto old = stored();
    // The replacement is made while the old folder still exists, so the two are certainly
    // different folders on disk. After the rename the path is the same but the folder behind it is
    // not, which makes the bookmark stale.
    const QString replacement = dir.filePath(QStringLiteral("replacement"));
    ASSERT_TRUE(QDir().mkpath(replacement));
    ASSERT_TRUE(QDir(chosenPath()).removeRecursively());
    ASSERT_TRUE(QDir().rename(replacement, chosenPath()));

    EXPECT_EQ(store().load(), chosen());
    ASSERT_TRUE(stored().has_value());
    EXPECT_NE(stored(), old);
    // Resolving the stored bytes directly shows that the load wrote a bookmark of the new folder,
    // not merely different bytes.
    const auto renewed = FolderBookmarks::resolve(*stored());
    ASSERT_TRUE(renewed.has_value());
    EXPECT_FALSE(renewed->isStale);
    EXPECT_EQ(renewed->folder, chosen());
}

TEST_F(OutputFolderStoreTest, ClearFallsBackToTheDefault)
{
    store().save(chosen());
    store().clear();
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(store().load(), OutputFolderStore::defaultFolder());
}

TEST_F(OutputFolderStoreTest, AFolderThatCannotBeBookmarkedRemovesThePreviousBookmark)
{
    store().save(chosen());
    // The failed save drops the earlier bookmark too; otherwise the next load would bring back a
    // folder the user had moved away from.
    store().save(QUrl::fromLocalFile(dir.filePath(QStringLiteral("never made"))));
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(store().load(), OutputFolderStore::defaultFolder());
}

TEST_F(OutputFolderStoreTest, ADamagedBookmarkFallsBackAndIsKept)
{
    defaults.setData(key, QByteArray("damaged"));
    EXPECT_EQ(store().load(), OutputFolderStore::defaultFolder());
    // The load must not tidy up bytes that it can't resolve.
    EXPECT_EQ(stored(), QByteArray("damaged"));
}

} // namespace
