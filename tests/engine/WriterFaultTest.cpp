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
#include <vips/vips8>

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
    // Gives the test a disk of its own, so filling it or making it read-only touches nothing else.
    // GTEST_SKIP here keeps the test body from running, but TearDown still runs, which is why a
    // successful mount is recorded in `mounted`.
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
    // Unmounts before the fixture's members are destroyed, since the temporary folder cannot be
    // removed while something is mounted on it. MNT_DETACH takes the mount away even if a file on
    // it is still open.
    void TearDown() override
    {
        if (mounted)
            ::umount2(mountPath(), MNT_DETACH);
    }

    // The pointer stays valid until the next call on the same thread, which refills the buffer.
    // The buffer is per thread because the test thread and the writing worker, through
    // remountReadOnly, both come here.
    const char *mountPath() const
    {
        static thread_local QByteArray path;
        path = QFile::encodeName(mountPoint.path());
        return path.constData();
    }
    QString disk(const QString &name) const { return mountPoint.filePath(name); }
    QString outputFolder() const { return disk(QStringLiteral("out")); }

    // Meant to be called between writes: the kernel refuses to make a mount read-only while a file
    // on it is open for writing. A failed assertion returns from this function but does not stop
    // the caller.
    void remountReadOnly() const
    {
        ASSERT_EQ(::mount(nullptr, mountPath(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    // Counts the blocks open to unprivileged users, widened to 64 bits before multiplying. Returns
    // -1 when the file system cannot be queried.
    qint64 freeBytes() const
    {
        struct statvfs status;
        return ::statvfs(mountPath(), &status) == 0 ? qint64(status.f_bavail) * status.f_frsize
                                                    : -1;
    }

    // Includes hidden entries, so that a forgotten temporary file shows, and dangling links, which
    // QDir lists under System.
    QStringList entries(const QString &folder) const
    {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }

    // Writes a 40 by 30 image outside the small disk, so that sources neither use up its room nor
    // become read-only with it. EXPECT is used because ASSERT cannot return from a function that
    // has a result.
    QString source(const QString &name)
    {
        const QString path = sources.filePath(name);
        EXPECT_TRUE(Fixtures::writeImage(path, 40, 30));
        return path;
    }

    // Runs a batch; `beforeWriting` runs on the writing worker before each write, with the
    // number of outputs written so far.
    std::variant<ConversionResult, FileSystemError>
    run(const QStringList &paths, std::function<void(qsizetype)> beforeWriting = {})
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        ConversionOptions options;
        // Also decides the "-1280px" tag that the tests look for in output names. Their sources
        // are smaller than this and are not enlarged.
        options.maxPixelSize = 1280;
        options.format = OutputFormat::png;
        options.outputFolder = QUrl::fromLocalFile(outputFolder());
        // The callbacks append to the fixture's lists without a lock, so the tests read those
        // lists after run has returned, when the batch is over.
        BatchObserver observer;
        observer.written = [this](const WrittenImage &image) { reportedWritten.append(image); };
        observer.notSaved = [this](const QUrl &url, const QString &reason) {
            reportedNotSaved.append({url, reason});
        };
        observer.beforeWriting = beforeWriting;
        QFuture<ConversionResult> future = convertImages(urls, options, nullptr, observer);
        EXPECT_TRUE(Fixtures::waitFor(future));
        // result() rethrows what ended the batch. A FileSystemError becomes the second alternative
        // of the variant, while another exception would pass on to the test. A write that fails
        // midway arrives instead as a ConversionResult with writeError set.
        try {
            return future.result();
        } catch (const FileSystemError &error) {
            return error;
        }
    }

    // Builds an output of an exact size without decoding anything. The bytes are one repeated
    // character and not a real PNG, so it suits tests that compare bytes, not ones that read the
    // image back.
    static NamedImage named(const QByteArray &name, qsizetype bytes, char fill)
    {
        return {OutputFileName::fromName(name),
                {QByteArray(bytes, fill), UniformTypes::typeForIdentifier(UniformTypes::png),
                 QSize(1, 1)},
                {}};
    }

    QTemporaryDir mountPoint;
    QTemporaryDir sources;
    // Set once the mount has succeeded, so TearDown does not unmount after a skip.
    bool mounted = false;
    QList<WrittenImage> reportedWritten;              // as the batch reported them
    QList<std::pair<QUrl, QString>> reportedNotSaved; // source, reason
};

} // namespace

TEST_F(WriterFaultTest, AFullDiskFailsTheWriteAndLeavesEarlierOutputsWhole)
{
    ASSERT_TRUE(QDir().mkpath(outputFolder()));
    // Measured after the folder exists, so the later difference comes from the files. The check
    // below allows each output 4096 bytes on top of its 102400, or 2 * 106496 = 212992 bytes in
    // all.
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
    // "d.png" has just 10 bytes and would fit into the room given back, so its absence shows that
    // writing stops at the first failure.
    EXPECT_EQ(entries(outputFolder()),
              (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
    for (const NamedImage &image : images.mid(0, 2)) {
        QFile written(QDir(outputFolder()).filePath(QFile::decodeName(image.fileName.whole())));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), image.image.data) << image.fileName.whole().toStdString();
    }
    // The failed write's bytes were given back: only the two outputs take room.
    EXPECT_GE(freeBytes(), freeBefore - 2 * (100 * 1024 + 4096));
    // Looks at the root of the disk as well, where a temporary file put beside the output folder
    // would show.
    EXPECT_EQ(entries(mountPoint.path()), QStringList{QStringLiteral("out")});
}

TEST_F(WriterFaultTest, AFolderTurnedReadOnlyDuringTheBatchStopsItAndKeepsWhatWasWritten)
{
    ASSERT_TRUE(QDir().mkpath(outputFolder()));
    const QString earlier = QDir(outputFolder()).filePath(QStringLiteral("earlier-1280px.png"));
    ASSERT_TRUE(Fixtures::writeFile(earlier, "an earlier batch's output"));

    const auto outcome = run({source(QStringLiteral("a.png")), source(QStringLiteral("b.png"))},
                             [this](qsizetype writtenSoFar) {
                                 // One output is finished and the second has not been started, so
                                 // the remount falls between the two writes.
                                 if (writtenSoFar == 1)
                                     remountReadOnly();
                             });

    ASSERT_TRUE(std::holds_alternative<ConversionResult>(outcome));
    const ConversionResult result = std::get<ConversionResult>(outcome);
    EXPECT_EQ(result.savedCount, 1);
    EXPECT_EQ(result.failedCount, 1);
    // The message may begin with other text; what has to match is the system's own wording for
    // EROFS at its end.
    EXPECT_TRUE(result.writeError.endsWith(QString::fromLocal8Bit(std::strerror(EROFS))))
        << result.writeError.toStdString();
    // ASSERT, because first() below must not be called on an empty list.
    ASSERT_EQ(reportedWritten.size(), 1);
    ASSERT_EQ(reportedNotSaved.size(), 1);
    EXPECT_EQ(reportedNotSaved.first().second, result.writeError);
    // Takes the name from the report, so the test does not depend on which of the two sources was
    // written first.
    const QString first = reportedWritten.first().destination.fileName();
    QStringList expected{QStringLiteral("earlier-1280px.png"), first};
    // The listing is sorted by name, so the expected list is sorted as well.
    expected.sort();
    EXPECT_EQ(entries(outputFolder()), expected);
    EXPECT_TRUE(Fixtures::imageInfo(QDir(outputFolder()).filePath(first)));
    QFile kept(earlier);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("an earlier batch's output"));
}

