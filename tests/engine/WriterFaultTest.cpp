// The batch writer on a real, small file system that fills up, turns read-only or loses
// the output folder while a batch runs, and with sources and folders that are links or
// gone. Mounting needs root; without it these tests skip.
#include "engine/BatchConverter.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/RasterSource.h"
#include "platform/types/UniformTypes.h"

#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <variant>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// A 256 KiB tmpfs of its own, mounted for one test.
class WriterFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mountPoint.isValid());
        if (::mount("dropkiln-test", mountPath(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    "size=256k,mode=0755") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); these tests need root";
        }
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(mountPath(), MNT_DETACH);
    }

    const char *mountPath() const
    {
        static thread_local QByteArray path;
        path = QFile::encodeName(mountPoint.path());
        return path.constData();
    }
    QString disk(const QString &name) const { return mountPoint.filePath(name); }
    QString outputFolder() const { return disk(QStringLiteral("out")); }

    void remountReadOnly() const
    {
        ASSERT_EQ(::mount(nullptr, mountPath(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    qint64 freeBytes() const
    {
        struct statvfs status;
        return ::statvfs(mountPath(), &status) == 0 ? qint64(status.f_bavail) * status.f_frsize
                                                    : -1;
    }

    QStringList entries(const QString &folder) const
    {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }

    QString source(const QString &name)
    {
        const QString path = sources.filePath(name);
        EXPECT_TRUE(Fixtures::writeImage(path, 40, 30));
        return path;
    }

    // Runs a batch; `duringConversion` runs on the main thread once every source has been
    // converted and before anything is written.
    std::variant<ConversionResult, FileSystemError> run(const QStringList &paths,
                                                        std::function<void()> duringConversion = {})
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        ConversionOptions options;
        options.maxPixelSize = 1280;
        options.format = OutputFormat::png;
        options.outputFolder = QUrl::fromLocalFile(outputFolder());
        BatchObserver observer;
        observer.progress = [duringConversion, total = paths.size()](qsizetype done, qsizetype) {
            if (done == total && duringConversion)
                duringConversion();
        };
        QFuture<ConversionResult> future = convertImages(urls, options, nullptr, observer);
        EXPECT_TRUE(Fixtures::waitFor(future));
        try {
            return future.result();
        } catch (const FileSystemError &error) {
            return error;
        }
    }

    static NamedImage named(const QByteArray &name, qsizetype bytes, char fill)
    {
        return {OutputFileName::fromName(name),
                {QByteArray(bytes, fill), UniformTypes::typeForIdentifier(UniformTypes::png),
                 QSize(1, 1)},
                {}};
    }

    QTemporaryDir mountPoint;
    QTemporaryDir sources;
    bool mounted = false;
};

} // namespace

TEST_F(WriterFaultTest, AFullDiskFailsTheWriteAndLeavesEarlierOutputsWhole)
{
    ASSERT_TRUE(QDir().mkpath(outputFolder()));
    const qint64 freeBefore = freeBytes();
    // Two fit; the third finds the disk full and the fourth is never attempted.
    const QList<NamedImage> images = {named("a.png", 100 * 1024, 'a'),
                                      named("b.png", 100 * 1024, 'b'),
                                      named("c.png", 100 * 1024, 'c'), named("d.png", 10, 'd')};
    try {
        writeImages(images, QUrl::fromLocalFile(outputFolder()));
        FAIL() << "a full disk was not reported";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.errorCode(), ENOSPC);
    }
    EXPECT_EQ(entries(outputFolder()),
              (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
    for (const NamedImage &image : images.mid(0, 2)) {
        QFile written(QDir(outputFolder()).filePath(QFile::decodeName(image.fileName.whole())));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), image.image.data) << image.fileName.whole().toStdString();
    }
    // The failed write's bytes were given back: only the two outputs take room.
    EXPECT_GE(freeBytes(), freeBefore - 2 * (100 * 1024 + 4096));
    EXPECT_EQ(entries(mountPoint.path()), QStringList{QStringLiteral("out")});
}

