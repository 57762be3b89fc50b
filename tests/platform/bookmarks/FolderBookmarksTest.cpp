/*
 * Checks bookmarks that remember a chosen folder as a block of bytes. FolderBookmarks::create
 * turns a folder URL into such a blob or refuses it, and resolve turns the blob back into a folder
 * with a staleness flag, or into nothing. The tests use real folders in a temporary directory,
 * change the disk or the bytes between the two calls, and look at what resolve makes of it.
 * Neither call is expected to throw on bad input; an empty optional is the answer.
 */
#include "platform/bookmarks/FolderBookmarks.h"

#include "support/Fixtures.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FolderBookmarksTest : public ::testing::Test
{
protected:
    // Makes the folder before each test; an ASSERT is possible here but not in a constructor.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folderPath())); }
    // The space and the accented letter make the path pass through URL and file name encoding,
    // where a careless conversion would change it.
    QString folderPath() const { return dir.filePath(QStringLiteral("Chosen Folder \u00e9")); }
    QUrl folder() const { return QUrl::fromLocalFile(folderPath()); }

    QTemporaryDir dir;
};

TEST_F(FolderBookmarksTest, AFolderResolvesToItselfAndIsNotStale)
{
    const auto bookmark = FolderBookmarks::create(folder());
    ASSERT_TRUE(bookmark.has_value());
    const auto resolution = FolderBookmarks::resolve(*bookmark);
    ASSERT_TRUE(resolution.has_value());
    EXPECT_EQ(resolution->folder, folder());
    EXPECT_FALSE(resolution->isStale);
}

TEST_F(FolderBookmarksTest, OnlyExistingLocalFoldersCanBeBookmarked)
{
    // The file has to exist, so that its case is refused for being no folder and not for being
    // missing.
    ASSERT_TRUE(Fixtures::writeFile(dir.filePath(QStringLiteral("file.txt")), "x"));
    const QList<std::pair<const char *, QUrl>> cases{
        {"missing folder", QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing")))},
        {"regular file", QUrl::fromLocalFile(dir.filePath(QStringLiteral("file.txt")))},
        {"relative path", QUrl::fromLocalFile(QStringLiteral("relative/folder"))},
        {"remote URL", QUrl(QStringLiteral("https://example.com/folder"))},
        {"empty URL", QUrl()},
        // The system sees the path up to the NUL only: an existing folder, but not this one.
        {"NUL in the path",
         QUrl::fromLocalFile(folderPath() + QChar(0) + QStringLiteral("/elsewhere"))},
    };
    for (const auto &[name, url] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FolderBookmarks::create(url).has_value());
    }
}

TEST_F(FolderBookmarksTest, AFolderThatIsGoneOrNoLongerAFolderDoesNotResolve)
{
    const auto bookmark = FolderBookmarks::create(folder());
    ASSERT_TRUE(bookmark.has_value());

    // Clears the path for the regular file written next, so one bookmark is tried against both a
    // missing folder and a wrong kind of entry.
    ASSERT_TRUE(QDir(folderPath()).removeRecursively());
    EXPECT_FALSE(FolderBookmarks::resolve(*bookmark).has_value());

    ASSERT_TRUE(Fixtures::writeFile(folderPath(), "a file now"));
    EXPECT_FALSE(FolderBookmarks::resolve(*bookmark).has_value());
}

TEST_F(FolderBookmarksTest, AFolderMadeAgainAtTheSamePathIsStale)
{
    const auto bookmark = FolderBookmarks::create(folder());
    ASSERT_TRUE(bookmark.has_value());
    // Made before the old one goes, so the new folder cannot reuse its inode.
    const QString replacement = dir.filePath(QStringLiteral("replacement"));
    ASSERT_TRUE(QDir().mkpath(replacement));
    ASSERT_TRUE(QDir(folderPath()).removeRecursively());
    // Puts a different folder at the bookmarked path: the path matches again, but the folder's
    // identity does not.
    ASSERT_TRUE(QDir().rename(replacement, folderPath()));

    const auto resolution = FolderBookmarks::resolve(*bookmark);
    ASSERT_TRUE(resolution.has_value());
    // Stale is not failure: the folder is still returned, and the caller can make a new bookmark
    // from it, as below.
    EXPECT_TRUE(resolution->isStale);
    EXPECT_EQ(resolution->folder, folder());

    const auto renewed = FolderBookmarks::create(resolution->folder);
    ASSERT_TRUE(renewed.has_value());
    EXPECT_FALSE(FolderBookmarks::resolve(*renewed)->isStale);
}

TEST_F(FolderBookmarksTest, DamagedOrForeignBlobsDoNotResolve)
{
    const QByteArray good = FolderBookmarks::create(folder()).value();
    QByteArray otherVersion = good;
    // QDataStream writes big-endian, so the 16-bit version fills bytes 4 and 5, and byte 5 is its
    // low half. Adding one there changes the version and nothing else.
    otherVersion[5] = char(otherVersion[5] + 1); // the version follows the 4-byte magic

    QByteArray relativePath;
    {
        QDataStream stream(&relativePath, QIODevice::WriteOnly);
        // Pins the stream format, so the hand-made bytes do not depend on the Qt in use.
        stream.setVersion(QDataStream::Qt_6_0);
        // Magic, version, path and two 64-bit numbers, written by hand because create refuses a
        // relative path.
        stream << quint32(0x444b424d) << quint16(1) << QByteArray("relative/folder") << quint64(0)
               << quint64(0);
    }

    QByteArray pathWithNul;
    {
        QDataStream stream(&pathWithNul, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_0);
        // The length 11 counts the NUL and the ten characters after it; without it the array would
        // end at the NUL and be empty. The part before the NUL names an existing folder, so
        // cutting the path there would wrongly find one.
        stream << quint32(0x444b424d) << quint16(1)
               << (QFile::encodeName(folderPath()) + QByteArray("\0/elsewhere", 11)) << quint64(0)
               << quint64(0);
    }

    // A blob must have exactly the expected length: three bytes short cuts into the last number,
    // and a single extra byte is refused too.
    const QList<std::pair<const char *, QByteArray>> cases{
        {"empty", QByteArray()},
        {"NUL in the path", pathWithNul},
        {"not a bookmark", QByteArray("/home/someone/Pictures")},
        {"truncated", good.left(good.size() - 3)},
        {"trailing bytes", good + QByteArray("x")},
        {"other version", otherVersion},
        {"relative path", relativePath},
    };
    for (const auto &[name, blob] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FolderBookmarks::resolve(blob).has_value());
    }
}

} // namespace
