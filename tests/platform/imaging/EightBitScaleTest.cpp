#include "platform/imaging/EightBitScale.h"

#include <vips/vector.h>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using vips::VImage;

namespace {

using BandPattern = std::function<uint8_t(int x, int y, int band)>;

VImage withBands(int width, int height, int bands, const BandPattern &pattern)
{
    std::vector<uint8_t> samples(size_t(width) * size_t(height) * size_t(bands));
    auto *sample = samples.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int band = 0; band < bands; ++band)
                *sample++ = pattern(x, y, band);
    VipsImage *image = vips_image_new_from_memory_copy(samples.data(), samples.size(), width,
                                                       height, bands, VIPS_FORMAT_UCHAR);
    const VipsInterpretation interpretation = bands == 4   ? VIPS_INTERPRETATION_CMYK
                                              : bands >= 3 ? VIPS_INTERPRETATION_sRGB
                                                           : VIPS_INTERPRETATION_B_W;
    return VImage(image).copy(VImage::option()->set("interpretation", interpretation));
}

// A fixed hash of the position: noise that is the same on every run.
uint8_t noiseAt(int x, int y, int band)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(band) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return uint8_t(h >> 24);
}

struct BandPatternCase
{
    const char *name;
    BandPattern pattern;
};

const BandPatternCase bandPatternCases[] = {
    {"noise", noiseAt},
    // Black and white stripes of several widths, where Lanczos3 rings past 0 and 255 and
    // the clipping shows.
    {"hard edges",
     [](int x, int y, int band) { return uint8_t((x / (band + 1) + y / 3) % 2 ? 255 : 0); }},
    // Flat white: any weights that do not add up to exactly one show.
    {"flat white", [](int, int, int) { return uint8_t(255); }},
    {"ramps", [](int x, int y, int band) { return uint8_t((x + 2 * y + 85 * band) % 256); }},
};

struct SizeCase
{
    const char *name;
    int width;
    int height;
    int maxPixelSize;
};

// Sizes and factors where a slip in the box shrinks, the mask's centring, the weights'
// rounding or the edge handling shows.
constexpr SizeCase sizeCases[] = {
    {"odd sizes", 333, 217, 100},
    {"a box shrink with a short last box", 1003, 707, 100},
    {"an integer factor", 1000, 800, 250},
    {"a factor just above 1", 1001, 700, 1000},
    {"a factor just above 2", 601, 409, 300},
    {"a factor just below 4, the widest mask", 799, 533, 201},
    {"a large factor", 2999, 2001, 7},
    {"down to one pixel", 57, 31, 1},
    {"two pixels wide", 2, 500, 50},
    {"one pixel wide, kept", 1, 300, 50},
    {"one pixel high, kept", 300, 1, 50},
    {"wide and low", 3000, 9, 50},
    {"a camera's half-size decode", 3000, 2000, 1280},
    // Sizes where libvips' sums of the factor round a window a pixel away from where a sum
    // from the top puts it: in regions of 16 rows, and of single rows behind a box across.
    {"windows placed region by region", 1542, 1028, 1280},
    {"windows placed row by row", 2999, 1999, 640},
};

// Where two images differ: their shapes, or how many samples differ, the first few of them
// and the largest difference; empty when they are the same bytes.
std::string byteDifferences(const VImage &ours, const VImage &theirs)
{
    std::ostringstream out;
    if (ours.width() != theirs.width() || ours.height() != theirs.height() ||
        ours.bands() != theirs.bands() || ours.format() != theirs.format() ||
        ours.interpretation() != theirs.interpretation()) {
        out << ours.width() << "x" << ours.height() << "x" << ours.bands() << " format "
            << ours.format() << " interpretation " << ours.interpretation() << " against "
            << theirs.width() << "x" << theirs.height() << "x" << theirs.bands() << " format "
            << theirs.format() << " interpretation " << theirs.interpretation();
        return out.str();
    }
    size_t bytes = 0;
    auto *a = static_cast<uint8_t *>(ours.write_to_memory(&bytes));
    auto *b = static_cast<uint8_t *>(theirs.write_to_memory(&bytes));
    int count = 0;
    int largest = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const int difference = std::abs(int(a[i]) - int(b[i]));
        if (!difference)
            continue;
        largest = std::max(largest, difference);
        if (count++ < 5) {
            const size_t pixel = i / size_t(ours.bands());
            out << "(" << pixel % size_t(ours.width()) << "," << pixel / size_t(ours.width())
                << ") band " << i % size_t(ours.bands()) << ": " << int(a[i]) << " against "
                << int(b[i]) << "; ";
        }
    }
    g_free(a);
    g_free(b);
    if (count)
        out << count << " samples in all, up to " << largest << " levels apart";
    return out.str();
}

// thumbnail()'s shrinks at size: down, which keep a side of one pixel.
std::pair<double, double> shrinksFor(const VImage &image, int maxPixelSize)
{
    const double shrink =
        std::max(double(image.width()) / maxPixelSize, double(image.height()) / maxPixelSize);
    return {std::max(1.0, std::min(shrink, double(image.width()))),
            std::max(1.0, std::min(shrink, double(image.height())))};
}

