// Runs a file of every kind the converter meets through it, each made here: the formats,
// bit depths, colour spaces, orientations, pages and frames, damaged and hostile files
// and things that are no image at all. Each must convert at the size given, or fail.

#include "engine/ImageConverter.h"

#include "ExpectedOutcome.h"
#include "support/Fixtures.h"
#include "support/SampleImages.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using vips::VImage;

namespace {

// One row of the table. The test lets make write the file, converts it, and holds the result
// against outcome and, where there is an image, against size.
struct Sample
{
    const char *name; // the file's name: its suffix as a user's file would have it
    // A recipe and not a finished picture: the table is built to register the tests, even if a
    // filter then runs just one of them, so the costly work waits until the test itself calls
    // this. It returns false if the file could not be written.
    std::function<bool(const QString &path)> make;
    Outcome outcome;
    // Left empty in rows that must fail, because the test returns before it looks at the size.
    QSize size = {}; // at size 1280 where it converts
    // Passed on to sizeMatches. The SVG rows that may convert set it, since a drawing can be
    // rendered at precisely the size wanted.
    bool exact = false;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Sample. Without it, a failing test would print the struct as raw bytes.
void PrintTo(const Sample &sample, std::ostream *out)
{
    *out << sample.name;
}

// Joins a picture recipe with the save options into a recipe for a file. The picture is made anew
// on each call, and the suffix of the path decides the format it is saved in.
std::function<bool(const QString &)> saved(std::function<VImage()> image, QString options = {})
{
    return [image = std::move(image), options = std::move(options)](const QString &path) {
        return Fixtures::save(image(), path, options);
    };
}

// Writes the content exactly as given, without an encoder in between. That allows files no encoder
// would produce, such as damaged headers, as well as text and empty files.
std::function<bool(const QString &)> bytes(std::function<QByteArray()> content)
{
    return [content = std::move(content)](const QString &path) {
        return Fixtures::writeFile(path, content());
    };
}

// For formats written by Qt instead of libvips. The arguments are captured by value because the
// returned function is called long after this one has ended.
std::function<bool(const QString &)> withQt(int width, int height, QImage::Format format)
{
    return [=](const QString &path) { return Fixtures::saveWithQt(path, width, height, format); };
}

// A file the way `make` writes it, cut to its first `fraction`.
std::function<bool(const QString &)> truncated(std::function<bool(const QString &)> make,
                                               double fraction)
{
    return [make = std::move(make), fraction](const QString &path) {
        // The whole file is first written to the final path, so that make sees the right suffix,
        // and is then replaced there by its beginning.
        if (!make(path))
            return false;
        // The bytes must be in memory before writing starts, since the same path is overwritten.
        // The length is rounded down: half of 1001 bytes is 500.
        const QByteArray whole = Fixtures::readFile(path);
        return Fixtures::writeFile(path, whole.left(qsizetype(whole.size() * fraction)));
    };
}

// The number of bands picks the kind of picture: 1 is grey, 2 grey with alpha, 3 colour and 4
// colour with alpha.
VImage picture(int width, int height, int bands = 3)
{
    return Fixtures::picture(width, height, bands);
}

// Spreads 8-bit samples over the full 16-bit range: 257 is 65535 / 255, so 0 stays 0, 200 becomes
// 51400 and 255 becomes 65535. The result of the multiplication is floating point, so it is cast
// back to 16 bits.
VImage sixteenBit(const VImage &image)
{
    // One or two bands mean grey, without or with alpha. The interpretation has to fit the number
    // of bands, or the picture would be labelled as colour it does not have.
    const bool colour = image.bands() >= 3;
    return (image.cast(VIPS_FORMAT_USHORT) * 257)
        .cast(VIPS_FORMAT_USHORT)
        .copy(VImage::option()->set("interpretation", colour ? VIPS_INTERPRETATION_RGB16
                                                             : VIPS_INTERPRETATION_GREY16));
}

// The attributes go into the root element as they are, so a row can give units, a viewBox or no
// size at all. The xlink namespace is declared for the bodies that refer to other pictures.
QByteArray svg(const QByteArray &attributes, const QByteArray &body = {})
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
           attributes + ">" + body + "</svg>";
}

// Positions and sizes are percentages, so the same shapes fit a canvas of any size, from 10x10 to
// 1683.78pt wide.
const QByteArray shapes = "<rect x='10%' y='10%' width='50%' height='40%' fill='#c63'/>"
                          "<circle cx='70%' cy='60%' r='20%' fill='none' stroke='#264'/>";

// Expected sizes follow from the bound of 1280 in the test below: 3082x2048 gives 1280 x 850.6, so
// 1280x851, and 2464x3248 gives 971x1280. Raster pictures under the bound keep their size, while
// drawings are scaled up to it. Rows named sideways give the size of the upright picture, not the
// stored one with its sides exchanged.
std::vector<Sample> samples()
{
    using O = Outcome;
    // The outcome either is for input that a decoder may reject or partly recover, such as files
    // cut in half. If such a file does convert, its size must still be right.
    return {
        // JPEG
        {"photo.jpg", saved([] { return picture(3082, 2048); }), O::converts, {1280, 851}},
        {"progressive.jpg",
         saved([] { return picture(650, 470); }, QStringLiteral("interlace")),
         O::converts,
         {650, 470}},
        {"grey.jpg", saved([] { return picture(300, 200, 1); }), O::converts, {300, 200}},
        {"cmyk.jpg",
         saved([] { return Fixtures::inCmyk(picture(400, 300)); }),
         O::converts,
         {400, 300}},
        {"cmyk-untagged.jpg",
         saved([] { return Fixtures::inCmyk(picture(2000, 1000), false); }),
         O::converts,
         {1280, 640}},
        {"display-p3.jpg",
         saved([] { return Fixtures::inDisplayP3(picture(400, 300), true); }),
         O::converts,
         {400, 300}},
        {"sideways.jpg",
         saved([] { return Fixtures::storedWithOrientation(picture(1800, 1200), 6); }),
         O::converts,
         {1280, 853}},
        {"truncated.jpg",
         truncated(saved([] { return picture(400, 300); }), 0.5),
         O::either,
         {400, 300}},
        {"truncated-progressive.jpg",
         truncated(saved([] { return picture(400, 300); }, QStringLiteral("interlace")), 0.5),
         O::either,
         {400, 300}},
        // PNG
        {"rgb.png", saved([] { return picture(300, 200); }), O::converts, {300, 200}},
        {"rgba.png", saved([] { return picture(2048, 1536, 4); }), O::converts, {1280, 960}},
        {"rgb16.png", saved([] { return sixteenBit(picture(300, 200)); }), O::converts, {300, 200}},
        {"grey16.png",
         saved([] { return sixteenBit(picture(300, 200, 1)); }),
         O::converts,
         {300, 200}},
        {"grey-alpha.png", saved([] { return picture(300, 200, 2); }), O::converts, {300, 200}},
        {"palette.png",
         saved([] { return picture(300, 200, 4); }, QStringLiteral("palette")),
         O::converts,
         {300, 200}},
        {"interlaced.png",
         saved([] { return picture(301, 199, 4); }, QStringLiteral("interlace")),
         O::converts,
         {301, 199}},
        {"interlaced16.png",
         saved([] { return sixteenBit(picture(300, 200)); }, QStringLiteral("interlace")),
         O::converts,
         {300, 200}},
        {"one-pixel.png", saved([] { return picture(1, 1); }), O::converts, {1, 1}},
        {"truncated.png",
         truncated(saved([] { return picture(400, 300); }), 0.5),
         O::either,
         {400, 300}},
        {"bomb.png", bytes([] { return Fixtures::pngClaiming(100000, 100000); }), O::fails},
        {"zero-depth.png", bytes([] {
             // Everything but the bit depth of 0 is plausible: the data has 32 rows of 97 bytes,
             // one filter byte plus 32 pixels of 3 bytes. qCompress puts a four-byte length before
             // the zlib stream, which PNG does not have, so mid(4) removes it.
             return Fixtures::pngHeader(32, 32, 0, 2, 0) +
                    Fixtures::pngChunk("IDAT", qCompress(QByteArray(32 * 97, '\0')).mid(4)) +
                    Fixtures::pngChunk("IEND", {});
         }),
         O::fails},
        {"bad-header-checksum.png", bytes([] {
             // Offset 29 is 8 bytes of signature, 4 of length, 4 of chunk type and 13 of header
             // data. XOR with a value other than zero is certain to change the byte, so the
             // checksum cannot match.
             QByteArray png = Fixtures::pngClaiming(32, 32);
             png[29] = char(png[29] ^ 0x55); // the first byte of IHDR's checksum
             return png;
         }),
         O::fails},
        {"no-image-data.png", bytes([] {
             // The header is valid and the file ends properly, but there is no IDAT chunk between
             // them, so the size is known and the pixels are not.
             return Fixtures::pngHeader(32, 32, 8, 0, 0) + Fixtures::pngChunk("IEND", {});
         }),
         O::fails},
        {"signature-only.png", bytes([] { return Fixtures::pngSignature(); }), O::fails},
        // GIF
        {"still.gif", saved([] { return picture(300, 200); }), O::converts, {300, 200}},
        {"transparent.gif", saved([] { return picture(300, 200, 4); }), O::converts, {300, 200}},
        {"animation.gif",
         saved([] { return Fixtures::pages(185, 142, 4); }),
         O::converts,
         {185, 142}},
        {"truncated.gif",
         truncated(saved([] { return picture(400, 300); }), 0.5),
         O::either,
         {400, 300}},
        // WebP
        {"lossy.webp", saved([] { return picture(128, 128); }), O::converts, {128, 128}},
        {"lossless-alpha.webp",
         saved([] { return picture(1000, 307, 4); }, QStringLiteral("lossless")),
         O::converts,
         {1000, 307}},
        {"animation.webp",
         saved([] { return Fixtures::pages(185, 142, 4); }),
         O::converts,
         {185, 142}},
        {"sideways.webp",
         saved([] { return Fixtures::storedWithOrientation(picture(96, 64), 6); }),
         O::converts,
         {96, 64}},
        // TIFF
        {"grey16.tif", saved([] { return sixteenBit(picture(64, 64, 1)); }), O::converts, {64, 64}},
        {"rgb16.tif", saved([] { return sixteenBit(picture(100, 40)); }), O::converts, {100, 40}},
        {"float.tif",
         saved([] {
             // scRGB counts from 0 to 1 and not from 0 to 255, hence the division.
             return (picture(32, 32).cast(VIPS_FORMAT_FLOAT) / 255.0)
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_scRGB));
         }),
         O::converts,
         {32, 32}},
        {"cmyk.tif",
         saved([] { return Fixtures::inCmyk(picture(100, 100)); }),
         O::converts,
         {100, 100}},
        {"tiled-jpeg.tif",
         saved([] { return picture(480, 360); }, QStringLiteral("tile,compression=jpeg")),
         O::converts,
         {480, 360}},
        {"sideways.tif",
         saved([] { return Fixtures::storedWithOrientation(picture(590, 88), 8); }),
         O::converts,
         {590, 88}},
        {"halving-pages.tif",
         saved([] { return picture(2464, 3248, 1); }, QStringLiteral("pyramid,tile")),
         O::converts,
         {971, 1280}},
        // HEIF
        {"still.heic", saved([] { return picture(1400, 350); }), O::converts, {1280, 320}},
        {"alpha.heic", saved([] { return picture(256, 256, 4); }), O::converts, {256, 256}},
        {"ten-bit.heic",
         saved([] { return picture(300, 200); }, QStringLiteral("bitdepth=10")),
         O::converts,
         {300, 200}},
        {"still.avif",
         saved([] { return picture(400, 300); }, QStringLiteral("compression=av1")),
         O::converts,
         {400, 300}},
        {"alpha.avif",
         saved([] { return picture(128, 128, 4); }, QStringLiteral("compression=av1")),
         O::converts,
         {128, 128}},
        // BMP and ICO, read through ImageMagick
        {"rgb24.bmp", withQt(435, 353, QImage::Format_RGB888), O::converts, {435, 353}},
        {"rgba32.bmp", withQt(127, 64, QImage::Format_ARGB32), O::converts, {127, 64}},
        {"palette8.bmp", withQt(127, 64, QImage::Format_Indexed8), O::converts, {127, 64}},
        {"mono.bmp", withQt(435, 353, QImage::Format_Mono), O::converts, {435, 353}},
        {"icon.ico", withQt(48, 48, QImage::Format_ARGB32), O::converts, {48, 48}},
        // SVG: drawn so that the longest side is exactly the size
        {"points.svg",
         bytes([] { return svg("width='1683.78pt' height='1190.55pt'", shapes); }),
         O::converts,
         {1280, 905},
         true},
        {"inches.svg",
         bytes([] { return svg("width='1in' height='1in' viewBox='0 0 9 9'", shapes); }),
         O::converts,
         {1280, 1280},
         true},
        {"view-box-only.svg",
         bytes([] { return svg("viewBox='0 0 16 16'", shapes); }),
         O::converts,
         {1280, 1280},
         true},
        {"larger-view-box.svg",
         bytes([] { return svg("width='200' height='100' viewBox='0 0 400 200'", shapes); }),
         O::converts,
         {1280, 640},
         true},
        {"partial-pixel.svg",
         bytes([] { return svg("width='1.2' height='1.8'", shapes); }),
         O::converts,
         {853, 1280},
         true},
        {"no-size.svg",
         bytes(
             [] { return svg("", "<rect x='20' y='20' width='160' height='160' fill='green'/>"); }),
         O::either,
         {1280, 1280},
         true},
        {"compressed.svgz",
         bytes([] { return Fixtures::gzip(svg("width='736' height='552'", shapes)); }),
         O::converts,
         {1280, 960},
         true},
        {"compressed-named-plain.svg",
         bytes([] { return Fixtures::gzip(svg("width='10' height='10'", shapes)); }),
         O::converts,
         {1280, 1280},
         true},
        {"missing-picture.svg",
         bytes([] {
             // The file referred to does not exist. The shapes beside it can still be drawn, so
             // the missing picture must not make the whole drawing fail.
             return svg("width='80' height='80'",
                        "<image width='40' height='40' xlink:href='not-here.png'/>" + shapes);
         }),
         O::converts,
         {1280, 1280},
         true},
        // The address is never fetched: the drawing converts without it.
        {"remote-picture.svg",
         bytes([] {
             // The body holds nothing but the remote picture, so the conversion has to succeed
             // even when nothing is left to draw.
             return svg("width='80' height='80'",
                        "<image width='40' height='40' xlink:href='https://example.org/a.png'/>");
         }),
         O::converts,
         {1280, 1280},
         true},
        {"zero-size.svg", bytes([] { return svg("width='0' height='0'", shapes); }), O::fails},
        {"gzip-with-garbage.svgz",
         bytes([] { return Fixtures::gzip(R"({"data":{"tags":[]}})") + "garbage!"; }), O::fails},
        // No image at all
        {"plain-text.jpg", bytes([] { return QByteArray("Only words, named like a photo.\n"); }),
         O::fails},
        {"readme.png",
         bytes([] { return QByteArray("This folder holds test images.\n").repeated(40); }),
         O::fails},
        {"empty.jpg", bytes([] { return QByteArray(); }), O::fails},
        {"empty.png", bytes([] { return QByteArray(); }), O::fails},
        {"empty.heic", bytes([] { return QByteArray(); }), O::fails},
        {"empty.svg", bytes([] { return QByteArray(); }), O::fails},
    };
}

