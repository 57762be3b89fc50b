/*
 * Runs whole batches through convertImages() on real files and checks what reaches the output
 * folder, the totals, the pasteboard and the observer callbacks. The fixture makes sources in one
 * temporary folder and points the options at a subfolder of another; run() waits for the batch and
 * resultOf() turns a thrown error into a test failure. Two plain tests cover outputFileName()
 * alone. The later tests bend the surroundings: taken names, odd file name bytes, a file size
 * limit, a stop request and two batches competing for the workers.
 */
#include "engine/BatchConverter.h"

#include "RecordingPasteboard.h"
#include "engine/ImageConverter.h"
#include "platform/desktop/MimeDataDragData.h"
#include "platform/types/UniformTypes.h"
#include "support/Fixtures.h"
#include "support/SampleImages.h"
#include "support/WithoutAv1Encoder.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vips/vips8>

#include <csignal>
#include <cstring>
#include <functional>
#include <stop_token>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Holds the temporary folders of one test and the helpers that fill and read them. GoogleTest
// builds a new fixture for each test, so counters in output names start afresh every time.
class BatchConverterTest : public ::testing::Test
{
protected:
    QString source(const QString &name, int width = 64, int height = 48)
    {
        const QString path = sources.filePath(name);
        // EXPECT rather than ASSERT, here and in the other helpers: ASSERT returns without a
        // value, which a function returning a path cannot do.
        EXPECT_TRUE(Fixtures::writeImage(path, width, height));
        return path;
    }

    // A file that is no image, named like one.
    QString unreadable()
    {
        const QString path = sources.filePath(QStringLiteral("plain-text.jpg"));
        EXPECT_TRUE(Fixtures::writeFile(path, "Only words, named like a photo.\n"));
        return path;
    }

    // A PNG whose header gives bit depth 0, with a right checksum: refused when opened.
    QString broken()
    {
        const QString path = sources.filePath(QStringLiteral("broken.png"));
        // The pixel data itself is well formed: 32 rows of one filter byte plus 32 pixels of 3
        // bytes give 32 * 97 bytes. mid(4) drops the length that qCompress() puts before the zlib
        // stream, which PNG does not allow there.
        EXPECT_TRUE(Fixtures::writeFile(
            path, Fixtures::pngHeader(32, 32, 0, 2, 0) +
                      Fixtures::pngChunk("IDAT", qCompress(QByteArray(32 * 97, '\0')).mid(4)) +
                      Fixtures::pngChunk("IEND", {})));
        return path;
    }

    // Noise, which no encoder can shrink much.
    QString noise(const QString &name, int width, int height)
    {
        const QString path = sources.filePath(name);
        vips::VImage::gaussnoise(width, height)
            .cast(VIPS_FORMAT_UCHAR)
            .write_to_file(QFile::encodeName(path).constData());
        return path;
    }

    QString output(const QString &name) const { return QDir(outputFolder()).filePath(name); }
    // The fixture does not create this subfolder, so a test that needs something in it before the
    // first batch must make it first, and its presence afterwards shows that the batch did.
    QString outputFolder() const { return output_.filePath(QStringLiteral("out")); }

    // The size limit of 1280 is what puts "-1280px" into the expected names. Sources below it keep
    // their dimensions, which lets tests recognise an output by its width.
    ConversionOptions options(OutputFormat format = OutputFormat::original) const
    {
        ConversionOptions o;
        o.maxPixelSize = 1280;
        o.format = format;
        o.quality = 0.85;
        o.outputFolder = QUrl::fromLocalFile(outputFolder());
        return o;
    }

