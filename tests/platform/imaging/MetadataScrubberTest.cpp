#include "platform/imaging/MetadataScrubber.h"

#include "support/Fixtures.h"

#include <vips/vips8>

#include <gtest/gtest.h>

namespace {

// An encoded file that carries the EXIF block of a camera photo (orientation 6).
QByteArray encodedWithExif(const char *suffix)
{
    vips::VImage image =
        vips::VImage::new_from_file(
            Fixtures::corpus(QStringLiteral("orientation/Landscape_6.jpg")).toUtf8().constData())
            .resize(32.0 / 450);
    VipsBlob *blob = nullptr;
    vips::VImage::call(suffix, vips::VImage::option()->set("in", image)->set("buffer", &blob));
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

} // namespace

TEST(MetadataScrubber, RemovesTheExifBlockAndKeepsAValidFile)
{
    const std::pair<const char *, QString> cases[] = {
        {"jpegsave_buffer", QStringLiteral("image/jpeg")},
        {"pngsave_buffer", QStringLiteral("image/png")},
        {"webpsave_buffer", QStringLiteral("image/webp")},
    };
    for (const auto &[saver, type] : cases) {
        SCOPED_TRACE(type.toStdString());
        const QByteArray before = encodedWithExif(saver);
        ASSERT_TRUE(Fixtures::imageInfo(before)->hasExif) << "fixture must carry EXIF";

        const QByteArray after = MetadataScrubber::withoutExif(before, type);
        const auto info = Fixtures::imageInfo(after);
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->hasExif);
        EXPECT_EQ(info->orientation, 1);
        EXPECT_EQ(info->width, Fixtures::imageInfo(before)->width);
        EXPECT_LT(after.size(), before.size());
    }
}

TEST(MetadataScrubber, LeavesBytesItCannotParseAlone)
{
    const QByteArray jpeg = encodedWithExif("jpegsave_buffer");
    const QByteArray cases[] = {
        QByteArray(),
        QByteArrayLiteral("plain text"),
        jpeg.left(5),                                    // a segment length that runs past the end
        QByteArray("\x89PNG\r\n\x1a\n\0\0\xff\xff", 12), // a chunk longer than the file
        QByteArrayLiteral("RIFF\x04\0\0\0WEBPEXIF\xff\xff\xff\x7f"),
    };
    for (const QByteArray &bytes : cases) {
        EXPECT_EQ(MetadataScrubber::withoutExif(bytes, QStringLiteral("image/jpeg")), bytes);
        EXPECT_EQ(MetadataScrubber::withoutExif(bytes, QStringLiteral("image/png")), bytes);
        EXPECT_EQ(MetadataScrubber::withoutExif(bytes, QStringLiteral("image/webp")), bytes);
    }
    // Types it does not know pass through.
    EXPECT_EQ(MetadataScrubber::withoutExif(jpeg, QStringLiteral("image/tiff")), jpeg);
}
