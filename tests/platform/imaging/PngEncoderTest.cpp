/*
 * Checks PngEncoder::encode by decoding its output with libvips and comparing pixels, header
 * fields and metadata with the source. The encoder has three outcomes, and each has tests here:
 * PNG bytes for the layouts it takes, an empty result for images it leaves to another saver, and a
 * vips::VError when the source pixels cannot be computed. pattern makes most of the inputs, and
 * decodedStrictly reads the results back.
 */
#include "platform/imaging/PngEncoder.h"
#include "platform/imaging/Imaging.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vips::VImage;

// Every sample different from its neighbours, in both bytes of a 16-bit sample, so that a
// swapped byte order, a lost band or a shifted row all show.
VImage pattern(int bands, VipsBandFormat format, VipsInterpretation interpretation)
{
    // The remainder runs from 0 to 96, and the scale spreads it over the sample range: 96 becomes
    // 252 in 8 bits and 64859 in 16. One step in 16 bits is about 675.6, so a remainder of 1 gives
    // 675, or 0x02A3, with both bytes in use.
    const double scale = format == VIPS_FORMAT_USHORT ? 257.0 * 255.0 / 97.0 : 255.0 / 97.0;
    std::vector<VImage> planes;
    const VImage xy = VImage::xyz(37, 23);
    for (int band = 0; band < bands; ++band)
        planes.push_back(((xy[0] * (3 + band) + xy[1] * (7 + 2 * band)) % 97) * scale);
    // The cast changes the samples, while copy only relabels the image. That lets a test pair a
    // format with an interpretation that does not fit it.
    return VImage::bandjoin(planes).cast(format).copy(
        VImage::option()->set("interpretation", interpretation));
}

// Failing on warnings turns damage that a decoder would otherwise tolerate into an exception.
// copy_memory decodes everything here, so errors surface in this call and the result no longer
// needs the PNG bytes.
VImage decodedStrictly(const QByteArray &png)
{
    return VImage::new_from_buffer(png.constData(), size_t(png.size()), "",
                                   VImage::option()->set("fail_on", VIPS_FAIL_ON_WARNING))
        .copy_memory();
}

// Shape and format are compared first because libvips would otherwise bring two differing images
// to a common size, band count and format before comparing. Its == gives 255 for an equal sample
// and 0 for an unequal one, so a minimum of 255 means that every sample matches.
bool samePixels(const VImage &a, const VImage &b)
{
    return a.width() == b.width() && a.height() == b.height() && a.bands() == b.bands() &&
           a.format() == b.format() && (a == b).min() == 255.0;
}

} // namespace

TEST(PngEncoder, WritesEveryKindOfPixelLosslessly)
{
    Imaging::initialize();
    struct Case
    {
        int bands;
        VipsBandFormat format;
        VipsInterpretation interpretation;
        int colourType; // what the header must say (PNG 11.2.2)
    };
    // The colour type adds 2 for colour and 4 for alpha: grey is 0, grey with alpha 4, RGB 2 and
    // RGBA 6.
    const Case cases[] = {
        {1, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W, 0},
        {2, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W, 4},
        {3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, 2},
        {4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, 6},
        {1, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16, 0},
        {2, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16, 4},
        {3, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16, 2},
        {4, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16, 6},
    };
    for (const Case &c : cases) {
        const bool sixteenBit = c.format == VIPS_FORMAT_USHORT;
        SCOPED_TRACE(testing::Message()
                     << c.bands << " bands, " << (sixteenBit ? 16 : 8) << " bits");
        const VImage image = pattern(c.bands, c.format, c.interpretation);
        const std::optional<QByteArray> png = PngEncoder::encode(image);
        ASSERT_TRUE(png);
        // IHDR is the first chunk: width, height, depth and colour type at fixed places.
        ASSERT_GT(png->size(), 33);
        // After the 8-byte signature and the 4-byte chunk length, the chunk name starts at 12,
        // width at 16, height at 20, depth at 24 and colour type at 25. With 13 bytes of data and
        // the checksum, the chunk ends at 33.
        EXPECT_EQ(png->mid(12, 4), QByteArray("IHDR"));
        EXPECT_EQ(int(quint8(png->at(24))), sixteenBit ? 16 : 8);
        EXPECT_EQ(int(quint8(png->at(25))), c.colourType);
        EXPECT_TRUE(samePixels(decodedStrictly(*png), image));
    }
}