VImage libvipsResize(const VImage &image, double hshrink, double vshrink)
{
    return image.resize(1.0 / hshrink, VImage::option()->set("vscale", 1.0 / vshrink))
        .copy_memory();
}

// Each size, band count and pattern: the bytes of libvips' resize, and for sRGB and grey
// those of its thumbnail.
void expectLibvipsBytes(const SizeCase &size, int bands, const BandPatternCase &pattern)
{
    SCOPED_TRACE(std::string(size.name) + ", " + std::to_string(bands) + " bands, " + pattern.name);
    const VImage image = withBands(size.width, size.height, bands, pattern.pattern);
    const auto [hshrink, vshrink] = shrinksFor(image, size.maxPixelSize);
    ASSERT_TRUE(EightBitScale::applies(image));
    EXPECT_EQ(byteDifferences(EightBitScale::scaled(image, hshrink, vshrink),
                              libvipsResize(image, hshrink, vshrink)),
              "");
    if (EightBitScale::thumbnailOnlyResizes(image)) {
        const VImage theirs =
            image.thumbnail_image(size.maxPixelSize, VImage::option()->set("size", VIPS_SIZE_DOWN))
                .copy_memory();
        EXPECT_EQ(byteDifferences(EightBitScale::thumbnail(image, size.maxPixelSize), theirs), "");
    }
}

} // namespace

TEST(EightBitScale, GivesTheBytesOfLibvips)
{
    for (const SizeCase &size : sizeCases)
        for (const int bands : {1, 2, 3, 4})
            for (const BandPatternCase &pattern : bandPatternCases)
                expectLibvipsBytes(size, bands, pattern);
}

// Each SIMD target has its own vector widths, and so its own loop tails and steps.
TEST(EightBitScale, GivesTheSameBytesOnEverySimdTarget)
{
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (const SizeCase &size : {sizeCases[0], sizeCases[1], sizeCases[3], sizeCases[5]})
            for (const int bands : {1, 2, 3, 4})
                expectLibvipsBytes(size, bands, bandPatternCases[0]);
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(EightBitScale, LeavesToLibvipsWhatItCannotMatch)
{
    const VImage rgb = withBands(60, 40, 3, noiseAt);
    const VImage grey = withBands(60, 40, 1, noiseAt);
    EXPECT_FALSE(EightBitScale::applies(rgb.cast(VIPS_FORMAT_USHORT))) << "16 bits";
    EXPECT_FALSE(EightBitScale::applies(rgb.cast(VIPS_FORMAT_FLOAT))) << "floats";
    EXPECT_FALSE(EightBitScale::applies(rgb.bandjoin(rgb))) << "six bands";
    EXPECT_FALSE(EightBitScale::applies(rgb.Lab2LabQ())) << "coded";
    {
        // Without libvips' vector code its reduce down is plain C, which rounds otherwise.
        vips_vector_set_enabled(false);
        EXPECT_FALSE(EightBitScale::applies(rgb)) << "vector code off";
        vips_vector_set_enabled(true);
    }

    // thumbnail() premultiplies alpha and turns other colour spaces into sRGB.
    const auto as = [](const VImage &image, VipsInterpretation interpretation) {
        return image.copy(VImage::option()->set("interpretation", interpretation));
    };
    const struct
    {
        const char *name;
        VImage image;
    } notOnlyResized[] = {
        {"RGBA", rgb.bandjoin(grey)},
        {"grey and alpha", as(grey.bandjoin(grey), VIPS_INTERPRETATION_B_W)},
        {"CMYK", as(rgb.bandjoin(grey), VIPS_INTERPRETATION_CMYK)},
        {"Lab in bytes", as(rgb, VIPS_INTERPRETATION_LAB)},
        {"16-bit grey", as(grey.cast(VIPS_FORMAT_USHORT), VIPS_INTERPRETATION_GREY16)},
    };
    for (const auto &c : notOnlyResized) {
        EXPECT_FALSE(EightBitScale::thumbnailOnlyResizes(c.image)) << c.name;
        EXPECT_THROW(EightBitScale::thumbnail(c.image, 20), std::invalid_argument) << c.name;
    }
    // vips_resize() would shrink an axis to nothing or enlarge it.
    EXPECT_THROW(EightBitScale::scaled(rgb, 61, 2), std::invalid_argument);
    EXPECT_THROW(EightBitScale::scaled(rgb, 2, 0.5), std::invalid_argument);
}

TEST(EightBitScale, KeepsTheMetadata)
{
    VImage image = withBands(200, 100, 3, noiseAt).copy(VImage::option()->set("xres", 5.0));
    image.set("dropkiln-test-note", "kept");
    const std::vector<uint8_t> profile(300, 7);
    vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile.data(), profile.size());
    const VImage scaled = EightBitScale::thumbnail(image, 50);
    EXPECT_EQ(scaled.xres(), 5.0);
    EXPECT_EQ(scaled.get_string("dropkiln-test-note"), std::string("kept"));
    EXPECT_EQ(scaled.interpretation(), VIPS_INTERPRETATION_sRGB);
    size_t length = 0;
    const auto *kept = static_cast<const uint8_t *>(scaled.get_blob(VIPS_META_ICC_NAME, &length));
    EXPECT_EQ(std::vector<uint8_t>(kept, kept + length), profile);
}
