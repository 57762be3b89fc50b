/*
 * Checks how pasted clipboard contents become local image files or encoded image data. A plan is
 * made from the offered types alone, a file list is parsed down to the local images it names, and
 * the paste object joins the two by asking a source for its types and then for bytes. The
 * fixture's fake source holds its answers until told to give them, so a test can change the
 * clipboard between a request and its answer. The last test puts the real QClipboard behind the
 * same interface and needs a running event loop to get its answers.
 */
#include "intake/ClipboardPaste.h"

#include "FakeClipboardSource.h"
#include "support/Fixtures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One row of the planning table: the offered types in the owner's order, and the plan they must
// give. In a plan the first string is the file list type to read and the second the image type; an
// empty string means there is none of that kind.
struct PlanCase
{
    const char *name;
    QStringList targets;
    PastePlan expected;
};

// The plan may name both kinds, because a file list can turn out to hold no image and the image
// data is then still wanted.
TEST(PastePlanTest, takesFileListsFirstAndPngBeforeOtherImageTypes)
{
    const QString uris = u"text/uri-list"_s;
    const QString gnome = u"x-special/gnome-copied-files"_s;
    // Order matters only among image types other than PNG: with jpeg before gif the plan names
    // jpeg, but png wins even when it is listed last. The mixed-case row expects lower-case names,
    // so the plan carries the normalised type and not the owner's spelling.
    const PlanCase cases[] = {
        {"nothing owned", {}, {}},
        {"text only", {u"UTF8_STRING"_s, u"text/plain"_s}, {}},
        {"a file manager's copy", {gnome, uris, u"text/plain"_s}, {uris, {}}},
        {"GNOME's list alone", {gnome}, {gnome, {}}},
        {"a screenshot", {u"image/png"_s}, {{}, u"image/png"_s}},
        {"png wins over earlier types",
         {u"image/bmp"_s, u"image/jpeg"_s, u"image/png"_s},
         {{}, u"image/png"_s}},
        {"else the first image type",
         {u"text/html"_s, u"image/jpeg"_s, u"image/gif"_s},
         {{}, u"image/jpeg"_s}},
        {"MIME types ignore case", {u"Image/PNG"_s, u"TEXT/URI-LIST"_s}, {uris, u"image/png"_s}},
        {"a browser's image with its address",
         {u"text/html"_s, u"image/png"_s, uris},
         {uris, u"image/png"_s}},
        {"Qt's own image type is not an image type", {u"application/x-qt-image"_s}, {}},
    };
    // The expectations do not stop the loop, so one bad row still lets the others run; the name
    // tells which row failed.
    for (const PlanCase &c : cases)
        EXPECT_EQ(PastePlan::forTargets(c.targets), c.expected) << c.name;
}

