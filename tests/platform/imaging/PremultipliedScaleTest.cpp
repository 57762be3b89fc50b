#include "platform/imaging/PremultipliedScale.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/RasterSource.h"

#include "support/Fixtures.h"
#include "support/SampleImages.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <vector>

using vips::VImage;

namespace {

using Pixel = std::array<uint8_t, 4>;
using Pattern = std::function<Pixel(int x, int y, int width, int height)>;

VImage rgba(int width, int height, const Pattern &pattern)
{
    std::vector<uint8_t> samples(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Pixel pixel = pattern(x, y, width, height);
            std::copy(pixel.begin(), pixel.end(), samples.begin() + (size_t(y) * width + x) * 4);
        }
    }
    VipsImage *image = vips_image_new_from_memory_copy(samples.data(), samples.size(), width,
                                                       height, 4, VIPS_FORMAT_UCHAR);
    return VImage(image).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// 0 at the centre of the image, 1 on the ellipse that touches its edges.
double ellipseDistance(int x, int y, int width, int height)
{
    return std::hypot((x + 0.5 - width / 2.0) / (width / 2.0),
                      (y + 0.5 - height / 2.0) / (height / 2.0));
}

uint8_t feathered(double distance, double inner, double outer)
{
    return uint8_t(std::lround(255 * std::clamp((outer - distance) / (outer - inner), 0.0, 1.0)));
}

// A fixed hash of the position: noise that is the same on every run.
uint8_t noise(int x, int y, int salt)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(salt) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return uint8_t(h >> 24);
}

const Pattern transparent = [](int x, int y, int, int) {
    // Colours hidden under alpha 0 must not come out.
    return Pixel{uint8_t(x), uint8_t(y), 200, 0};
};
const Pattern singleOpaquePixel = [](int x, int y, int width, int height) {
    return x == width / 3 && y == height / 2 ? Pixel{30, 200, 90, 255} : Pixel{0, 0, 0, 0};
};
// A photo cut out along a feathered ellipse.
const Pattern cutout = [](int x, int y, int width, int height) {
    return Pixel{uint8_t(255 * x / std::max(1, width - 1)), noise(x, y, 1),
                 uint8_t(128 + (x * y) % 100),
                 feathered(ellipseDistance(x, y, width, height), 0.7, 0.95)};
};
// Colour and alpha change at every pixel.
const Pattern noisy = [](int x, int y, int, int) {
    return Pixel{noise(x, y, 1), noise(x, y, 2), noise(x, y, 3), noise(x, y, 4)};
};
// A white disc with a soft edge on transparent black.
const Pattern whiteShape = [](int x, int y, int width, int height) {
    const uint8_t alpha = feathered(ellipseDistance(x, y, width, height), 0.5, 0.8);
    return alpha ? Pixel{255, 255, 255, alpha} : Pixel{0, 0, 0, 0};
};

// Where two 8-bit RGBA images differ by more than one level in any sample, the first few
// of those places, and whether they differ by more than `meanLimit` on average (a bias, as
// from truncating sums that land a hair below a level); empty when neither.
std::string differences(const VImage &ours, const VImage &theirs, double meanLimit = 0.02)
{
    if (ours.width() != theirs.width() || ours.height() != theirs.height() ||
        ours.bands() != theirs.bands() || ours.format() != theirs.format())
        return "shape " + std::to_string(ours.width()) + "x" + std::to_string(ours.height()) + "x" +
               std::to_string(ours.bands()) + " format " + std::to_string(ours.format()) +
               " against " + std::to_string(theirs.width()) + "x" +
               std::to_string(theirs.height()) + "x" + std::to_string(theirs.bands()) + " format " +
               std::to_string(theirs.format());
    size_t bytes = 0;
    const auto *a = static_cast<const uint8_t *>(ours.write_to_memory(&bytes));
    const auto *b = static_cast<const uint8_t *>(theirs.write_to_memory(&bytes));
    std::ostringstream out;
    int count = 0;
    double total = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const int difference = std::abs(int(a[i]) - int(b[i]));
        total += difference;
        if (difference <= 1)
            continue;
        if (count++ < 5) {
            const size_t pixel = i / 4;
            out << "(" << pixel % size_t(ours.width()) << "," << pixel / size_t(ours.width())
                << ") band " << i % 4 << ": " << int(a[i]) << " against " << int(b[i]) << " (alpha "
                << int(a[pixel * 4 + 3]) << "/" << int(b[pixel * 4 + 3]) << "); ";
        }
    }
    g_free(const_cast<uint8_t *>(a));
    g_free(const_cast<uint8_t *>(b));
    if (count)
        out << count << " samples in all; ";
    if (total / double(bytes) > meanLimit)
        out << "mean difference " << total / double(bytes);
    return out.str();
}