    // Runs a batch to its end; a failure comes back as the FileSystemError it threw.
    std::variant<ConversionResult, FileSystemError>
    run(const QStringList &paths, const ConversionOptions &o, Pasteboard *pasteboard = nullptr)
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        return run(urls, o, pasteboard);
    }

    // A batch reports a failure of the whole run as an exception stored in the future, which
    // result() throws again here. Only FileSystemError is turned into a value; another exception
    // would leave this function and fail the test. If the wait gives up, result() still blocks
    // until the batch ends.
    std::variant<ConversionResult, FileSystemError>
    run(const QList<QUrl> &urls, const ConversionOptions &o, Pasteboard *pasteboard = nullptr)
    {
        QFuture<ConversionResult> future = convertImages(urls, o, pasteboard);
        EXPECT_TRUE(Fixtures::waitFor(future));
        try {
            return future.result();
        } catch (const FileSystemError &error) {
            return error;
        }
    }

    // Runs before the two QTemporaryDir members are destroyed, so the folders are emptied before
    // their own clean-up starts.
    void TearDown() override
    {
        Fixtures::removeContents(sources.path());
        Fixtures::removeContents(output_.path());
    }

    // Hidden entries are listed so that a leftover temporary file with a leading dot would show
    // up, and System adds dangling links. Sorting by name makes the list comparable; a space sorts
    // before a dot, so "a-1280px 2.png" comes ahead of "a-1280px.png".
    QStringList outputs() const
    {
        return QDir(outputFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    QTemporaryDir sources;
    QTemporaryDir output_;
};

// Records the error as a test failure and returns empty totals, so the caller's later checks still
// run instead of the exception ending the test. It takes the future directly, for tests that call
// convertImages() themselves.
ConversionResult resultOf(QFuture<ConversionResult> future)
{
    try {
        return future.result();
    } catch (const FileSystemError &error) {
        ADD_FAILURE() << "batch failed: " << error.what();
        return {};
    }
}

ConversionResult resultOf(const std::variant<ConversionResult, FileSystemError> &outcome)
{
    if (const auto *error = std::get_if<FileSystemError>(&outcome)) {
        ADD_FAILURE() << "batch failed: " << error->what();
        return {};
    }
    return std::get<ConversionResult>(outcome);
}

// Gives 0 for a file that does not exist, so a missing output shows up as a wrong total rather
// than as an error here.
qint64 sizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

} // namespace

// The extension follows the output type and not the source: "JPG" becomes "jpeg" and "svg" becomes
// "png". Only the part after the last dot is replaced, so "photo.final.jpg" keeps "photo.final" as
// its stem.
TEST(OutputFileName, CarriesTheSizeSettingAndTheTypesExtension)
{
    const QMimeType jpeg = UniformTypes::typeForIdentifier(UniformTypes::jpeg);
    const QMimeType png = UniformTypes::typeForIdentifier(UniformTypes::png);
    EXPECT_EQ(
        outputFileName(QUrl::fromLocalFile(QStringLiteral("/p/IMG_0042.JPG")), 1280, jpeg).whole(),
        QByteArray("IMG_0042-1280px.jpeg"));
    EXPECT_EQ(outputFileName(QUrl::fromLocalFile(QStringLiteral("/p/logo.svg")), 1280, png).whole(),
              QByteArray("logo-1280px.png"));
    EXPECT_EQ(outputFileName(QUrl::fromLocalFile(QStringLiteral("/p/photo.final.jpg")), 640, jpeg)
                  .whole(),
              QByteArray("photo.final-640px.jpeg"));
    // A type without an extension keeps the source's.
    EXPECT_EQ(
        outputFileName(QUrl::fromLocalFile(QStringLiteral("/p/scan.xyz")), 64, QMimeType()).whole(),
        QByteArray("scan-64px.xyz"));
}

