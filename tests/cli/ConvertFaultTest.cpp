// dropkiln-convert interrupted by a signal, and on a disk that fills up: what it wrote is
// kept whole and listed, the rest is accounted for.

#include "support/Fixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vips/vips8>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>

namespace {

// Points the home and configuration folders into the test's own folder, so that saved settings on
// the machine, such as another size, cannot change the results expected here.
QProcessEnvironment isolated(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    return environment;
}

// Noise, which no encoder shrinks much.
bool writeNoise(const QString &path, int width, int height)
{
    try {
        // The cast to 8 bits clips the noise to 0 through 255. libvips evaluates lazily, so the
        // pixels are mostly computed in write_to_file, and the try block has to cover the whole
        // chain.
        vips::VImage noise = vips::VImage::gaussnoise(width, height).cast(VIPS_FORMAT_UCHAR);
        // Builds three bands from one noise image: itself, turned by 180 degrees and mirrored. All
        // have the same size, but their values differ at a given pixel, so the result is not a
        // grey image that would compress better.
        noise.bandjoin({noise.rot180(), noise.flip(VIPS_DIRECTION_HORIZONTAL)})
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file(QFile::encodeName(path).constData());
        return true;
    } catch (const vips::VError &) {
        return false;
    }
}

// What a run printed about the files it wrote: "SOURCE -> DESTINATION (WxH, N bytes)".
struct Listed
{
    QString destination;
    qint64 bytes = 0;
};

QList<Listed> listedOutputs(const QString &printed)
{
    // Multiline mode lets ^ and $ match at each line. From "/h/a.png -> /h/out/a-1280px.png
    // (1280x960, 5000 bytes)" it captures /h/out/a-1280px.png and 5000. Failure lines and the
    // closing summary do not match and are skipped.
    static const QRegularExpression line(QStringLiteral(R"(^.* -> (.*) \(\d+x\d+, (\d+) bytes\)$)"),
                                         QRegularExpression::MultilineOption);
    QList<Listed> listed;
    QRegularExpressionMatchIterator matches = line.globalMatch(printed);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        listed.append({match.captured(1), match.captured(2).toLongLong()});
    }
    return listed;
}