TEST_F(WriterFaultTest, AFolderRemovedDuringTheBatchIsCreatedAgain)
{
    // The test does not create the output folder, so the batch has to make it, both at the start
    // and again after the callback.
    const auto outcome = run({source(QStringLiteral("a.png")), source(QStringLiteral("b.png"))},
                             [this](qsizetype writtenSoFar) {
                                 if (writtenSoFar == 0) {
                                     // A failed assertion here leaves the lambda, not the test,
                                     // but it is still recorded as a failure.
                                     ASSERT_TRUE(QDir(outputFolder()).removeRecursively());
                                 }
                             });

    ASSERT_TRUE(std::holds_alternative<ConversionResult>(outcome));
    EXPECT_EQ(std::get<ConversionResult>(outcome).savedCount, 2);
    EXPECT_EQ(entries(outputFolder()),
              (QStringList{QStringLiteral("a-1280px.png"), QStringLiteral("b-1280px.png")}));
}

TEST_F(WriterFaultTest, AFolderReplacedByAFileMidwayStopsTheBatchAndReportsTheRest)
{
    QStringList paths;
    for (const char *name : {"a.png", "b.png", "c.png", "d.png"})
        paths.append(source(QString::fromLatin1(name)));
    const auto outcome = run(paths, [this](qsizetype writtenSoFar) {
        if (writtenSoFar == 2) {
            // The two finished outputs go with the folder. The regular file put in its place keeps
            // the batch from creating the folder again, unlike in the test above.
            ASSERT_TRUE(QDir(outputFolder()).removeRecursively());
            ASSERT_TRUE(Fixtures::writeFile(outputFolder(), "not a folder"));
        }
    });

    ASSERT_TRUE(std::holds_alternative<ConversionResult>(outcome));
    const ConversionResult result = std::get<ConversionResult>(outcome);
    // The count tells what was written during the batch, so it stays 2 although those files were
    // removed with the folder.
    EXPECT_EQ(result.savedCount, 2);
    EXPECT_EQ(result.failedCount, 2);
    EXPECT_FALSE(result.writeError.isEmpty());
    EXPECT_EQ(reportedWritten.size(), 2);
    // The one whose write failed, with the reason, and the one after it.
    ASSERT_EQ(reportedNotSaved.size(), 2);
    // The reason has to contain the write error but may say more, for the image that failed and
    // for the one that followed.
    EXPECT_TRUE(reportedNotSaved.first().second.contains(result.writeError))
        << reportedNotSaved.first().second.toStdString();
    EXPECT_TRUE(reportedNotSaved.last().second.contains(result.writeError))
        << reportedNotSaved.last().second.toStdString();
    // The batch must not remove or replace the file that stands where its folder was.
    EXPECT_TRUE(QFileInfo(outputFolder()).isFile());
}