TEST(OutputFileName, PercentSignsInTheNameStayAsTheyAre)
{
    // Browsers save names like these; each must come out once, unexpanded.
    const QMimeType jpeg = UniformTypes::typeForIdentifier(UniformTypes::jpeg);
    // Two mistakes would show here. Putting the name in with one arg() call and the size with the
    // next would turn "scan%1" into "scan1280", and decoding the path once too often would turn
    // "a%2Bb" into "a+b".
    const struct
    {
        const char *source;
        const char *output;
    } cases[] = {
        {"/p/scan%1.jpg", "scan%1-1280px.jpeg"},
        {"/p/a%2Bb.jpg", "a%2Bb-1280px.jpeg"},
        {"/p/report%20final.jpg", "report%20final-1280px.jpeg"},
        {"/p/%1%2%3.jpg", "%1%2%3-1280px.jpeg"},
        {"/p/100%.jpg", "100%-1280px.jpeg"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(
            outputFileName(QUrl::fromLocalFile(QString::fromUtf8(c.source)), 1280, jpeg).whole(),
            QByteArray(c.output))
            << c.source;
    }
}

TEST_F(BatchConverterTest, SameNamesGetCountersAndNothingIsOverwritten)
{
    const QString a = source(QStringLiteral("a.png"));
    const QString jpg = source(QStringLiteral("a.jpg"));
    // Both sources map to "a-1280px.png" once the format is PNG, so one of them has to take the
    // counter 2.
    EXPECT_EQ(resultOf(run({a, jpg}, options(OutputFormat::png))).savedCount, 2);
    EXPECT_EQ(outputs(),
              (QStringList{QStringLiteral("a-1280px 2.png"), QStringLiteral("a-1280px.png")}));

    // The same file again, into a folder where a directory holds the next name.
    QDir(outputFolder()).mkdir(QStringLiteral("a-1280px 3.png"));
    const QByteArray first = Fixtures::readFile(output(QStringLiteral("a-1280px.png")));
    // The plain name and 2 are taken by files and 3 by the directory, so this run has to end up at
    // 4. The bytes read just before show that the first output was not rewritten on the way.
    EXPECT_EQ(resultOf(run({a}, options(OutputFormat::png))).savedCount, 1);
    EXPECT_TRUE(QFileInfo(output(QStringLiteral("a-1280px 4.png"))).isFile());
    EXPECT_TRUE(QFileInfo(output(QStringLiteral("a-1280px 3.png"))).isDir());
    EXPECT_EQ(Fixtures::readFile(output(QStringLiteral("a-1280px.png"))), first);
}

TEST_F(BatchConverterTest, ADanglingLinkOrAFolderTakesItsName)
{
    const QString p = source(QStringLiteral("p.png"));
    QDir().mkpath(outputFolder());
    // An existence check that follows links calls this name free, and creating the file through
    // the link would write to its target. The name must count as taken, and the target must still
    // be missing at the end.
    ASSERT_EQ(::symlink("/nonexistent",
                        QFile::encodeName(output(QStringLiteral("p-1280px.png"))).constData()),
              0);
    QDir(outputFolder()).mkdir(QStringLiteral("p-1280px 2.png"));

    // The link holds the plain name and the directory holds 2, which leaves 3 for the output.
    EXPECT_EQ(resultOf(run({p}, options(OutputFormat::png))).savedCount, 1);
    EXPECT_TRUE(QFileInfo(output(QStringLiteral("p-1280px 3.png"))).isFile());
    EXPECT_TRUE(QFileInfo(output(QStringLiteral("p-1280px.png"))).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nonexistent")));
}

TEST_F(BatchConverterTest, NamesThatAreNotUtf8AreReadAndWrittenUnderTheSameBytes)
{
    // File names are bytes. Drops bring such names percent-encoded, as file managers write
    // them into text/uri-list.
    const struct
    {
        // QByteArray rather than QString, because a QString cannot carry bytes such as \xff\xfe
        // through UTF-8 and back unchanged.
        QByteArray name;
        QByteArray output;
    } cases[] = {
        {"bad\xff\xfename.png", "bad\xff\xfename-1280px.png"},
        {"caf\xe9-latin1.jpg", "caf\xe9-latin1-1280px.jpeg"},
        {"cut-\xe2\x82.png", "cut-\xe2\x82-1280px.png"},
        {"dessin-\xe9.svg", "dessin-\xe9-1280px.png"},
    };
    const QByteArray folder = QFile::encodeName(sources.path()) + '/';
    QByteArray uriList;
    QList<QByteArray> expected;
    qint64 sourceBytes = 0;
    for (const auto &c : cases) {
        // The image is first written under an ordinary name with the same extension and then
        // renamed by its bytes, since the writing helpers take a QString path. Its size is added
        // up before the move for the same reason.
        const QString plain = sources.filePath(QStringLiteral("plain.") +
                                               QString::fromLatin1(c.name.split('.').last()));
        if (c.name.endsWith(".svg"))
            ASSERT_TRUE(Fixtures::writeFile(
                plain, "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'/>"));
        else
            ASSERT_TRUE(Fixtures::writeImage(plain, 64, 48));
        sourceBytes += sizeOf(plain);
        ASSERT_TRUE(Fixtures::moveTo(plain, folder + c.name));
        // Slashes stay as they are and the odd bytes become escapes: \xe9 is written as %E9. Lines
        // of text/uri-list end in CRLF.
        uriList += "file://" + (folder + c.name).toPercentEncoding("/") + "\r\n";
        expected.append(c.output);
    }
    std::sort(expected.begin(), expected.end());

    QMimeData drop;
    drop.setData(QStringLiteral("text/uri-list"), uriList);
    // Takes the URLs from the drop the way the application reads them, so the test covers the
    // bytes from the drag data through to the written name.
    const QList<QUrl> urls = ImageConverter::pasteboardImageURLs(MimeDataDragData(&drop));
    EXPECT_EQ(urls.size(), 4) << "each is an image file";
    const ConversionResult result = resultOf(run(urls, options()));
    EXPECT_EQ(result.savedCount, 4);
    EXPECT_EQ(result.originalBytes, sourceBytes);
    EXPECT_EQ(Fixtures::entryNames(QFile::encodeName(outputFolder())), expected);

    // The one written file of a single drop goes on the pasteboard under its own bytes.
    RecordingPasteboard pasteboard;
    EXPECT_EQ(resultOf(run(QList<QUrl>{urls.first()}, options(), &pasteboard)).savedCount, 1);
    ASSERT_EQ(pasteboard.writes, 1);
    // The first source was already converted above, so its second output carries the counter 2.
    // Comparing the encoded form shows the raw bytes, which a decoded URL could have replaced.
    EXPECT_EQ(pasteboard.last->urls().value(0).toEncoded(),
              "file://" + (QFile::encodeName(outputFolder()) + "/bad\xff\xfename-1280px 2.png")
                              .toPercentEncoding("/"));
}

// With a limit of 255 bytes, the 246 letters plus "-1280px.png" (11 bytes) would make 257, so 244
// letters are kept. In the second round the ending has 13 bytes and leaves room for 242; the
// four-byte characters then stop at 240, since 242 falls inside one.
TEST_F(BatchConverterTest, LongNamesAreShortenedToFitAndTheBatchGoesOn)
{
    // Sources whose names are near the file system's limit: "-1280px" would push their
    // outputs past it. Each cuts its stem, never inside a character, and keeps the rest.
    const struct
    {
        const char *what;
        QByteArray stem;
        // Length of the character that starts after `kept` bytes; 0 inside a character.
        std::function<qsizetype(qsizetype kept)> characterAt;
    } cases[] = {
        {"ASCII", QByteArray(246, 'a'), [](qsizetype) { return 1; }},
        {"two-byte UTF-8", QByteArray("\xc3\xa9").repeated(123),
         [](qsizetype kept) { return kept % 2 == 0 ? 2 : 0; }},
        {"four-byte UTF-8", QByteArray("\xf0\x9f\x93\xb7").repeated(62),
         [](qsizetype kept) { return kept % 4 == 0 ? 4 : 0; }},
        {"three-byte UTF-8 among bytes that are not UTF-8",
         QByteArray("\xe2\x82\xac\xff").repeated(62),
         [](qsizetype kept) { return kept % 4 == 0   ? 3
                                     : kept % 4 == 3 ? 1
                                                     : 0; }},
    };
    const QByteArray folder = QFile::encodeName(sources.path()) + '/';
    // The longest sources are 62 * 4 = 248 bytes plus ".png", so 252 is the least the file system
    // must allow for the test to set up at all.
    ASSERT_GE(::pathconf(folder.constData(), _PC_NAME_MAX), 252)
        << "the sources' file system holds shorter names than these";
    QList<QUrl> urls;
    for (const auto &c : cases) {
        const QString plain = sources.filePath(QStringLiteral("plain.png"));
        ASSERT_TRUE(Fixtures::writeImage(plain, 64, 48));
        ASSERT_TRUE(Fixtures::moveTo(plain, folder + c.stem + ".png"));
        urls.append(
            QUrl::fromEncoded("file://" + (folder + c.stem + ".png").toPercentEncoding("/")));
    }
    // A later source of the same batch is written all the same.
    urls.append(QUrl::fromLocalFile(source(QStringLiteral("later.png"))));
    // The same sources again: the counter must fit as well.
    for (int round = 1; round <= 2; ++round)
        EXPECT_EQ(resultOf(run(urls, options())).savedCount, urls.size()) << "round " << round;

    const QByteArray outputs = QFile::encodeName(outputFolder());
    const qsizetype nameMax = ::pathconf(outputs.constData(), _PC_NAME_MAX);
    const QList<QByteArray> names = Fixtures::entryNames(outputs);
    EXPECT_TRUE(names.contains("later-1280px.png"));
    EXPECT_TRUE(names.contains("later-1280px 2.png"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QByteArray &ending : {QByteArray("-1280px.png"), QByteArray("-1280px 2.png")}) {
            QList<QByteArray> found;
            for (const QByteArray &name : names) {
                // Whatever precedes the ending must be a prefix of the stem, which ties a
                // shortened name to its source. The two endings cannot match the same name, so one
                // hit is expected per round.
                if (name.endsWith(ending) && c.stem.startsWith(name.chopped(ending.size())))
                    found.append(name);
            }
            ASSERT_EQ(found.size(), 1) << ending.toStdString();
            const QByteArray &name = found.first();
            const qsizetype kept = name.size() - ending.size();
            EXPECT_LE(name.size(), nameMax);
            // Cut between two characters, and no shorter than it had to be.
            const qsizetype next = c.characterAt(kept);
            // Zero means the cut fell inside a character. In the last case a lone \xff counts as a
            // character of one byte, so a cut on either side of it is accepted.
            EXPECT_GT(next, 0) << "cut after " << kept << " bytes";
            // Had one more character fitted, the name was cut too early. For example, 240 kept
            // bytes plus 13 make 253, and a further four-byte character would reach 257.
            EXPECT_GT(name.size() + next, nameMax);
        }
    }
}

TEST_F(BatchConverterTest, OneSavedFileGoesOnThePasteboard)
{
    const QString photo = source(QStringLiteral("photo.jpg"), 2000, 1000);
    RecordingPasteboard pasteboard;
    const ConversionResult result = resultOf(run({photo}, options(), &pasteboard));

    const QString written = output(QStringLiteral("photo-1280px.jpeg"));
    // The values are the saved count, the failed count, and the bytes before and after. The error
    // text is left empty, so equality also shows that no write error was recorded.
    EXPECT_EQ(result, (ConversionResult{1, 0, sizeOf(photo), sizeOf(written)}));
    ASSERT_EQ(pasteboard.writes, 1);
    // The pasteboard must hold exactly the bytes of the written file, not a second encoding of the
    // picture.
    EXPECT_EQ(pasteboard.last->data(QStringLiteral("image/jpeg")), Fixtures::readFile(written));
    EXPECT_EQ(pasteboard.last->urls(), QList<QUrl>{QUrl::fromLocalFile(written)});
    // File managers read this type when pasting: the first line names the operation and the file
    // URLs follow, so a paste copies the output rather than moving it.
    EXPECT_EQ(pasteboard.last->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\n" + QUrl::fromLocalFile(written).toEncoded());
}

// The output's name ends in its format's extension, and the clipboard offers the bytes
// under its MIME type; a format that cannot be written only fails that file.
TEST_F(BatchConverterTest, EachFormatNamesItsFileAndItsClipboardType)
{
    const QString photo = source(QStringLiteral("photo.png"), 400, 300);
    const struct
    {
        OutputFormat format;
        const char *name;
        const char *type;
    } cases[] = {
        {OutputFormat::webp, "photo-1280px.webp", "image/webp"},
        {OutputFormat::avif, "photo-1280px.avif", "image/avif"},
        {OutputFormat::jxl, "photo-1280px.jxl", "image/jxl"},
    };
    // The same photo serves the three formats without counters, because each output has its own
    // extension.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPasteboard pasteboard;
        EXPECT_EQ(resultOf(run({photo}, options(c.format), &pasteboard)).savedCount, 1);
        const QString written = output(QLatin1String(c.name));
        ASSERT_TRUE(QFileInfo::exists(written)) << outputs().join(u' ').toStdString();
        ASSERT_EQ(pasteboard.writes, 1);
        EXPECT_EQ(pasteboard.last->data(QLatin1String(c.type)), Fixtures::readFile(written));
        EXPECT_EQ(pasteboard.last->urls(), QList<QUrl>{QUrl::fromLocalFile(written)});
    }

    ConversionResult withoutAv1;
    {
        // The guard lives for this block and run() returns once the batch has ended, so the whole
        // conversion falls within it. The same photo was saved as AVIF in the loop above, which
        // leaves the missing encoder as the cause of the failure.
        const WithoutAv1Encoder noAv1;
        RecordingPasteboard pasteboard;
        withoutAv1 = resultOf(run({photo}, options(OutputFormat::avif), &pasteboard));
        EXPECT_EQ(pasteboard.writes, 0);
    }
    EXPECT_EQ(withoutAv1.savedCount, 0);
    EXPECT_EQ(withoutAv1.failedCount, 1);
}

TEST_F(BatchConverterTest, SeveralFilesOrAFailureLeaveThePasteboardAlone)
{
    RecordingPasteboard pasteboard;
    const QString unreadable = this->unreadable();
    // A file that cannot be read counts as failed and adds nothing to either byte total; the batch
    // itself still succeeds.
    EXPECT_EQ(resultOf(run({unreadable}, options(), &pasteboard)), (ConversionResult{0, 1, 0, 0}));
    EXPECT_TRUE(QFileInfo(outputFolder()).isDir()) << "the folder is created all the same";

    const QString a = source(QStringLiteral("a.png"));
    const QString b = source(QStringLiteral("b.png"));
    EXPECT_EQ(resultOf(run({a, b, unreadable}, options(), &pasteboard)).savedCount, 2);
    // The same pasteboard went through both batches, so this covers the one with nothing saved as
    // well as the one with two files.
    EXPECT_EQ(pasteboard.writes, 0);
}

TEST_F(BatchConverterTest, TotalsCoverOnlyTheSavedImages)
{
    const QString a = source(QStringLiteral("a.png"), 300, 200);
    const QString b = source(QStringLiteral("b.jpg"), 300, 200);
    const QString broken = this->broken();
    // The broken file stands between the good ones, so its failure must neither end the batch nor
    // leak its size into the totals.
    const ConversionResult result = resultOf(run({a, broken, b}, options()));
    EXPECT_EQ(result.savedCount, 2);
    EXPECT_EQ(result.failedCount, 1);
    EXPECT_EQ(result.originalBytes, sizeOf(a) + sizeOf(b));
    EXPECT_EQ(result.outputBytes, sizeOf(output(QStringLiteral("a-1280px.png"))) +
                                      sizeOf(output(QStringLiteral("b-1280px.jpeg"))));
}

TEST_F(BatchConverterTest, TheCostliestFilesStartFirstAndTheOutputsStayTheSame)
{
    const QString smallA = source(QStringLiteral("small-a.png"), 64, 48);
    const QString big = source(QStringLiteral("big.png"), 1600, 1200);
    const QString smallB = source(QStringLiteral("small-b.png"), 64, 48);
    const QString broken = this->broken();
    const QString medium = source(QStringLiteral("medium.jpg"), 800, 600);
    // The expected order below refers to these positions: 0 and 2 are the small images, 1 is the
    // big one, 3 cannot be opened and 4 is the medium one.
    const QStringList paths{smallA, big, smallB, broken, medium};
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));

    // Costliest first, equal costs in the given order, what cannot be opened last.
    EXPECT_EQ(conversionOrder(urls, options(OutputFormat::png)), (QList<qsizetype>{1, 4, 0, 2, 3}));

    QList<QUrl> failed;
    BatchObserver observer;
    // Collects the files that could not be converted; the broken one has to be reported exactly
    // once even though it is started last.
    observer.failed = [&](const ImageResizerError &error) { failed.append(error.url); };
    QFuture<ConversionResult> future =
        convertImages(urls, options(OutputFormat::png), nullptr, observer);
    ASSERT_TRUE(Fixtures::waitFor(future));
    EXPECT_EQ(future.result().savedCount, 4);
    EXPECT_EQ(failed, QList<QUrl>{QUrl::fromLocalFile(broken)});
    EXPECT_EQ(
        outputs(),
        (QStringList{QStringLiteral("big-1280px.png"), QStringLiteral("medium-1280px.png"),
                     QStringLiteral("small-a-1280px.png"), QStringLiteral("small-b-1280px.png")}));
    const auto bigOutput = Fixtures::imageInfo(output(QStringLiteral("big-1280px.png")));
    ASSERT_TRUE(bigOutput);
    // The longer side shrinks from 1600 to 1280, a factor of 0.8, which takes the height from 1200
    // to 960.
    EXPECT_EQ(QSize(bigOutput->width, bigOutput->height), QSize(1280, 960));
}

