#include "engine/UniqueFileWriter.h"
#include "engine/BatchConverter.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

TEST(UniqueFileWriter, NamesFollowTheCounterSequence)
{
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("photo-1280px.jpeg"), 1),
              QByteArray("photo-1280px.jpeg"));
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("photo-1280px.jpeg"), 2),
              QByteArray("photo-1280px 2.jpeg"));
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("a.b-64px.png"), 10),
              QByteArray("a.b-64px 10.png"));
}

TEST(UniqueFileWriter, CountersLeavePercentSignsAlone)
{
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("scan%1-1280px.jpeg"), 2),
              QByteArray("scan%1-1280px 2.jpeg"));
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("a%2Bb-1280px.%3"), 3),
              QByteArray("a%2Bb-1280px 3.%3"));
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("%1%2"), 4),
              QByteArray("%1%2 4"));
}

TEST(UniqueFileWriter, NamesTooLongForTheFileSystemLoseTheEndOfTheirStem)
{
    const OutputFileName photo{"photo", "-64px", ".png"};
    const struct
    {
        const char *what;
        OutputFileName name;
        int n;
        qsizetype nameMax;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"fits", photo, 1, 15, QByteArray("photo-64px.png")},
        {"one byte short", photo, 1, 13, QByteArray("phot-64px.png")},
        {"the counter counts", photo, 2, 14, QByteArray("pho-64px 2.png")},
        {"only the stem goes", photo, 1, 9, QByteArray("-64px.png")},
        {"not even the tag and extension fit", photo, 1, 8, std::nullopt},
        {"never half a character",
         {"caf\xc3\xa9s", "-64px", ".png"},
         1,
         13,
         QByteArray("caf-64px.png")},
        {"a whole character fits",
         {"caf\xc3\xa9s", "-64px", ".png"},
         1,
         14,
         QByteArray("caf\xc3\xa9-64px.png")},
        {"four-byte characters",
         {"\xf0\x9f\x93\xb7\xf0\x9f\x93\xb7", "-64px", ".png"},
         1,
         16,
         QByteArray("\xf0\x9f\x93\xb7-64px.png")},
        {"bytes that are not UTF-8 are cut between",
         {"\xff\xfe\xe9\xe9", "-64px", ".png"},
         1,
         12,
         QByteArray("\xff\xfe\xe9-64px.png")},
        {"a valid sequence among them is not split",
         {"\xff\xe2\x82\xac\xfe", "-64px", ".png"},
         1,
         12,
         QByteArray("\xff-64px.png")},
        {"a broken sequence is only bytes",
         {"\xff\xe2\x82\xfe", "-64px", ".png"},
         1,
         12,
         QByteArray("\xff\xe2\x82-64px.png")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UniqueFileWriter::candidateName(c.name, c.n, c.nameMax), c.expected) << c.what;
}

TEST(UniqueFileWriter, NeverReplacesAnythingAndNeverFollowsLinks)
{
    QTemporaryDir dir;
    const QString taken = dir.filePath(QStringLiteral("photo.jpeg"));
    ASSERT_TRUE(QFile(taken).open(QIODevice::WriteOnly));
    // A dangling link under the next name: writing through it would create its target.
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(),
                  QFile::encodeName(dir.filePath(QStringLiteral("photo 2.jpeg"))).constData()),
        0);
    QDir(dir.path()).mkdir(QStringLiteral("photo 3.jpeg"));

    const QString written = QFile::decodeName(UniqueFileWriter::write(
        QFile::encodeName(dir.path()), OutputFileName::fromName("photo.jpeg"), "new"));
    EXPECT_EQ(written, dir.filePath(QStringLiteral("photo 4.jpeg")));
    EXPECT_EQ(Fixtures::readFile(written), QByteArray("new"));
    EXPECT_TRUE(Fixtures::readFile(taken).isEmpty());
    EXPECT_FALSE(QFile::exists(target));
}

TEST(UniqueFileWriter, ConcurrentWritersOfOneNameAllKeepTheirFiles)
{
    QTemporaryDir dir;
    constexpr int writers = 12;
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
        threads.emplace_back([&dir, i] {
            UniqueFileWriter::write(QFile::encodeName(dir.path()),
                                    OutputFileName::fromName("same.png"), QByteArray::number(i));
        });
    }
    for (auto &thread : threads)
        thread.join();

    const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_EQ(names.size(), writers);
    QSet<QByteArray> payloads;
    for (const QString &name : names)
        payloads.insert(Fixtures::readFile(dir.filePath(name)));
    EXPECT_EQ(payloads.size(), writers);
}

TEST(UniqueFileWriter, AFolderThatIsNoFolderFails)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    try {
        UniqueFileWriter::write(QFile::encodeName(file), OutputFileName::fromName("x.png"), "data");
        FAIL() << "wrote into a file";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.errorCode(), ENOTDIR);
        EXPECT_EQ(error.path(), file);
    }
}
