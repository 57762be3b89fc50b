#include "platform/imaging/EightBitScale.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/RasterSource.h"
#include "platform/imaging/Transparency.h"

#include "support/Fixtures.h"
#include "support/SampleImages.h"

#include <QFile>
#include <QTemporaryDir>

#include <vips/vector.h>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using vips::VImage;

namespace {

using BandPattern = uint8_t (*)(int x, int y, int band);

VImage withBands(int width, int height, int bands, BandPattern pattern)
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
    {"a large factor", 1999, 1333, 7},
    {"down to one pixel", 57, 31, 1},
    {"two pixels wide", 2, 500, 50},
    {"one pixel wide, kept", 1, 300, 50},
    {"one pixel high, kept", 300, 1, 50},
    {"wide and low", 3000, 9, 50},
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

    // EXIF whose orientation the decoder has applied and dropped (as libheif's does): taken
    // as it is, not read afresh into an orientation that would turn the picture again.
    VImage turned = Fixtures::storedWithOrientation(image, 6).copy();
    vips_image_remove(turned.get_image(), VIPS_META_ORIENTATION);
    const VImage scaledTurned = EightBitScale::thumbnail(turned, 50);
    EXPECT_TRUE(vips_image_get_typeof(scaledTurned.get_image(), VIPS_META_EXIF_NAME));
    EXPECT_FALSE(vips_image_get_typeof(scaledTurned.get_image(), VIPS_META_ORIENTATION));
}

namespace {

// Every field but the file name, as libvips prints it.
std::map<std::string, std::string> metadataOf(const VImage &image)
{
    std::map<std::string, std::string> fields;
    gchar **names = vips_image_get_fields(image.get_image());
    for (gchar **name = names; *name; ++name) {
        char *value = nullptr;
        if (std::string(*name) != "filename" &&
            !vips_image_get_as_string(image.get_image(), *name, &value))
            fields[*name] = value;
        g_free(value);
    }
    g_strfreev(names);
    return fields;
}

QByteArray profileOf(const VImage &image)
{
    if (!vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME))
        return {};
    size_t length = 0;
    const void *data = image.get_blob(VIPS_META_ICC_NAME, &length);
    return QByteArray(static_cast<const char *>(data), qsizetype(length));
}

const char *path8(const QString &path)
{
    static thread_local QByteArray bytes;
    bytes = QFile::encodeName(path);
    return bytes.constData();
}

vips::VOption *sequential()
{
    return VImage::option()
        ->set("access", VIPS_ACCESS_SEQUENTIAL)
        ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
}

vips::VOption *down()
{
    return VImage::option()->set("size", VIPS_SIZE_DOWN);
}

} // namespace