TEST_F(BatchConverterTest, AnEmptyBatchStillCreatesTheFolderWithItsParents)
{
    ConversionOptions o = options();
    // None of the three levels exists yet, so creating just the last one would not be enough.
    const QString nested = output_.filePath(QStringLiteral("x/y/z"));
    o.outputFolder = QUrl::fromLocalFile(nested);
    // The list is spelled out because a bare {} would fit both overloads of run().
    EXPECT_EQ(resultOf(run(QStringList(), o)), ConversionResult{});
    EXPECT_TRUE(QFileInfo(nested).isDir());
}

TEST_F(BatchConverterTest, AFolderThatCannotBeCreatedFailsTheBatchAndWritesNothing)
{
    const QString photo = source(QStringLiteral("photo.png"));
    const QString file = output_.filePath(QStringLiteral("plain-file"));
    ASSERT_TRUE(Fixtures::writeFile(file, "x"));
    ConversionOptions o = options();
    // A path below a regular file cannot be created, whatever the permissions; the system answers
    // ENOTDIR.
    o.outputFolder = QUrl::fromLocalFile(file + QStringLiteral("/inside"));
    RecordingPasteboard pasteboard;

    const auto outcome = run({photo}, o, &pasteboard);
    // Without its folder the batch has nowhere to write, so it ends in an exception, unlike a
    // single bad image, which is merely counted.
    ASSERT_TRUE(std::holds_alternative<FileSystemError>(outcome));
    EXPECT_EQ(std::get<FileSystemError>(outcome).errorCode(), ENOTDIR);
    EXPECT_EQ(pasteboard.writes, 0);
}