// The files are really written, as an entry is kept only if it exists and is an image.
TEST(PastedImageFilesTest, keepsTheLocalImagesOfEitherKindOfList)
{
    QTemporaryDir folder;
    const QString png = folder.filePath(u"a b.png"_s);
    const QString jpeg = folder.filePath(u"photo.jpg"_s);
    const QString text = folder.filePath(u"notes.txt"_s);
    ASSERT_TRUE(Fixtures::writeImage(png, 8, 8));
    ASSERT_TRUE(Fixtures::writeImage(jpeg, 8, 8));
    ASSERT_TRUE(Fixtures::writeFile(text, "just words"));
    // Encoding turns the space in "a b.png" into %20, so the parser has to decode each line to
    // arrive at the same URL.
    const QByteArray pngUri = QUrl::fromLocalFile(png).toEncoded();
    const QByteArray jpegUri = QUrl::fromLocalFile(jpeg).toEncoded();
    const QByteArray textUri = QUrl::fromLocalFile(text).toEncoded();
    // The order of the list is kept and the text file between the two images is left out.
    const QList<QUrl> both{QUrl::fromLocalFile(png), QUrl::fromLocalFile(jpeg)};

    struct Case
    {
        const char *name;
        QString target;
        QByteArray list;
        QList<QUrl> expected;
    };
    // The last line of a list may lack its line break, as in the first row. Rows that keep no file
    // expect an empty list and not an error.
    const Case cases[] = {
        {"a URI list, CRLF", u"text/uri-list"_s, pngUri + "\r\n" + textUri + "\r\n" + jpegUri,
         both},
        {"GNOME's copy", u"x-special/gnome-copied-files"_s,
         "copy\n" + pngUri + '\n' + textUri + '\n' + jpegUri, both},
        {"GNOME's cut copies too",
         u"x-special/gnome-copied-files"_s,
         "cut\n" + jpegUri,
         {QUrl::fromLocalFile(jpeg)}},
        // The first line of GNOME's list is never a file, even when it looks like one.
        {"GNOME's list without its verb",
         u"x-special/gnome-copied-files"_s,
         pngUri + '\n' + jpegUri,
         {QUrl::fromLocalFile(jpeg)}},
        {"only other files", u"text/uri-list"_s, textUri, {}},
        {"web addresses", u"text/uri-list"_s, "https://example.org/a.png\r\n", {}},
        {"missing files",
         u"text/uri-list"_s,
         QUrl::fromLocalFile(folder.filePath(u"gone.png"_s)).toEncoded(),
         {}},
        {"empty", u"text/uri-list"_s, {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pastedImageFiles(c.target, c.list), c.expected) << c.name;
}

// Joins a paste object to a fake source and records what it hands on. Each test gets its own
// folder, image and text file.
class ClipboardPasteTest : public testing::Test
{
protected:
    ClipboardPasteTest()
    {
        EXPECT_TRUE(Fixtures::writeImage(image, 8, 8));
        EXPECT_TRUE(Fixtures::writeFile(text, "just words"));
    }

    // Both handlers append instead of overwriting, so a paste that delivers twice, or to both
    // handlers, shows up in the lists.
    ClipboardPaste::Handlers handlers()
    {
        return {[this](const QList<QUrl> &files) { pastedFiles.append(files); },
                [this](const QByteArray &encoded) { pastedData.append(encoded); }};
    }

    // Declared before the paths below, whose initialisers ask it for file names.
    QTemporaryDir folder;
    const QString image = folder.filePath(u"red.png"_s);
    const QString text = folder.filePath(u"notes.txt"_s);
    FakeClipboardSource source;
    QList<QList<QUrl>> pastedFiles;
    QByteArrayList pastedData;
    // Last, since it is built from the source and from handlers that write to the lists above; it
    // is also destroyed before them.
    ClipboardPaste paste{source, handlers()};
};

// For each offer exactly one handler gets one call, or neither does.
TEST_F(ClipboardPasteTest, handsOnCopiedImageFilesOrImageData)
{
    const QByteArray imageUri = QUrl::fromLocalFile(image).toEncoded();
    const QByteArray textUri = QUrl::fromLocalFile(text).toEncoded();
    struct Case
    {
        const char *name;
        FakeClipboardSource::Offers offers;
        QList<QList<QUrl>> files;
        QByteArrayList data;
    };
    const QList<QUrl> theImage{QUrl::fromLocalFile(image)};
    // A usable file list wins over image data even when the image is offered first. When the list
    // names only a text file, the paste falls back to the image data. In the last row the expected
    // list holds one empty array, which is one call with no bytes; an empty list would mean no
    // call at all.
    const Case cases[] = {
        {"copied files", {{u"text/uri-list"_s, imageUri}}, {theImage}, {}},
        {"copied files with their image",
         {{u"image/png"_s, "png"}, {u"text/uri-list"_s, imageUri}},
         {theImage},
         {}},
        {"image data", {{u"text/html"_s, "<img>"}, {u"image/png"_s, "png"}}, {}, {"png"}},
        {"image data with a list of other files",
         {{u"text/uri-list"_s, textUri}, {u"image/jpeg"_s, "jpeg"}},
         {},
         {"jpeg"}},
        {"other files only", {{u"text/uri-list"_s, textUri}}, {}, {}},
        {"text", {{u"text/plain"_s, "words"}}, {}, {}},
        {"nothing", {}, {}, {}},
        // Offered but not handed over (refused, silent, too large): the paste fails.
        {"image data that cannot be had", {{u"image/png"_s, {}}}, {}, {QByteArray()}},
    };
    for (const Case &c : cases) {
        // The fixture lives through the whole table, so the records of the previous row must go
        // first.
        pastedFiles.clear();
        pastedData.clear();
        source.take(c.offers);
        paste.paste();
        // Until this call the paste has only asked; nothing has reached the handlers yet.
        source.answerAll();
        EXPECT_EQ(pastedFiles, c.files) << c.name;
        EXPECT_EQ(pastedData, c.data) << c.name;
    }
}

TEST_F(ClipboardPasteTest, aLaterPasteReplacesOneStillReading)
{
    source.take({{u"image/png"_s, "first"}});
    paste.paste();
    source.take({{u"image/png"_s, "second"}});
    paste.paste();
    source.answerAll();
    // Both requests are answered here, so a first paste that was not dropped would add a second
    // entry.
    EXPECT_EQ(pastedData, QByteArrayList{"second"});
}

// One paste object goes through all the rows, so each row is a change from the one before it.
TEST_F(ClipboardPasteTest, knowsWhetherTheClipboardHoldsAnImageAfterEachChange)
{
    const QByteArray imageUri = QUrl::fromLocalFile(image).toEncoded();
    const QByteArray textUri = QUrl::fromLocalFile(text).toEncoded();
    struct Case
    {
        const char *name;
        FakeClipboardSource::Offers offers;
        bool offersImage;
    };
    // An offered image type counts without reading its data, so refusing the data still gives
    // true. A file list must be read to know whether it names an image, so refusing it gives
    // false.
    const Case cases[] = {
        {"image data", {{u"image/png"_s, "png"}}, true},
        {"text", {{u"text/plain"_s, "words"}}, false},
        {"a copied image file", {{u"x-special/gnome-copied-files"_s, "copy\n" + imageUri}}, true},
        {"a copied text file", {{u"text/uri-list"_s, textUri}}, false},
        {"image data it will not hand over", {{u"image/png"_s, std::nullopt}}, true},
        {"a file list it will not hand over", {{u"text/uri-list"_s, std::nullopt}}, false},
        {"nothing", {}, false},
    };
    // Connected before the first change, so that the step from the initial false to true is
    // recorded too.
    QList<bool> signalled;
    QObject::connect(&paste, &ClipboardPaste::offersImageChanged,
                     [&](bool offers) { signalled.append(offers); });
    for (const Case &c : cases) {
        source.take(c.offers);
        source.answerAll();
        EXPECT_EQ(paste.offersImage(), c.offersImage) << c.name;
    }
    // Seven rows give six signals: the last two rows are both false, and an unchanged answer is
    // not signalled again.
    EXPECT_EQ(signalled, (QList<bool>{true, false, true, false, true, false}));
    // Looking never pastes.
    EXPECT_TRUE(pastedData.isEmpty());
    EXPECT_TRUE(pastedFiles.isEmpty());
}

TEST(QtClipboardSourceTest, answersFromQClipboardLater)
{
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    auto *contents = new QMimeData;
    contents->setData(u"image/png"_s, "png bytes");
    contents->setData(u"text/uri-list"_s, "file:///a.png\r\n");
    QGuiApplication::clipboard()->setMimeData(contents);

    QtClipboardSource source;
    std::optional<QStringList> targets;
    // The outer optional is empty until the callback runs; the inner one is empty when the answer
    // is that there is no data.
    std::optional<std::optional<QByteArray>> small;
    std::optional<std::optional<QByteArray>> bounded;
    std::optional<std::optional<QByteArray>> absent;
    source.requestTargets([&](const QStringList &offered) { targets = offered; });
    // The data is 9 bytes long, so it fits the limit of 100 here and exceeds the limit of 4 in the
    // next request.
    source.requestData(u"image/png"_s, 100, [&](const auto &data) { small = data; });
    source.requestData(u"image/png"_s, 4, [&](const auto &data) { bounded = data; });
    source.requestData(u"image/gif"_s, 100, [&](const auto &data) { absent = data; });
    EXPECT_FALSE(targets) << "answers come later, as from any owner";
    // Runs the queued answers; without it the callbacks would not have run by the checks below.
    QCoreApplication::processEvents();
    ASSERT_TRUE(targets);
    EXPECT_TRUE(targets->contains(u"image/png"_s));
    EXPECT_TRUE(targets->contains(u"text/uri-list"_s));
    using Answer = std::optional<std::optional<QByteArray>>;
    EXPECT_EQ(small, Answer(QByteArray("png bytes")));
    // Built in place, because a plain nullopt would make the outer optional empty and so mean that
    // no answer came.
    EXPECT_EQ(bounded, Answer(std::in_place, std::nullopt)) << "more than allowed is nothing";
    EXPECT_EQ(absent, Answer(std::in_place, std::nullopt));
}

} // namespace
