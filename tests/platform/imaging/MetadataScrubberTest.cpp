/*
 * Checks that MetadataScrubber::withoutExif takes the EXIF block out of JPEG, PNG and WebP bytes
 * and still leaves a file that reads as an image, and that it hands back unchanged whatever it
 * cannot parse. encodedWithExif makes the input, and expectExifRemovedFromAValidFile puts it
 * through the three types, once from a generated picture and once from a corpus photo.
 */
#include "platform/imaging/MetadataScrubber.h"

#include "support/Fixtures.h"
#include "support/SampleImages.h"

#include <vips/vips8>

#include <gtest/gtest.h>

namespace {

// An encoded file that carries a camera's EXIF block (orientation 6), from `source` or,
// without one, from a picture made here.
QByteArray encodedWithExif(const char *saver, const QString &source = {})
{
    vips::VImage image;
    if (source.isEmpty()) {
        vips::VImage photo = Fixtures::storedWithOrientation(Fixtures::picture(48, 32), 6);
        photo.set("exif-ifd0-Make", "Camera Maker");
        photo.set("exif-ifd0-Model", "Camera 1");
        // libvips makes an EXIF block when it writes a JPEG; read back, the block goes
        // with the pixels into every other type.
        VipsBlob *jpeg = nullptr;
        photo.jpegsave_buffer(vips::VImage::option()->set("buffer", &jpeg));
        size_t length = 0;
        const void *data = vips_blob_get(jpeg, &length);
        // new_from_buffer neither copies the bytes nor decodes them yet, so the pixels must be in
        // memory before the blob is released on the next line.
        image = vips::VImage::new_from_buffer(data, length, "").copy_memory();
        vips_area_unref(VIPS_AREA(jpeg));
    } else {
        // Opening a file does not apply its orientation, and resizing carries the metadata along,
        // so the tag and the block reach the saver.
        image = vips::VImage::new_from_file(source.toUtf8().constData()).resize(32.0 / 450);
    }
    VipsBlob *blob = nullptr;
    // Calling the saver by its operation name lets one helper write all three types. The blob it
    // returns belongs to the caller, so it is copied and then released.
    vips::VImage::call(saver, vips::VImage::option()->set("in", image)->set("buffer", &blob));
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

void expectExifRemovedFromAValidFile(const QString &source)
{
    const std::pair<const char *, QString> cases[] = {
        {"jpegsave_buffer", QStringLiteral("image/jpeg")},
        {"pngsave_buffer", QStringLiteral("image/png")},
        {"webpsave_buffer", QStringLiteral("image/webp")},
    };
    for (const auto &[saver, type] : cases) {
        SCOPED_TRACE(type.toStdString());
        const QByteArray before = encodedWithExif(saver, source);
        // Without these two checks, an input that never had EXIF would pass everything below.
        ASSERT_TRUE(Fixtures::imageInfo(before)->hasExif) << "fixture must carry EXIF";
        ASSERT_EQ(Fixtures::imageInfo(before)->orientation, 6) << "fixture must be turned";

        const QByteArray after = MetadataScrubber::withoutExif(before, type);
        const auto info = Fixtures::imageInfo(after);
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->hasExif);
        // The orientation lived in the block, so it falls back to 1. The equal width shows that
        // the pixels were not turned to make up for it.
        EXPECT_EQ(info->orientation, 1);
        EXPECT_EQ(info->width, Fixtures::imageInfo(before)->width);
        EXPECT_LT(after.size(), before.size());
    }
}

} // namespace

TEST(MetadataScrubber, RemovesTheExifBlockAndKeepsAValidFile)
{
    expectExifRemovedFromAValidFile({});
}

TEST(MetadataScrubberOnCorpus, RemovesTheExifBlockAndKeepsAValidFile)
{
    SKIP_WITHOUT_CORPUS(QStringLiteral("orientation/Landscape_6.jpg"));
    expectExifRemovedFromAValidFile(
        Fixtures::corpus(QStringLiteral("orientation/Landscape_6.jpg")));
}

TEST(MetadataScrubber, LeavesBytesItCannotParseAlone)
{
    const QByteArray jpeg = encodedWithExif("jpegsave_buffer");
    // The PNG case gives its length because a plain C string would end at the first zero byte. Its
    // chunk claims 0xffff bytes, and the WebP one 0x7fffffff, the largest signed 32-bit size.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArrayLiteral("plain text"),
        jpeg.left(5),                                    // a segment length that runs past the end
        QByteArray("\x89PNG\r\n\x1a\n\0\0\xff\xff", 12), // a chunk longer than the file
        QByteArrayLiteral("RIFF\x04\0\0\0WEBPEXIF\xff\xff\xff\x7f"),
    };
    for (const QByteArray &bytes : cases) {
        // Each input is tried as each type, so content that does not match the stated type is
        // covered too.
        EXPECT_EQ(MetadataScrubber::withoutExif(bytes, QStringLiteral("image/jpeg")), bytes);
        EXPECT_EQ(MetadataScrubber::withoutExif(bytes, QStringLiteral("image/png")), bytes);
        EXPECT_EQ(MetadataScrubber::withoutExif(bytes, QStringLiteral("image/webp")), bytes);
    }
    // Types it does not know pass through.
    EXPECT_EQ(MetadataScrubber::withoutExif(jpeg, QStringLiteral("image/tiff")), jpeg);
}