TEST_F(BatchConverterTest, AWriteThatFailsMidwayKeepsEarlierOutputsAndCountsTheRestAsFailed)
{
    // Four small outputs and one far larger than the file size limit set below: whichever
    // turn it gets, the writes before it stay, it leaves nothing, and later ones never start.
    QStringList paths;
    for (int i = 0; i < 4; ++i)
        paths.append(source(QStringLiteral("small%1.png").arg(i), 16, 16));
    // Inserted at index 2, between the small files, which is why paths[2] is looked up among the
    // unsaved ones below. It must be written before the limit is set, since the source itself is
    // larger than that limit.
    paths.insert(2, noise(QStringLiteral("noise.tif"), 1200, 1200));
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));

    QStringList reported;
    QList<QUrl> notSaved;
    BatchObserver observer;
    observer.written = [&](const WrittenImage &image) {
        reported.append(image.destination.fileName());
    };
    // Gathers the files that ended without an output, both the one whose write failed and those
    // that were not started after it.
    observer.notSaved = [&](const QUrl &url, const QString &) { notSaved.append(url); };

    // By default this signal ends the process when a write goes past the limit. Ignored, the write
    // fails with EFBIG instead, which is the error the batch should report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // 64 KiB is ample for a 16 by 16 PNG and far too little for 1200 by 1200 pixels of noise. Only
    // the soft limit is lowered, so the process may raise it again without privileges.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    QFuture<ConversionResult> future =
        convertImages(urls, options(OutputFormat::png), nullptr, observer);
    // The outcome is kept and asserted after the limit is restored. The limit applies to the whole
    // process, and an assertion that returned at this point would leave it in force for later
    // tests.
    const bool finished = Fixtures::waitFor(future);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(finished);
    const ConversionResult result = resultOf(future);

    // The batch ends with its totals: what was written, and the rest as failed.
    EXPECT_EQ(result.writeError.right(int(std::strlen(std::strerror(EFBIG)))),
              QString::fromLocal8Bit(std::strerror(EFBIG)))
        << result.writeError.toStdString();
    const QStringList written = outputs();
    // The noise image cannot be saved, so at most four outputs exist. How many depends on when its
    // write comes up, so the checks below compare the counts with the folder instead of fixed
    // numbers.
    EXPECT_LT(written.size(), 5);
    EXPECT_EQ(result.savedCount, written.size());
    EXPECT_EQ(result.failedCount, 5 - written.size());
    EXPECT_EQ(notSaved.size(), result.failedCount);
    EXPECT_TRUE(notSaved.contains(QUrl::fromLocalFile(paths[2])));
    // Callbacks arrive in the order of writing, while outputs() is sorted by name.
    reported.sort();
    EXPECT_EQ(reported, written);
    for (const QString &name : written) {
        EXPECT_TRUE(name.startsWith(QLatin1String("small"))) << name.toStdString();
        const auto info = Fixtures::imageInfo(output(name));
        ASSERT_TRUE(info) << name.toStdString();
        EXPECT_EQ(info->width, 16);
    }
}

