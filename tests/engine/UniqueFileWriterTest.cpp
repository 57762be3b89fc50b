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
    EXPECT_EQ(UniqueFileWriter::candidateName("photo-1280px.jpeg", 1),
              QByteArray("photo-1280px.jpeg"));
    EXPECT_EQ(UniqueFileWriter::candidateName("photo-1280px.jpeg", 2),
              QByteArray("photo-1280px 2.jpeg"));
    EXPECT_EQ(UniqueFileWriter::candidateName("a.b-64px.png", 10), QByteArray("a.b-64px 10.png"));
}

TEST(UniqueFileWriter, CountersLeavePercentSignsAlone)
{
    EXPECT_EQ(UniqueFileWriter::candidateName("scan%1-1280px.jpeg", 2),
              QByteArray("scan%1-1280px 2.jpeg"));
    EXPECT_EQ(UniqueFileWriter::candidateName("a%2Bb-1280px.%3", 3),
              QByteArray("a%2Bb-1280px 3.%3"));
    EXPECT_EQ(UniqueFileWriter::candidateName("%1%2", 4), QByteArray("%1%2 4"));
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

    const QString written = QFile::decodeName(
        UniqueFileWriter::write(QFile::encodeName(dir.path()), "photo.jpeg", "new"));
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
            UniqueFileWriter::write(QFile::encodeName(dir.path()), "same.png",
                                    QByteArray::number(i));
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
        UniqueFileWriter::write(QFile::encodeName(file), "x.png", "data");
        FAIL() << "wrote into a file";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.errorCode(), ENOTDIR);
        EXPECT_EQ(error.path(), file);
    }
}