TEST_F(WriterFaultTest, AFolderTurnedReadOnlyDuringTheBatchFailsItAndKeepsWhatWasThere)
{
    ASSERT_TRUE(QDir().mkpath(outputFolder()));
    const QString earlier = QDir(outputFolder()).filePath(QStringLiteral("earlier-1280px.png"));
    ASSERT_TRUE(Fixtures::writeFile(earlier, "an earlier batch's output"));

    const auto outcome = run({source(QStringLiteral("a.png")), source(QStringLiteral("b.png"))},
                             [this] { remountReadOnly(); });

    ASSERT_TRUE(std::holds_alternative<FileSystemError>(outcome));
    EXPECT_EQ(std::get<FileSystemError>(outcome).errorCode(), EROFS);
    EXPECT_EQ(entries(outputFolder()), QStringList{QStringLiteral("earlier-1280px.png")});
    QFile kept(earlier);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("an earlier batch's output"));
}

TEST_F(WriterFaultTest, AFolderRemovedDuringTheBatchIsCreatedAgain)
{
    ASSERT_TRUE(QDir().mkpath(outputFolder()));
    const auto outcome = run({source(QStringLiteral("a.png")), source(QStringLiteral("b.png"))},
                             [this] { ASSERT_TRUE(QDir(outputFolder()).removeRecursively()); });

    ASSERT_TRUE(std::holds_alternative<ConversionResult>(outcome));
    EXPECT_EQ(std::get<ConversionResult>(outcome).savedCount, 2);
    EXPECT_EQ(entries(outputFolder()),
              (QStringList{QStringLiteral("a-1280px.png"), QStringLiteral("b-1280px.png")}));
}

TEST_F(WriterFaultTest, ASourceGoneBeforeDecodingCountsAsFailedOnly)
{
    const QString gone = source(QStringLiteral("gone.png"));
    const QString kept = source(QStringLiteral("kept.png"));
    ASSERT_TRUE(QFile::remove(gone)); // dropped, then deleted before its turn

    const auto outcome = run({gone, kept});

    ASSERT_TRUE(std::holds_alternative<ConversionResult>(outcome));
    const ConversionResult result = std::get<ConversionResult>(outcome);
    EXPECT_EQ(result.savedCount, 1);
    EXPECT_EQ(result.failedCount, 1);
    EXPECT_EQ(entries(outputFolder()), QStringList{QStringLiteral("kept-1280px.png")});
}

TEST_F(WriterFaultTest, ASourceDeletedAfterItWasOpenedIsStillReadWhole)
{
    // Once open, the source is read through its own descriptor: deleting or replacing the
    // name cannot cut the decode short or switch it to another file.
    const QString path = source(QStringLiteral("photo.png"));
    const RasterSource opened = RasterSource::open(path);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(Fixtures::writeFile(path, "not an image any more"));
    EXPECT_EQ(opened.thumbnail(1280).size(), QSize(40, 30));
}

TEST_F(WriterFaultTest, AnOutputFolderThatIsALinkIsWrittenThroughOnlyToAFolder)
{
    // A link to a folder is a folder the user chose: outputs go into its target.
    const QString target = disk(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(target, outputFolder()));
    auto outcome = run({source(QStringLiteral("a.png"))});
    ASSERT_TRUE(std::holds_alternative<ConversionResult>(outcome));
    EXPECT_EQ(entries(target), QStringList{QStringLiteral("a-1280px.png")});
    EXPECT_TRUE(QFileInfo(outputFolder()).isSymLink());

    // A dangling link is no folder: nothing is created at its target or anywhere else.
    ASSERT_TRUE(QFile::remove(outputFolder()));
    const QString nowhere = disk(QStringLiteral("nowhere"));
    ASSERT_TRUE(QFile::link(nowhere, outputFolder()));
    outcome = run({source(QStringLiteral("b.png"))});
    ASSERT_TRUE(std::holds_alternative<FileSystemError>(outcome));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_EQ(entries(mountPoint.path()),
              (QStringList{QStringLiteral("out"), QStringLiteral("target")}));
    EXPECT_EQ(entries(target), QStringList{QStringLiteral("a-1280px.png")});
}
