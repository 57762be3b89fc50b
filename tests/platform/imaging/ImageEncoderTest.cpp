#include "platform/imaging/ImageEncoder.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/RasterSource.h"

#include "support/Fixtures.h"
#include "support/SampleImages.h"
#include "support/WithoutAv1Encoder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool hasField(const QByteArray &encoded, const char *field)
{
    vips::VImage image =
        vips::VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), "");
    return vips_image_get_typeof(image.get_image(), field) != 0;
}

QString exifText(const QByteArray &encoded, const char *field)
{
    vips::VImage image =
        vips::VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), "");
    const char *value = nullptr;
    if (!vips_image_get_typeof(image.get_image(), field) ||
        vips_image_get_string(image.get_image(), field, &value))
        return {};
    return QString::fromUtf8(value);
}

// The mean of each colour band as shown: turned into sRGB by the image's own profile, or
// taken as sRGB when it has none, as viewers do.
std::vector<double> shownColours(vips::VImage image)
{
    if (image.get_typeof(VIPS_META_ICC_NAME))
        image = image.icc_transform(
            "srgb",
            vips::VImage::option()->set("embedded", true)->set("intent", VIPS_INTENT_RELATIVE));
    // Decoded once: libvips 8.14 cannot read a JPEG 2000 file a second time.
    image = image.copy_memory();
    std::vector<double> means;
    for (int band = 0; band < 3; ++band)
        means.push_back(image[band].avg());
    return means;
}

std::vector<double> shownColours(const QByteArray &encoded)
{
    return shownColours(
        vips::VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), ""));
}

// A landscape picture with fine detail.
Bitmap photo(int longestSide)
{
    return makeBitmap(Fixtures::picture(longestSide, longestSide * 2 / 3));
}

// A photo as editing programs save it: a wide-gamut profile, EXIF (with the program's
// Software tag), XMP and IPTC. With `d65Header` libpng refuses its profile.
QString writeEditedPhoto(const QString &path, bool d65Header)
{
    vips::VImage image = Fixtures::inDisplayP3(Fixtures::picture(400, 300), d65Header);
    image.set("exif-ifd0-Software", "Photo Editor 1.0");
    const QByteArray xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
        " dc:format='image/jpeg'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    vips_image_set_blob_copy(image.get_image(), VIPS_META_XMP_NAME, xmp.constData(),
                             size_t(xmp.size()));
    // Photoshop's resource block holding one IPTC record, the caption.
    const QByteArray record = QByteArray("\x1c\x02\x78\x00\x05", 5) + "Birds";
    const QByteArray iptc = QByteArray("Photoshop 3.0\0"
                                       "8BIM\x04\x04\0\0\0\0\0",
                                       24) +
                            char(record.size()) + record + QByteArray(record.size() % 2, '\0');
    vips_image_set_blob_copy(image.get_image(), VIPS_META_IPTC_NAME, iptc.constData(),
                             size_t(iptc.size()));
    EXPECT_TRUE(Fixtures::save(image, path));
    return path;
}

void expectProfileKeptAndOtherMetadataDropped(const QString &edited, const QString &keepable)
{
    const Bitmap bitmap = RasterSource::open(edited).thumbnail(256);
    ASSERT_TRUE(bitmap.data().image.get_typeof(VIPS_META_XMP_NAME)) << "fixture must carry XMP";
    ASSERT_TRUE(bitmap.data().image.get_typeof(VIPS_META_IPTC_NAME)) << "fixture must carry IPTC";
    ASSERT_FALSE(exifText(Fixtures::readFile(edited), "exif-ifd0-Software").isEmpty())
        << "fixture must carry EXIF";
    const Bitmap withProfile = RasterSource::open(keepable).thumbnail(256);

    for (const QString &type :
         {QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/webp"),
          QStringLiteral("image/tiff"), QStringLiteral("image/heic"), QStringLiteral("image/avif"),
          QStringLiteral("image/jxl")}) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_TRUE(hasField(ImageEncoder::encode(withProfile, type, 0.85), VIPS_META_ICC_NAME));
        const QByteArray encoded = ImageEncoder::encode(bitmap, type, 0.85);
        EXPECT_FALSE(hasField(encoded, VIPS_META_XMP_NAME));
        EXPECT_FALSE(hasField(encoded, VIPS_META_IPTC_NAME));
        EXPECT_TRUE(exifText(encoded, "exif-ifd0-Software").isEmpty());
        if (type != QLatin1String("image/heic")) { // libheif's writer adds a bare EXIF block
            EXPECT_FALSE(hasField(encoded, VIPS_META_EXIF_NAME));
        }
    }
}