VImage libvipsThumbnail(const VImage &image, int maxPixelSize)
{
    return image.thumbnail_image(maxPixelSize, VImage::option()->set("size", VIPS_SIZE_DOWN));
}

struct ScaleCase
{
    const char *name;
    int width;
    int height;
    int maxPixelSize;
};

// Sizes and factors where a slip in the box shrink, the mask's centring or the edge
// handling shows.
constexpr ScaleCase scaleCases[] = {
    {"odd sizes", 333, 217, 100},
    {"odd sizes, a box shrink with a short last box", 1003, 707, 100},
    {"an integer factor", 1000, 800, 250},
    {"a factor just above 1", 1001, 700, 1000},
    {"a factor just above 2", 601, 409, 300},
    {"a large factor", 2999, 2001, 7},
    {"down to one pixel", 57, 31, 1},
    {"two pixels wide", 2, 500, 50},
    {"two pixels high", 500, 2, 50},
    {"wide and low", 3000, 9, 50},
    // Sizes where libvips' sums of the factor round a window a pixel away from where a sum
    // from the top puts it; in its regions of 16 rows, and of single rows behind a box across.
    {"windows placed region by region", 1542, 1028, 1280},
    {"windows placed row by row", 2999, 1999, 640},
};

struct PatternCase
{
    const char *name;
    const Pattern *pattern;
    double meanLimit; // levels
};

const PatternCase patternCases[] = {
    {"fully transparent", &transparent, 0.02},
    {"a single opaque pixel", &singleOpaquePixel, 0.02},
    {"a feathered cut-out", &cutout, 0.02},
    {"noise in colour and alpha", &noisy, 0.02},
    // libvips' float 255 / alpha * alpha lands a hair below 255 at many edge pixels, which
    // its cast makes 254; ours stay 255 (KeepsWhiteShapesWhiteToTheirLastVisiblePixel).
    {"a white shape", &whiteShape, 0.1},
};

} // namespace

TEST(PremultipliedScale, MatchesLibvipsWithinOneLevel)
{
    for (const ScaleCase &size : scaleCases) {
        for (const PatternCase &pattern : patternCases) {
            SCOPED_TRACE(std::string(size.name) + ", " + pattern.name);
            const VImage image = rgba(size.width, size.height, *pattern.pattern);
            ASSERT_TRUE(PremultipliedScale::applies(image, size.maxPixelSize));
            EXPECT_EQ(differences(PremultipliedScale::scaled(image, size.maxPixelSize),
                                  libvipsThumbnail(image, size.maxPixelSize), pattern.meanLimit),
                      "");
        }
    }
}

TEST(PremultipliedScale, KeepsWhiteShapesWhiteToTheirLastVisiblePixel)
{
    for (const ScaleCase &size : scaleCases) {
        SCOPED_TRACE(size.name);
        const VImage scaled = PremultipliedScale::scaled(rgba(size.width, size.height, whiteShape),
                                                         size.maxPixelSize);
        size_t bytes = 0;
        auto *samples = static_cast<uint8_t *>(scaled.write_to_memory(&bytes));
        int dark = 0;
        for (size_t i = 0; i < bytes; i += 4) {
            if (samples[i + 3] > 0 &&
                (samples[i] != 255 || samples[i + 1] != 255 || samples[i + 2] != 255))
                ++dark;
        }
        g_free(samples);
        EXPECT_EQ(dark, 0);
    }
}

TEST(PremultipliedScale, LeavesToLibvipsWhatItDoesNotPremultiply)
{
    const VImage picture = rgba(300, 200, cutout);
    struct Case
    {
        const char *name;
        VImage image;
        int maxPixelSize;
    };
    const Case cases[] = {
        // libvips scales these without premultiplying: they keep one side.
        {"one pixel high", rgba(300, 1, cutout), 50},
        {"one pixel wide", rgba(1, 300, cutout), 50},
        {"already small enough", picture, 300},
        {"no alpha", picture.extract_band(0, VImage::option()->set("n", 3)), 50},
        {"grey and alpha",
         picture.extract_band(2, VImage::option()->set("n", 2))
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)),
         50},
        {"16-bit",
         picture.cast(VIPS_FORMAT_USHORT)
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
         50},
        {"CMYK", picture.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK)),
         50},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(PremultipliedScale::applies(c.image, c.maxPixelSize)) << c.name;
}

