// Image data from the clipboard through the real engine: its name, never overwriting, the
// clipboard afterwards, and bytes that are no image, or a hostile one.
#include "JobsTestPrinters.h"
#include "engine/RecordingPasteboard.h"
#include "jobs/ConversionJobDriver.h"
#include "jobs/ConversionStatus.h"
#include "jobs/ResultMessages.h"
#include "platform/defaults/InMemoryDefaults.h"
#include "settings/ResizeSettings.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"
#include "support/SampleImages.h"

#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Fixture for pasting image bytes into a ConversionJobDriver that runs the real convertImages,
// with a recording pasteboard, a hand-driven clock and in-memory settings around it. Every file
// lands below scratch, so each test starts with an empty output folder and clipboard.
class PastedImageTest : public testing::Test
{
protected:
    PastedImageTest()
    {
        // The pasted bytes are kept in the temporary folder while the job runs.
        m_oldTemp = qgetenv("TMPDIR");
        // scratch already exists under the earlier TMPDIR, because members are built before this
        // body runs. From here on QDir::tempPath() is temp, so leftovers of a job show up there.
        qputenv("TMPDIR", QFile::encodeName(temp));
        settings.setOutputFolder(QUrl::fromLocalFile(outputFolder));
    }

    // The body runs before the members go, so the variable no longer points into scratch when that
    // folder is deleted.
    ~PastedImageTest() override { qputenv("TMPDIR", m_oldTemp); }

    // Called while driver is being initialized, so it may only use members declared above driver.
    // The lambdas keep this, which ties them to the fixture's lifetime.
    ConversionJobDriver::Collaborators collaborators()
    {
        ConversionJobDriver::Collaborators hooks;
        hooks.beep = [this] { ++beeps; };
        // Runs the real conversion but hands it the fixture's pasteboard, so a test can look at
        // what was written.
        hooks.convertImages = [this](const QList<QUrl> &urls, const ConversionOptions &options,
                                     std::stop_token stop) {
            return convertImages(urls, options, &pasteboard, {}, std::move(stop));
        };
        hooks.clock = &clock;
        return hooks;
    }

    // Pastes encoded and waits for the result.
    Phase paste(const QByteArray &encoded)
    {
        driver.handlePastedImage(encoded);
        // Conversion finishes through the event loop, so the loop has to turn until the phase
        // leaves processing. A timeout is reported here, and the phase reached so far is still
        // returned.
        EXPECT_TRUE(spinUntil([this] { return status.phase().kind() != Phase::Kind::processing; }));
        return status.phase();
    }

    // Goes through a file to get encoded bytes. Its folder also lies under TMPDIR, but is deleted
    // on return, so it cannot upset the later checks that temp is empty.
    static QByteArray pngOf(int width, int height)
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"source.png"_s);
        EXPECT_TRUE(Fixtures::writeImage(path, width, height));
        return Fixtures::readFile(path);
    }

    // The order of these members matters: the paths need scratch, made needs temp, and driver
    // needs everything above it. Being declared after them, driver is also destroyed before the
    // objects it refers to.
    QTemporaryDir scratch;
    const QString temp = scratch.filePath(u"tmp"_s);
    // Not made here: saving has to create it, and a failed job may leave it absent.
    const QString outputFolder = scratch.filePath(u"out"_s);
    // Keeps the result because ASSERT macros cannot be used in a constructor; the tests assert it
    // first.
    const bool made = QDir().mkpath(temp);
    InMemoryDefaults defaults;
    ResizeSettings settings{defaults};
    ConversionStatus status;
    RecordingPasteboard pasteboard;
    ManualClock clock;
    int beeps = 0;
    ConversionJobDriver driver{settings, status, collaborators()};

private:
    QByteArray m_oldTemp;
};

// The 400x200 source is smaller than 1280, so it keeps its pixels while the name still carries the
// limit. With a limit of 100 the longer side shrinks to a quarter, giving 100x50.
TEST_F(PastedImageTest, isSavedUnderItsOwnNameInTheChosenFormatNeverOverwriting)
{
    ASSERT_TRUE(made);
    struct Case
    {
        OutputFormat format;
        qint64 size;
        QString expected;
        QString mimeType;
        QSize pixels;
    };
    // Each paste adds to the folder; a name once written is taken for the next.
    const Case cases[] = {
        {OutputFormat::original, 1280, u"Pasted image-1280px.png"_s, u"image/png"_s, {400, 200}},
        {OutputFormat::original, 1280, u"Pasted image-1280px 2.png"_s, u"image/png"_s, {400, 200}},
        {OutputFormat::jpeg, 1280, u"Pasted image-1280px.jpeg"_s, u"image/jpeg"_s, {400, 200}},
        {OutputFormat::png, 100, u"Pasted image-100px.png"_s, u"image/png"_s, {100, 50}},
    };
    const QByteArray source = pngOf(400, 200);
    int written = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        settings.setOutputFormat(c.format);
        settings.setMaxPixelSize(c.size);
        // Empty in the first round, when nothing has been saved yet. From the second round on it
        // holds the first result, which must stay byte for byte the same.
        const QByteArray before = Fixtures::readFile(outputFolder + u"/Pasted image-1280px.png"_s);

        EXPECT_EQ(paste(source).message(), u"Saved and copied to clipboard"_s);
        const QString path = outputFolder + u'/' + c.expected;
        EXPECT_EQ(QImage(path).size(), c.pixels);
        // Exactly one more file per paste: a replaced file would leave the count too low, a stray
        // one too high.
        EXPECT_EQ(QDir(outputFolder).entryList(QDir::Files).size(), ++written);
        if (!before.isEmpty()) {
            EXPECT_EQ(Fixtures::readFile(outputFolder + u"/Pasted image-1280px.png"_s), before);
        }

        // The written image is the clipboard's one item, as for one dropped file.
        ASSERT_TRUE(pasteboard.last);
        // The type follows the output format, so the JPEG case offers image/jpeg although a PNG
        // was pasted.
        EXPECT_EQ(pasteboard.last->data(c.mimeType), Fixtures::readFile(path));
        EXPECT_EQ(pasteboard.last->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
        // The pasted bytes leave nothing behind.
        EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        clock.advance(ConversionJobDriver::resultDisplayTime);
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(PastedImageTest, bytesThatAreNoImageOrAHostileOneFailTheJob)
{
    ASSERT_TRUE(made);
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"nothing handed over", {}},
        {"text", "just words, no picture"},
        // Far past the pixel limit, claimed by a few bytes.
        {"a decompression bomb", Fixtures::pngClaiming(100000, 100000)},
        {"a cut-off PNG", pngOf(64, 64).left(100)},
        {"gzip data", Fixtures::gzip(QByteArray(4096, '\0'))},
    };
    int expectedBeeps = 0;
    for (const Case &c : cases) {
        // One failed image and none saved, the same phase an unreadable file gives; the byte
        // totals are zero as nothing was converted.
        EXPECT_EQ(paste(c.bytes), resultPhase(0, 1, 0, 0)) << c.name;
        EXPECT_EQ(beeps, ++expectedBeeps) << c.name;
        // Passes if the folder was never made or is empty; subfolders count as leftovers too.
        EXPECT_FALSE(QDir(outputFolder).exists() &&
                     !QDir(outputFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
            << c.name;
        // The count covers all cases so far, so a failed paste leaves the clipboard's content
        // alone.
        EXPECT_EQ(pasteboard.writes, 0) << c.name;
        EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << c.name;
        clock.advance(ConversionJobDriver::resultDisplayTime);
    }
}

} // namespace