// RasterSource scales 8-bit files with EightBitScale where it used to leave that to
// libvips: each comes out as libvips made it, pixels and metadata (the colour profile
// above all; the orientation applied and gone).
TEST(EightBitScale, IsWhatLibvipsGaveForEachFile)
{
    QTemporaryDir dir;
    const auto saved = [&](const char *name, const VImage &image, const char *options = "") {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(Fixtures::save(image, path, QLatin1String(options))) << name;
        return path;
    };
    const VImage photo = Fixtures::picture(2400, 1600);
    const QString jpeg = saved("photo.jpg", photo, "Q=90");
    const QString regions = saved("regions.jpg", Fixtures::picture(1542, 1028), "Q=90");
    const QString grey = saved("grey.jpg", Fixtures::picture(900, 600, 1), "Q=90");
    const QString sliver = saved("sliver.jpg", Fixtures::picture(12, 3000));
    const QString sideways =
        saved("sideways.jpg", Fixtures::storedWithOrientation(Fixtures::picture(1200, 800), 6));
    const QString otherWay =
        saved("other-way.jpg", Fixtures::storedWithOrientation(Fixtures::picture(1200, 800), 8));
    const QString p3 = saved("p3.jpg", Fixtures::inDisplayP3(Fixtures::picture(1200, 800)));
    const QString png = saved("boxes.png", Fixtures::picture(3001, 2001));
    const QString rgba = saved("rgba.png", Fixtures::picture(900, 600, 4));
    const VImage opaqueRgb = Fixtures::picture(900, 600);
    const QString opaque =
        saved("opaque.png", opaqueRgb.bandjoin((opaqueRgb[0] * 0 + 255).cast(VIPS_FORMAT_UCHAR)));
    const QString tiff = saved("rgb.tif", Fixtures::picture(800, 533));
    const QString cmyk = saved("print.jpg", Fixtures::inCmyk(Fixtures::picture(1800, 1200)));

    // What RasterSource did before: libvips' thumbnail() of the file, its thumbnail_image()
    // of what it decoded itself, or its resize() of what it holds as plain bands.
    const auto thumbnailOf = [](const QString &path, int bound) {
        return VImage::thumbnail(path8(path), bound,
                                 down()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    };
    const auto resizedAs = [](const VImage &decoded, int bound) {
        return decoded.resize(
            1.0 / std::max(1.0, double(std::max(decoded.width(), decoded.height())) / bound));
    };
    // Those it resized itself it turned upright, whatever the orientation.
    const auto upright = [](const VImage &image) { return image.copy_memory().autorot(); };
    const struct
    {
        const char *name;
        QString path;
        int bound;
        Transparency transparency;
        std::function<VImage(const QString &path, int bound)> libvips;
    } cases[] = {
        // A JPEG decoded at 1, 1/2, 1/4 and 1/8 of its size before the rest is scaled.
        {"JPEG at full size", jpeg, 1280, Transparency::keep, thumbnailOf},
        {"JPEG at half size", jpeg, 500, Transparency::keep, thumbnailOf},
        {"JPEG at a quarter", jpeg, 250, Transparency::keep, thumbnailOf},
        {"JPEG at an eighth", jpeg, 100, Transparency::keep, thumbnailOf},
        // Rows reduced 10 at a time, behind the line cache a sequential decode gets.
        {"JPEG with windows placed region by region", regions, 1280, Transparency::keep,
         thumbnailOf},
        {"grey JPEG", grey, 301, Transparency::keep, thumbnailOf},
        // Its width kept: decoded at the scale its width allows, not its height.
        {"a sliver of JPEG", sliver, 100, Transparency::keep, thumbnailOf},
        {"JPEG turned by EXIF 6", sideways, 500, Transparency::keep, thumbnailOf},
        {"JPEG turned by EXIF 8", otherWay, 500, Transparency::keep, thumbnailOf},
        {"JPEG in Display P3", p3, 400, Transparency::keep, thumbnailOf},
        {"PNG boxed both ways", png, 300, Transparency::keep, thumbnailOf},
        {"PNG flattened onto white", rgba, 250, Transparency::flattenOntoWhite,
         [](const QString &path, int bound) {
             return flattenOntoWhite(VImage::new_from_file(path8(path), sequential()))
                 .thumbnail_image(bound, down());
         }},
        {"PNG with an opaque alpha", opaque, 250, Transparency::keep,
         [&](const QString &path, int bound) {
             return upright(
                 resizedAs(VImage::new_from_file(path8(path), sequential()).copy_memory(), bound));
         }},
        {"TIFF", tiff, 200, Transparency::keep,
         [](const QString &path, int bound) {
             return VImage::tiffload(path8(path), sequential()->set("page", 0))
                 .thumbnail_image(bound, down());
         }},
        // Large enough to be scaled in inks, before its colours turn into sRGB.
        {"CMYK JPEG", cmyk, 600, Transparency::keep,
         [&](const QString &path, int bound) {
             return upright(resizedAs(VImage::jpegload(path8(path), sequential()), bound)
                                .colourspace(VIPS_INTERPRETATION_sRGB));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const VImage ours =
            RasterSource::open(c.path).thumbnail(c.bound, c.transparency).data().image;
        const VImage theirs = c.libvips(c.path, c.bound).copy_memory();
        EXPECT_EQ(byteDifferences(ours, theirs), "");
        EXPECT_EQ(metadataOf(ours), metadataOf(theirs));
    }
    // The profile is the file's own.
    const QByteArray profile = profileOf(VImage::new_from_file(path8(p3)));
    ASSERT_FALSE(profile.isEmpty());
    EXPECT_EQ(profileOf(RasterSource::open(p3).thumbnail(400).data().image), profile);
}

TEST(EightBitScaleOnCorpus, IsWhatLibvipsGaveForEveryJpegAndPng)
{
    SKIP_WITHOUT_CORPUS();
    QFile manifest(Fixtures::corpus(QStringLiteral("MANIFEST.tsv")));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    int compared = 0;
    while (!manifest.atEnd()) {
        const QList<QByteArray> columns = manifest.readLine().split('\t');
        // The header column says what libvips decodes: 8-bit sRGB and grey without alpha.
        if (columns.size() < 6 ||
            !(columns[0].startsWith("jpeg/") || columns[0].startsWith("png/")) ||
            !(columns[5].contains(" 3b uchar srgb") || columns[5].contains(" 1b uchar b-w")))
            continue;
        SCOPED_TRACE(columns[0].toStdString());
        const QString path = Fixtures::corpus(QString::fromUtf8(columns[0]));
        const RasterSource source = RasterSource::open(path);
        const int longest = std::max(source.pixelSize()->width(), source.pixelSize()->height());
        for (const int bound : {longest * 10 / 13, longest * 2 / 5, 17}) {
            if (bound < 1)
                continue;
            SCOPED_TRACE(bound);
            const VImage ours = source.thumbnail(bound).data().image;
            const VImage theirs = VImage::thumbnail(path8(path), bound,
                                                    down()->set("fail_on", VIPS_FAIL_ON_TRUNCATED))
                                      .copy_memory();
            EXPECT_EQ(byteDifferences(ours, theirs), "");
            EXPECT_EQ(metadataOf(ours), metadataOf(theirs));
            ++compared;
        }
    }
    EXPECT_GT(compared, 40);
}