TEST(PngEncoder, CarriesTheProfileAndTheResolutionAndNothingElse)
{
    Imaging::initialize();
    // Transforming sRGB to sRGB is a way to attach a profile. Resolution is in pixels per
    // millimetre, hence the division by 25.4, and the two axes differ so that swapping them would
    // show.
    VImage image = pattern(3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB)
                       .icc_transform("srgb", VImage::option()->set("input_profile", "srgb"))
                       .copy(VImage::option()->set("xres", 300 / 25.4)->set("yres", 150 / 25.4));
    image.set(VIPS_META_XMP_NAME, "<x:xmpmeta/>");
    image.set("png-comment-0-Title", "a comment");
    const void *profile = nullptr;
    size_t profileLength = 0;
    // The pointer is borrowed from the image's metadata: it stays valid while the image lives and
    // must not be freed.
    ASSERT_EQ(vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &profile, &profileLength),
              0);

    const std::optional<QByteArray> png = PngEncoder::encode(image);
    ASSERT_TRUE(png);
    const VImage decoded = decodedStrictly(*png);
    const void *written = nullptr;
    size_t writtenLength = 0;
    ASSERT_EQ(
        vips_image_get_blob(decoded.get_image(), VIPS_META_ICC_NAME, &written, &writtenLength), 0);
    EXPECT_EQ(QByteArray(static_cast<const char *>(written), qsizetype(writtenLength)),
              QByteArray(static_cast<const char *>(profile), qsizetype(profileLength)));
    // pHYs holds whole pixels per metre: 300 dpi is 11811.
    EXPECT_NEAR(decoded.xres(), 11.811, 0.0005);
    // 150 dpi is 5905.5 pixels per metre, which rounds to 5906. Cutting it to 5905 would fall
    // outside the tolerance.
    EXPECT_NEAR(decoded.yres(), 5.906, 0.0005);
    EXPECT_FALSE(decoded.get_typeof(VIPS_META_XMP_NAME));
    // Searching the raw bytes also finds text chunks that the decoder might not report as
    // metadata.
    EXPECT_FALSE(png->contains("tEXt"));
    EXPECT_FALSE(png->contains("iTXt"));
}

// What it does not take goes to libvips' saver, which converts it first.
TEST(PngEncoder, LeavesOtherImagesToTheGeneralSaver)
{
    Imaging::initialize();
    const VImage rgb = pattern(3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
    EXPECT_FALSE(PngEncoder::encode(pattern(5, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_MULTIBAND)));
    EXPECT_FALSE(PngEncoder::encode(rgb.cast(VIPS_FORMAT_FLOAT)));
    EXPECT_FALSE(
        PngEncoder::encode(rgb.colourspace(VIPS_INTERPRETATION_LAB).cast(VIPS_FORMAT_UCHAR)));
    // Four 8-bit bands look just like RGBA; only the interpretation tells these inks apart.
    EXPECT_FALSE(PngEncoder::encode(pattern(4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK)));
    // Sample formats that disagree with the interpretation: libvips' saver converts them.
    const struct
    {
        int bands;
        VipsBandFormat format;
        VipsInterpretation interpretation;
    } mismatched[] = {
        {3, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_sRGB},
        {1, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_B_W},
        {4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_RGB16},
        {2, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_GREY16},
    };
    for (const auto &m : mismatched) {
        EXPECT_FALSE(PngEncoder::encode(pattern(m.bands, m.format, m.interpretation)))
            << m.bands << " bands, format " << m.format << ", interpretation " << m.interpretation;
    }
    // More pixels than it holds whole (nothing is computed to find out).
    EXPECT_FALSE(PngEncoder::encode(
        VImage::black(4096, 4097, VImage::option()->set("bands", 4))
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))));
    // The plain RGB image is accepted, so the refusals of its float and Lab versions come from
    // what was changed in them.
    EXPECT_TRUE(PngEncoder::encode(rgb));
}

TEST(PngEncoder, SaysSoWhenThePixelsCannotBeComputed)
{
    Imaging::initialize();
    void *data = nullptr;
    size_t length = 0;
    // Noise hardly compresses, so half of the file still holds the whole header and breaks off
    // inside the pixel data.
    VImage::gaussnoise(256, 256).cast(VIPS_FORMAT_UCHAR).write_to_buffer(".png", &data, &length);
    const QByteArray whole(static_cast<const char *>(data), qsizetype(length));
    g_free(data);
    const QByteArray truncated = whole.left(whole.size() / 2);
    // Opening reads only the header and succeeds. The missing data is met when encode asks for the
    // pixels, and fail_on makes that an error instead of blank rows. The truncated bytes must
    // outlive this image, which reads from them.
    const VImage image =
        VImage::new_from_buffer(truncated.constData(), size_t(truncated.size()), "",
                                VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    // A failed read has to throw, since an empty result already means that the image belongs to
    // another saver.
    EXPECT_THROW(PngEncoder::encode(image), vips::VError);
    // libvips gathers messages in one buffer for the whole process, so this failure's text would
    // otherwise turn up in a later test's error.
    vips_error_clear();
}