TEST_F(BatchConverterTest, SameNamesAreNumberedInDropOrderWhicheverConvertsFirst)
{
    // The large one starts first (the costliest do) but finishes long after the small ones;
    // the names still follow the drop.
    const QString large = noise(QStringLiteral("photo.tif"), 3000, 2000);
    const QString small = source(QStringLiteral("photo.png"), 32, 24);
    const QString alsoSmall = source(QStringLiteral("photo.jpg"), 48, 32);
    const QString other = source(QStringLiteral("other.png"), 16, 16);
    EXPECT_EQ(
        resultOf(run({large, small, other, alsoSmall}, options(OutputFormat::png))).savedCount, 4);

    // Each source has its own width, so the width tells which one received a name: 1280 is the
    // large image scaled down, 32 the PNG and 48 the JPEG. "other" has a stem of its own and takes
    // no number.
    const struct
    {
        const char *name;
        int width;
    } expected[] = {{"photo-1280px.png", 1280},
                    {"photo-1280px 2.png", 32},
                    {"photo-1280px 3.png", 48},
                    {"other-1280px.png", 16}};
    for (const auto &e : expected) {
        const auto info = Fixtures::imageInfo(output(QString::fromUtf8(e.name)));
        ASSERT_TRUE(info) << e.name;
        EXPECT_EQ(info->width, e.width) << e.name;
    }
}