QStringList entries(const QString &folder)
{
    // Hidden and system entries are included so that a temporary file left behind under a dot name
    // is noticed too.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Every listed output is in the folder, whole, and nothing else is.
void expectListedOutputsWhole(const QList<Listed> &listed, const QString &folder, int width)
{
    QStringList names;
    for (const Listed &output : listed) {
        names.append(QFileInfo(output.destination).fileName());
        // A file cut short after it was reported would differ from the size that was printed.
        EXPECT_EQ(QFileInfo(output.destination).size(), output.bytes)
            << output.destination.toStdString();
        const auto info = Fixtures::imageInfo(output.destination);
        ASSERT_TRUE(info) << output.destination.toStdString();
        EXPECT_EQ(info->width, width) << output.destination.toStdString();
    }
    // Outputs are listed in the order they were reported, while entries() sorts by name.
    names.sort();
    EXPECT_EQ(entries(folder), names);
}

struct InterruptCase
{
    const char *name;
    int signal;
};

class ConvertInterruptTest : public testing::TestWithParam<InterruptCase>
{
protected:
    QTemporaryDir home;
};

TEST_P(ConvertInterruptTest, KeepsAndListsWhatItWroteThenEndsByTheSignal)
{
    const InterruptCase &c = GetParam();
    const QString first = home.filePath(QStringLiteral("n0.png"));
    // Large noisy images take time to encode, which leaves room to send the signal while the batch
    // is still running.
    ASSERT_TRUE(writeNoise(first, 1600, 1200));
    QStringList arguments{QStringLiteral("--format"), QStringLiteral("png"),
                          QStringLiteral("--output"), home.filePath(QStringLiteral("out"))};
    constexpr int files = 60;
    for (int i = 0; i < files; ++i) {
        const QString path = home.filePath(QStringLiteral("n%1.png").arg(i));
        if (i > 0) {
            // Only the first image is generated; the other 59 are symbolic links to it. The batch
            // has 60 sources with different names at the cost of one.
            ASSERT_TRUE(QFile::link(first, path));
        }
        arguments.append(path);
    }

    QProcess process;
    process.setProcessEnvironment(isolated(home));
    process.start(QStringLiteral(DROPKILN_CONVERT_PATH), arguments);
    ASSERT_TRUE(process.waitForStarted());
    // Interrupted once the first output is listed: written as it goes, not at the end.
    QByteArray printed;
    QDeadlineTimer deadline(60000);
    // Ends at the first listed file, when the program exits, or after a minute. The assertions
    // after the loop tell these apart.
    while (!printed.contains(" -> ") && process.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        process.waitForReadyRead(100);
        printed += process.readAllStandardOutput();
    }
    ASSERT_TRUE(printed.contains(" -> ")) << "nothing was listed while the batch ran";
    // A signal sent after the end would interrupt nothing, so the batch must still be running
    // here.
    ASSERT_EQ(process.state(), QProcess::Running) << "the batch ended before any was listed";
    ASSERT_EQ(::kill(pid_t(process.processId()), c.signal), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    printed += process.readAllStandardOutput();

    // Ended by the signal, as a shell expects (it reports 128 + the signal's number).
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    // After a crash exit on Unix, exitCode() holds the signal's number. A program that caught
    // SIGINT and exited with 130 itself would be a normal exit and fail the check above.
    EXPECT_EQ(process.exitCode(), c.signal);
    const QList<Listed> listed = listedOutputs(QString::fromUtf8(printed));
    EXPECT_GE(listed.size(), 1);
    EXPECT_LT(listed.size(), files) << "the files not started were left";
    // The 1600 pixel wide sources are scaled down to the default size of 1280.
    expectListedOutputsWhole(listed, home.filePath(QStringLiteral("out")), 1280);
    // The summary has to be the last thing printed, and its count must agree with the number of
    // files listed.
    EXPECT_TRUE(printed.endsWith(QStringLiteral("Interrupted: saved %1 of %2 images\n")
                                     .arg(listed.size())
                                     .arg(files)
                                     .toUtf8()))
        << printed.right(200).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, ConvertInterruptTest,
                         testing::Values(InterruptCase{"SIGINT", SIGINT},
                                         InterruptCase{"SIGTERM", SIGTERM}),
                         [](const testing::TestParamInfo<InterruptCase> &param) {
                             // Becomes the last part of the test's name, so it may contain only
                             // letters, digits and underscores.
                             return std::string(param.param.name);
                         });

// The output folder on a 256 KiB tmpfs of its own; mounting needs root.
class ConvertOnAFullDiskTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(disk.isValid());
        if (::mount("dropkiln-test", QFile::encodeName(disk.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=256k,mode=0755") != 0) {
            // Skipping in SetUp keeps the test body from running, but TearDown still runs; the
            // mounted flag tells it that there is nothing to unmount.
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); this test needs root";
        }
        mounted = true;
    }
    void TearDown() override
    {
        // Must come before the QTemporaryDir destructor, which cannot remove a folder that is
        // still a mount point. MNT_DETACH takes the mount out of the tree even if something still
        // uses it.
        if (mounted)
            ::umount2(QFile::encodeName(disk.path()).constData(), MNT_DETACH);
    }

    QTemporaryDir home;
    QTemporaryDir disk;
    bool mounted = false;
};

TEST_F(ConvertOnAFullDiskTest, ListsWhatWasWrittenAndWhatWasNotThenExitsWithTwo)
{
    // About 100 KiB of output each: two fit, five do not.
    QStringList arguments{QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("-o"),
                          disk.filePath(QStringLiteral("out"))};
    constexpr int files = 5;
    for (int i = 0; i < files; ++i) {
        arguments.append(home.filePath(QStringLiteral("noise%1.png").arg(i)));
        // 190 x 190 pixels in three bands are 108,300 bytes, and noise hardly shrinks. Two take
        // about 212 KiB of the 256, five would need about 529. The sources lie in home, outside
        // the small disk.
        ASSERT_TRUE(writeNoise(arguments.last(), 190, 190));
    }

    QProcess process;
    process.setProcessEnvironment(isolated(home));
    process.start(QStringLiteral(DROPKILN_CONVERT_PATH), arguments);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    const QString errors = QString::fromUtf8(process.readAllStandardError());

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 2);
    const QList<Listed> listed = listedOutputs(printed);
    EXPECT_GE(listed.size(), 1);
    // A range and not exactly two, since the number that fits depends on the encoded sizes.
    EXPECT_LT(listed.size(), files);
    // 190 is below the default size limit, so the images keep their width.
    expectListedOutputsWhole(listed, disk.filePath(QStringLiteral("out")), 190);
    const qsizetype failed = files - listed.size();
    EXPECT_EQ(printed.count(QStringLiteral(": failed: cannot save the image (")), failed)
        << printed.toStdString();
    // The system's reason must appear once for each failed file. Together with the listed outputs
    // this accounts for all five sources.
    EXPECT_EQ(printed.count(QString::fromLocal8Bit(std::strerror(ENOSPC))), failed);
    EXPECT_TRUE(printed.contains(QStringLiteral("%1 of %2 images failed").arg(failed).arg(files)))
        << printed.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("cannot save the images: ")) &&
                errors.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << errors.toStdString();
}

} // namespace