// Has no state of its own; it exists to give TEST_P the parameter type.
class SampleFile : public ::testing::TestWithParam<Sample>
{
};

// Makes the sample, converts it and then sorts by outcome: rows that must fail end early, and all
// others have their output decoded and measured.
TEST_P(SampleFile, GivesTheExpectedOutcome)
{
    const Sample &sample = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(sample.name));
    // Stops here if the file was not written, since a missing file would also fail to convert and
    // a row that expects failure would pass for the wrong reason.
    ASSERT_TRUE(sample.make(path)) << "cannot make the sample";
    ConversionOptions options;
    options.maxPixelSize = 1280;
    options.format = OutputFormat::original;

    // Stays empty when the converter reports its own kind of error, which is how a failed
    // conversion is recognised below. An exception of another type is not caught and fails the
    // test, even in rows that expect failure.
    std::optional<ResizedImage> image;
    try {
        image = ImageConverter::resizeImage(QUrl::fromLocalFile(path), options);
    } catch (const ImageResizerError &) {
    }

    if (sample.outcome == Outcome::fails) {
        EXPECT_FALSE(image) << "converted what must fail";
        return;
    }
    if (sample.outcome == Outcome::converts) {
        ASSERT_TRUE(image) << "failed what must convert";
    }
    // An empty result gets this far only with the outcome either, where a refusal is as good as an
    // image.
    if (!image)
        return;
    const auto info = Fixtures::imageInfo(image->data);
    ASSERT_TRUE(info) << "the output does not decode";
    const QSize actual(info->width, info->height);
    // The reported size must be that of the decoded output, whatever the table expects; the table
    // is consulted last.
    EXPECT_EQ(actual, image->pixelSize);
    // Matters most for the sideways rows: their pixels must have been turned, with no tag left
    // asking for another turn.
    EXPECT_EQ(info->orientation, 1);
    EXPECT_FALSE(info->hasXmp);
    EXPECT_TRUE(sizeMatches(actual, sample.size, sample.exact))
        << "got " << actual.width() << "x" << actual.height();
}

// googletest accepts only letters, digits and underscores in these names, so "cmyk-untagged.jpg"
// becomes "cmyk_untagged_jpg". The names must also be unique, so two samples may not differ in
// punctuation alone.
std::string testName(const ::testing::TestParamInfo<Sample> &info)
{
    QString name = QLatin1String(info.param.name);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return name.toStdString();
}

// Registers one test for each row, for example Made/SampleFile.GivesTheExpectedOutcome/photo_jpg,
// so that a single sample can be run by a filter.
INSTANTIATE_TEST_SUITE_P(Made, SampleFile, ::testing::ValuesIn(samples()), testName);

} // namespace