TEST_F(BatchConverterTest, AStoppedBatchKeepsWhatItWroteAndLeavesNothingPartial)
{
    QStringList paths;
    // Big enough that converting it takes a while, so that the stop can arrive while files are
    // still waiting.
    const QString first = noise(QStringLiteral("n0.png"), 1600, 1200);
    for (int i = 0; i < 40; ++i) {
        paths.append(sources.filePath(QStringLiteral("n%1.png").arg(i)));
        if (i > 0) {
            // On Unix this makes symbolic links, so forty sources cost one image on disk and yet
            // have forty different names.
            ASSERT_TRUE(QFile::link(first, paths.last()));
        }
    }
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));

    std::stop_source stop;
    QStringList reported;
    BatchObserver observer;
    observer.written = [&](const WrittenImage &image) {
        reported.append(image.destination.fileName());
        // Later outputs may call this again; a second request on the same stop_source has no
        // effect.
        stop.request_stop(); // as soon as the first output is on disk
    };
    QFuture<ConversionResult> future =
        convertImages(urls, options(OutputFormat::png), nullptr, observer, stop.get_token());
    ASSERT_TRUE(Fixtures::waitFor(future));
    const ConversionResult result = resultOf(future);

    const QStringList written = outputs();
    EXPECT_GE(written.size(), 1);
    // A stop need not leave exactly one output, since conversions already under way may still be
    // written. The test asks for at least one and fewer than 40.
    EXPECT_LT(written.size(), 40) << "the files not started were left";
    EXPECT_EQ(result.savedCount, written.size());
    // Files left behind by the stop count as failed, so saved and failed still add up to 40. The
    // empty error text is what sets a stop apart from a failed write.
    EXPECT_EQ(result.failedCount, 40 - written.size());
    EXPECT_TRUE(result.writeError.isEmpty());
    reported.sort();
    EXPECT_EQ(reported, written) << "every output written was reported, hidden ones none";
    for (const QString &name : written) {
        const auto info = Fixtures::imageInfo(output(name));
        // A file cut short would be unreadable or have the wrong size; the full width of 1280 is
        // checked for each output found.
        ASSERT_TRUE(info) << name.toStdString();
        EXPECT_EQ(info->width, 1280) << name.toStdString();
    }
}