void expectColoursLookTheSame(const QString &path)
{
    const std::vector<double> original =
        shownColours(vips::VImage::new_from_file(path.toUtf8().constData()));
    const Bitmap bitmap = RasterSource::open(path).thumbnail(64);
    for (const QString &type : Imaging::writableTypeIdentifiers()) {
        SCOPED_TRACE(path.toStdString() + " as " + type.toStdString());
        const std::vector<double> shown = shownColours(ImageEncoder::encode(bitmap, type, 0.85));
        ASSERT_EQ(shown.size(), 3U);
        for (int band = 0; band < 3; ++band)
            EXPECT_NEAR(shown[band], original[band], 2.0) << "band " << band;
    }
}

void expectNoCmykProfileOnSrgbPixels(const QString &path)
{
    const Bitmap bitmap = RasterSource::open(path).thumbnail(64);
    for (const QString &type : {QStringLiteral("image/jpeg"), QStringLiteral("image/png")}) {
        SCOPED_TRACE(path.toStdString() + " as " + type.toStdString());
        EXPECT_FALSE(hasField(ImageEncoder::encode(bitmap, type, 0.85), VIPS_META_ICC_NAME));
    }
}

} // namespace

TEST(ImageEncoder, KeepsTheColourProfileAndDropsAllOtherMetadata)
{
    // libpng refuses the edited photo's profile; the second one every format can carry.
    QTemporaryDir dir;
    expectProfileKeptAndOtherMetadataDropped(
        writeEditedPhoto(dir.filePath(QStringLiteral("edited.jpg")), true),
        writeEditedPhoto(dir.filePath(QStringLiteral("p3.jpg")), false));
}

TEST(ImageEncoderOnCorpus, KeepsTheColourProfileAndDropsAllOtherMetadata)
{
    // EXIF (Photoshop's Software tag), XMP and IPTC with a P3 profile; an Adobe RGB one.
    SKIP_WITHOUT_CORPUS(QStringLiteral("jpeg/P3-sRGB-blue.jpg"),
                        QStringLiteral("jpeg/sample-a98-icc.jpg"));
    expectProfileKeptAndOtherMetadataDropped(
        Fixtures::corpus(QStringLiteral("jpeg/P3-sRGB-blue.jpg")),
        Fixtures::corpus(QStringLiteral("jpeg/sample-a98-icc.jpg")));
}

// Where a file type or its library cannot carry the source's profile (libpng refuses a
// P3 profile whose header gives another illuminant than D50; GIF has none), the pixels
// are turned into sRGB instead: either way the colours look as they did.
TEST(ImageEncoder, WideGamutColoursLookTheSameInEveryFormat)
{
    QTemporaryDir dir;
    for (const bool d65Header : {true, false}) {
        const QString path = writeEditedPhoto(
            dir.filePath(d65Header ? QStringLiteral("d65.jpg") : QStringLiteral("p3.jpg")),
            d65Header);
        // Shown as sRGB, the same numbers would look different: the check can tell.
        vips::VImage untagged = vips::VImage::new_from_file(path.toUtf8().constData()).copy();
        untagged.remove(VIPS_META_ICC_NAME);
        const std::vector<double> asSrgb = shownColours(untagged);
        const std::vector<double> shown =
            shownColours(vips::VImage::new_from_file(path.toUtf8().constData()));
        EXPECT_GT(std::abs(asSrgb[0] - shown[0]) + std::abs(asSrgb[1] - shown[1]) +
                      std::abs(asSrgb[2] - shown[2]),
                  6.0);
        expectColoursLookTheSame(path);
    }
}

TEST(ImageEncoderOnCorpus, WideGamutColoursLookTheSameInEveryFormat)
{
    SKIP_WITHOUT_CORPUS(QStringLiteral("jpeg/P3-sRGB-blue.jpg"),
                        QStringLiteral("jpeg/sample-a98-icc.jpg"));
    for (const char *source : {"jpeg/P3-sRGB-blue.jpg", "jpeg/sample-a98-icc.jpg"})
        expectColoursLookTheSame(Fixtures::corpus(QLatin1String(source)));
}