TEST(PremultipliedScale, KeepsTheMetadata)
{
    VImage image = rgba(200, 100, cutout).copy(VImage::option()->set("xres", 5.0));
    image.set("dropkiln-test-note", "kept");
    const VImage scaled = PremultipliedScale::scaled(image, 50);
    EXPECT_EQ(scaled.xres(), 5.0);
    EXPECT_EQ(scaled.get_string("dropkiln-test-note"), std::string("kept"));
    EXPECT_EQ(scaled.interpretation(), VIPS_INTERPRETATION_sRGB);
}

// The largest image decoded (16383 x 16383, a gigabyte of RGBA), tiled lazily from a small
// cut-out so that neither side holds it whole: both stream through it.
TEST(PremultipliedScale, MatchesLibvipsAtTheLargestDecodedSize)
{
    constexpr int side = 16383;
    // A tile whose size shares no factor with the shrinks, so no two output pixels see the
    // same neighbourhood.
    const VImage image =
        rgba(509, 487, cutout)
            .embed(0, 0, side, side, VImage::option()->set("extend", VIPS_EXTEND_REPEAT));
    ASSERT_TRUE(PremultipliedScale::applies(image, 1280));
    EXPECT_EQ(differences(PremultipliedScale::scaled(image, 1280), libvipsThumbnail(image, 1280)),
              "");
}

// A decode read in sequence puts a line cache behind libvips' reduce down, which computes
// 10 rows at a time: at the larger size that places some windows differently.
TEST(PremultipliedScale, IsWhatThumbnailGivesForATransparentPng)
{
    QTemporaryDir dir;
    for (const ScaleCase &size : {ScaleCase{"small", 900, 611, 256},
                                  ScaleCase{"windows placed region by region", 1542, 1028, 1280}}) {
        SCOPED_TRACE(size.name);
        const QString path = dir.filePath(QStringLiteral("cutout.png"));
        ASSERT_TRUE(Fixtures::save(rgba(size.width, size.height, cutout), path));
        const Bitmap ours = RasterSource::open(path).thumbnail(size.maxPixelSize);
        const VImage theirs =
            VImage::thumbnail(QFile::encodeName(path).constData(), size.maxPixelSize,
                              VImage::option()->set("size", VIPS_SIZE_DOWN));
        EXPECT_EQ(differences(ours.data().image, theirs), "");
    }
}

TEST(PremultipliedScaleOnCorpus, MatchesLibvipsOnEveryRgbaImage)
{
    SKIP_WITHOUT_CORPUS();
    QFile manifest(Fixtures::corpus(QStringLiteral("MANIFEST.tsv")));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    int compared = 0;
    while (!manifest.atEnd()) {
        const QList<QByteArray> columns = manifest.readLine().split('\t');
        // The header column says what libvips decodes: only 8-bit sRGB RGBA rasters.
        if (columns.size() < 6 || !columns[5].contains(" 4b uchar srgb") ||
            columns[0].startsWith("svg/") || columns[0].startsWith("corrupt/") ||
            columns[0].startsWith("bomb/"))
            continue;
        SCOPED_TRACE(columns[0].toStdString());
        VImage image;
        try {
            image =
                VImage::new_from_file(
                    QFile::encodeName(Fixtures::corpus(QString::fromUtf8(columns[0]))).constData())
                    .copy_memory();
        } catch (const vips::VError &) {
            continue; // files the converter also refuses
        }
        const int longest = std::max(image.width(), image.height());
        for (const int maxPixelSize : {longest * 10 / 13, longest * 2 / 5, 17}) {
            if (!PremultipliedScale::applies(image, maxPixelSize))
                continue;
            SCOPED_TRACE(maxPixelSize);
            EXPECT_EQ(differences(PremultipliedScale::scaled(image, maxPixelSize),
                                  libvipsThumbnail(image, maxPixelSize)),
                      "");
            ++compared;
        }
    }
    EXPECT_GT(compared, 10);
}