TEST_F(WriterFaultTest, ADiskThatFillsUpKeepsWholeOutputsAndCountsTheRestAsFailed)
{
    // Outputs of noise take about 100 KiB each: the 256 KiB disk holds two, not five.
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        paths.append(sources.filePath(QStringLiteral("noise%1.png").arg(i)));
        // 190 * 190 pixels with 3 bands make 108300 bytes before compression. The bands are
        // separate noise, so PNG finds little to compress.
        vips::VImage::gaussnoise(190, 190)
            .cast(VIPS_FORMAT_UCHAR)
            .bandjoin({vips::VImage::gaussnoise(190, 190).cast(VIPS_FORMAT_UCHAR),
                       vips::VImage::gaussnoise(190, 190).cast(VIPS_FORMAT_UCHAR)})
            .write_to_file(QFile::encodeName(paths.last()).constData());
    }

    const auto outcome = run(paths);

    ASSERT_TRUE(std::holds_alternative<ConversionResult>(outcome));
    const ConversionResult result = std::get<ConversionResult>(outcome);
    const QStringList names = entries(outputFolder());
    // How many outputs fit depends on how well the noise compresses, so the test sets bounds and
    // checks the counts against the files found.
    EXPECT_GE(names.size(), 1);
    EXPECT_LT(names.size(), 5);
    EXPECT_EQ(result.savedCount, names.size());
    EXPECT_EQ(result.failedCount, 5 - names.size());
    EXPECT_TRUE(result.writeError.endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << result.writeError.toStdString();
    EXPECT_EQ(reportedWritten.size(), names.size());
    EXPECT_EQ(reportedNotSaved.size(), 5 - names.size());
    for (const WrittenImage &image : reportedWritten) {
        const QString path = image.destination.toLocalFile();
        // The size reported for an output must equal its size on disk; a file cut short by the
        // full disk would differ.
        EXPECT_EQ(QFileInfo(path).size(), image.bytes) << path.toStdString();
        const auto info = Fixtures::imageInfo(path);
        ASSERT_TRUE(info) << path.toStdString();
        // The full width shows that the output was neither enlarged towards 1280 nor shrunk to fit
        // the disk.
        EXPECT_EQ(info->width, 190);
    }
    // Nothing hidden is left, and the failed write gave its room back.
    EXPECT_EQ(entries(mountPoint.path()), QStringList{QStringLiteral("out")});
}