// The decoder turns CMYK into sRGB, large prints after scaling them and small ones before;
// the source's CMYK profile must not travel on: no file type carries it, and a second
// encode "to save the colours" would only add an sRGB profile the pixels do not need.
TEST(ImageEncoder, ACmykSourcesProfileDoesNotFollowItsSrgbPixels)
{
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("print.jpg"));
    vips::VImage::black(1800, 1200, vips::VImage::option()->set("bands", 3))
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .icc_transform("cmyk", vips::VImage::option()->set("input_profile", "srgb"))
        .jpegsave(large.toUtf8().constData());
    const QString small = dir.filePath(QStringLiteral("untagged.jpg"));
    ASSERT_TRUE(Fixtures::save(Fixtures::inCmyk(Fixtures::picture(300, 200), false), small));
    for (const QString &path : {small, large})
        expectNoCmykProfileOnSrgbPixels(path);
}

TEST(ImageEncoderOnCorpus, ACmykSourcesProfileDoesNotFollowItsSrgbPixels)
{
    SKIP_WITHOUT_CORPUS(QStringLiteral("jpeg/pil_sample_cmyk.jpg"));
    expectNoCmykProfileOnSrgbPixels(Fixtures::corpus(QStringLiteral("jpeg/pil_sample_cmyk.jpg")));
}

// The colour space an attached profile is for, from its header ("GRAY", "RGB "); empty
// without a profile.
QByteArray profileSpace(const QByteArray &encoded)
{
    const vips::VImage image =
        vips::VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), "");
    const void *data = nullptr;
    size_t length = 0;
    if (!image.get_typeof(VIPS_META_ICC_NAME) ||
        vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &data, &length) || length < 20)
        return {};
    return QByteArray(static_cast<const char *>(data) + 16, 4);
}

// Formats that store grey as RGB (WebP, HEIC, AVIF) cannot keep a grey profile: it does not
// describe RGB pixels, and colour-managed viewers refuse it. Those pixels are turned into
// sRGB; the formats that store grey keep it with its profile.
TEST(ImageEncoder, AGreyProfileStaysOnlyWithGreyPixels)
{
    for (const int bands : {1, 2}) {
        // Gamma 1.0 shows far lighter than the same numbers taken as sRGB. The alpha is
        // opaque, so that flattening it (JPEG, GIF) changes nothing.
        vips::VImage pixels = Fixtures::picture(96, 64, 1);
        if (bands == 2)
            pixels = pixels.bandjoin_const({255});
        const vips::VImage grey = Fixtures::withGreyProfile(pixels, 1.0);
        const std::vector<double> expected = shownColours(grey);
        for (const QString &type : Imaging::writableTypeIdentifiers()) {
            SCOPED_TRACE(type.toStdString() + " from " + std::to_string(bands) + " bands");
            const QByteArray encoded = ImageEncoder::encode(makeBitmap(grey), type, 0.9);
            const auto info = Fixtures::imageInfo(encoded);
            ASSERT_TRUE(info);
            const int colourBands = info->bands - (bands == 2 && info->bands % 2 == 0 ? 1 : 0);
            const QByteArray space = profileSpace(encoded);
            if (!space.isEmpty()) {
                EXPECT_EQ(space, colourBands == 1 ? QByteArray("GRAY") : QByteArray("RGB "));
            }
            const std::vector<double> shown = shownColours(encoded);
            for (int band = 0; band < 3; ++band)
                EXPECT_NEAR(shown[size_t(band)], expected[size_t(band)], 2.0) << "band " << band;
        }
    }
}

TEST(ImageEncoderOnCorpus, AGreyProfileStaysOnlyWithGreyPixels)
{
    SKIP_WITHOUT_CORPUS(QStringLiteral("jpeg/concert-gray-icc.jpg"));
    const Bitmap bitmap =
        RasterSource::open(Fixtures::corpus(QStringLiteral("jpeg/concert-gray-icc.jpg")))
            .thumbnail(128);
    for (const QString &type : Imaging::writableTypeIdentifiers()) {
        SCOPED_TRACE(type.toStdString());
        const QByteArray encoded = ImageEncoder::encode(bitmap, type, 0.9);
        const QByteArray space = profileSpace(encoded);
        if (!space.isEmpty()) {
            EXPECT_EQ(space, Fixtures::imageInfo(encoded)->bands == 1 ? QByteArray("GRAY")
                                                                      : QByteArray("RGB "));
        }
    }
}