TEST_F(BatchConverterTest, ALaterBatchGoesAheadOfTheFilesAnEarlierOneHasWaiting)
{
    const QString first = noise(QStringLiteral("n0.png"), 1600, 1200);
    QList<QUrl> longBatch;
    for (int i = 0; i < 16; ++i) {
        const QString path = sources.filePath(QStringLiteral("n%1.png").arg(i));
        if (i > 0) {
            ASSERT_TRUE(QFile::link(first, path));
        }
        longBatch.append(QUrl::fromLocalFile(path));
    }
    const QList<QUrl> smallDrop{QUrl::fromLocalFile(source(QStringLiteral("small.png"), 16, 16))};

    qsizetype convertedOfLong = 0;
    // Optional, so that a continuation that did not run can be told from one that ran before the
    // long batch had converted anything.
    std::optional<qsizetype> convertedWhenSmallEnded;
    BatchObserver observer;
    // The first argument is the running count of the long batch, and its latest value is what the
    // continuation below samples.
    observer.progress = [&](qsizetype done, qsizetype) { convertedOfLong = done; };
    QFuture<ConversionResult> running =
        convertImages(longBatch, options(OutputFormat::png), nullptr, observer);
    // Started after the long batch, so in plain first-come order it would end behind all 16 files.
    // The continuation runs in the application's thread, notes how far the long batch had got, and
    // passes the result on so that it can be checked later.
    QFuture<ConversionResult> small =
        convertImages(smallDrop, options(OutputFormat::png), nullptr)
            .then(QCoreApplication::instance(), [&](const ConversionResult &result) {
                convertedWhenSmallEnded = convertedOfLong;
                return result;
            });
    ASSERT_TRUE(Fixtures::waitFor(small));
    // The callbacks refer to local variables, so the long batch has to end as well before the test
    // returns.
    ASSERT_TRUE(Fixtures::waitFor(running));
    EXPECT_EQ(resultOf(small).savedCount, 1);
    EXPECT_EQ(resultOf(running).savedCount, 16);
    ASSERT_TRUE(convertedWhenSmallEnded);
    // Only the files that had already started (one per worker) may come before it, not
    // the whole queue.
    EXPECT_LT(*convertedWhenSmallEnded, 8);
}

TEST_F(BatchConverterTest, TheSystemClipboardOffersTheImageAndTheFile)
{
    const QString photo = source(QStringLiteral("photo.png"));
    // Uses the real clipboard instead of the recording one. The source is a PNG and the output a
    // JPEG, so image/jpeg data found there must come from the conversion.
    resultOf(run({photo}, options(OutputFormat::jpeg), &Pasteboard::general()));

    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clipboard);
    EXPECT_FALSE(clipboard->data(QStringLiteral("image/jpeg")).isEmpty());
    EXPECT_EQ(clipboard->urls(),
              QList<QUrl>{QUrl::fromLocalFile(output(QStringLiteral("photo-1280px.jpeg")))});
}