TEST_F(WriterFaultTest, ASourceGoneBeforeDecodingCountsAsFailedOnly)
{
    // Both sources exist at first, and one is removed before the batch starts, so its path is
    // still passed in.
    const QString gone = source(QStringLiteral("gone.png"));
    const QString kept = source(QStringLiteral("kept.png"));
    ASSERT_TRUE(QFile::remove(gone)); // dropped, then deleted before its turn

    const auto outcome = run({gone, kept});

    ASSERT_TRUE(std::holds_alternative<ConversionResult>(outcome));
    const ConversionResult result = std::get<ConversionResult>(outcome);
    // A source that cannot be read costs its own output and no more, whereas a failed write stops
    // the batch.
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
    // Removing the name first matters: the next line then creates a new file. Writing over the old
    // one in place would change the very file that is open.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(Fixtures::writeFile(path, "not an image any more"));
    // The original is 40 by 30, below the requested 1280, so the thumbnail keeps that size.
    EXPECT_EQ(opened.thumbnail(1280).size(), QSize(40, 30));
}

TEST_F(WriterFaultTest, AnOutputFolderThatIsALinkIsWrittenThroughOnlyToAFolder)
{
    // A link to a folder is a folder the user chose: outputs go into its target.
    const QString target = disk(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(target));
    // QFile::link takes the target first and the name of the link second.
    ASSERT_TRUE(QFile::link(target, outputFolder()));
    auto outcome = run({source(QStringLiteral("a.png"))});
    ASSERT_TRUE(std::holds_alternative<ConversionResult>(outcome));
    EXPECT_EQ(entries(target), QStringList{QStringLiteral("a-1280px.png")});
    // The batch must not swap the link for a real folder.
    EXPECT_TRUE(QFileInfo(outputFolder()).isSymLink());

    // A dangling link is no folder: nothing is created at its target or anywhere else.
    ASSERT_TRUE(QFile::remove(outputFolder()));
    // Nothing may exist under this name, before or after the run; that is what makes the link
    // dangle.
    const QString nowhere = disk(QStringLiteral("nowhere"));
    ASSERT_TRUE(QFile::link(nowhere, outputFolder()));
    outcome = run({source(QStringLiteral("b.png"))});
    // Without a usable folder the batch as a whole ends in an error, rather than in a result that
    // counts a failed image.
    ASSERT_TRUE(std::holds_alternative<FileSystemError>(outcome));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    // "out" is the dangling link itself, still in place; "target" is left from the first half.
    EXPECT_EQ(entries(mountPoint.path()),
              (QStringList{QStringLiteral("out"), QStringLiteral("target")}));
    // The file from the first batch is still the only entry, so the second one added nothing here.
    EXPECT_EQ(entries(target), QStringList{QStringLiteral("a-1280px.png")});
}