TEST(ImageEncoder, FlattensTransparencyOntoWhiteForJpeg)
{
    // Fully transparent black pixels: white in a JPEG, still transparent in a PNG.
    const Bitmap transparent = makeBitmap(
        vips::VImage::black(8, 8, vips::VImage::option()->set("bands", 4))
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));

    const auto jpeg =
        Fixtures::imageInfo(ImageEncoder::encode(transparent, QStringLiteral("image/jpeg"), 0.9));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->bands, 3);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flat.jpeg"));
    ASSERT_TRUE(Fixtures::writeFile(
        path, ImageEncoder::encode(transparent, QStringLiteral("image/jpeg"), 0.9)));
    for (double mean : Fixtures::bandMeans(path))
        EXPECT_GT(mean, 250.0);

    EXPECT_EQ(
        Fixtures::imageInfo(ImageEncoder::encode(transparent, QStringLiteral("image/png"), 0.9))
            ->bands,
        4);
}

TEST(ImageEncoder, QualityChangesLossyOutput)
{
    const struct
    {
        const char *type;
        int longestSide;
        double high;
    } cases[] = {{"image/jpeg", 640, 1.0},
                 {"image/heic", 320, 0.95},
                 {"image/webp", 640, 1.0},
                 {"image/avif", 320, 0.95},
                 {"image/jxl", 640, 1.0}};
    for (const auto &c : cases) {
        const Bitmap bitmap = photo(c.longestSide);
        const QByteArray low = ImageEncoder::encode(bitmap, QLatin1String(c.type), 0.3);
        const QByteArray high = ImageEncoder::encode(bitmap, QLatin1String(c.type), c.high);
        EXPECT_LT(low.size() * 2, high.size()) << c.type;
    }
}

// Every lossy format but JPEG keeps transparency, and adds none where there was none;
// each file is read back by libvips' own loader for the format.
TEST(ImageEncoder, LossyFormatsKeepAlpha)
{
    const Bitmap transparent = makeBitmap(
        vips::VImage::black(16, 16, vips::VImage::option()->set("bands", 4))
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
    const std::pair<const char *, const char *> cases[] = {
        {"image/heic", "heifload_buffer"},
        {"image/webp", "webpload_buffer"},
        {"image/avif", "heifload_buffer"},
        {"image/jxl", "jxlload_buffer"},
    };
    for (const auto &[type, loader] : cases) {
        SCOPED_TRACE(type);
        const auto opaque =
            Fixtures::imageInfo(ImageEncoder::encode(photo(320), QLatin1String(type), 0.85));
        ASSERT_TRUE(opaque);
        EXPECT_EQ(opaque->loader, QLatin1String(loader));
        EXPECT_EQ(QSize(opaque->width, opaque->height), QSize(320, 213));
        EXPECT_EQ(opaque->bands, 3);
        const auto clear =
            Fixtures::imageInfo(ImageEncoder::encode(transparent, QLatin1String(type), 0.85));
        ASSERT_TRUE(clear);
        EXPECT_EQ(clear->bands, 4);
    }
}

TEST(ImageEncoder, AvifWithoutAnAv1EncoderFailsWithTheReason)
{
    {
        const WithoutAv1Encoder noAv1;
        std::optional<QString> message;
        try {
            ImageEncoder::encode(photo(64), QStringLiteral("image/avif"), 0.85);
        } catch (const ImagingError &error) {
            message = error.message();
        }
        EXPECT_EQ(message, u"AVIF cannot be written here: libheif has no AV1 encoder");
        EXPECT_TRUE(Fixtures::imageInfo(
            ImageEncoder::encode(photo(64), QStringLiteral("image/heic"), 0.85)));
    }
    EXPECT_TRUE(
        Fixtures::imageInfo(ImageEncoder::encode(photo(64), QStringLiteral("image/avif"), 0.85)));
}

TEST(ImageEncoder, RefusesTypesWithoutAnEncoder)
{
    const Bitmap bitmap = makeBitmap(vips::VImage::black(4, 4));
    EXPECT_THROW(ImageEncoder::encode(bitmap, QStringLiteral("image/x-ms-bmp"), 0.5), ImagingError);
    EXPECT_THROW(ImageEncoder::encode(bitmap, QStringLiteral("text/plain"), 0.5), ImagingError);
}

TEST(Imaging, WritesTheFixedOutputFormats)
{
    const QStringList &writable = Imaging::writableTypeIdentifiers();
    for (const char *type : {"image/jpeg", "image/png", "image/heic", "image/tiff", "image/webp",
                             "image/avif", "image/jxl"})
        EXPECT_TRUE(writable.contains(QLatin1String(type))) << type;
    EXPECT_FALSE(writable.contains(QLatin1String("image/svg+xml")));
}
