// Drawings come out of the helper process as libvips' own SVG loader would draw them at
// the same scale: same place, same size, same colours.
#include "platform/imaging/VectorSource.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/Imaging.h"

#include "support/Fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using vips::VImage;

namespace {

// libvips' drawing of the document at scale, cut or padded to size.
VImage reference(const QString &path, double scale, QSize size)
{
    const QByteArray document = Fixtures::readFile(path);
    VImage image =
        VImage::svgload_buffer(vips_blob_copy(document.constData(), size_t(document.size())),
                               VImage::option()->set("scale", scale)->set("dpi", 72.0));
    image = image.crop(0, 0, std::min(image.width(), size.width()),
                       std::min(image.height(), size.height()));
    return image.embed(0, 0, size.width(), size.height());
}

// The largest difference of premultiplied values, so that the colour of nearly clear
// pixels, which rounding moves a lot, weighs as little as it shows.
double largestDifference(const VImage &a, const VImage &b)
{
    return (a.premultiply() - b.premultiply()).abs().max();
}

} // namespace

// libvips lays a drawing out in its size rounded to whole points, and draws one without
// a size at scale 1 whatever it is asked; elsewhere it is the reference.
TEST(VectorSource, DrawsLikeTheLibvipsLoaderWhereTheSizeIsWhole)
{
    const QString corpus = QStringLiteral(DROPKILN_CORPUS_DIR "/svg/");
    const QString drawings[] = {
        corpus + QStringLiteral("logo.svg"),
        corpus + QStringLiteral("dimensions-in.svg"),
        corpus + QStringLiteral("bug608102-viewbox-only.svg"),
        corpus + QStringLiteral("proportional-viewBox.svg"),
        corpus + QStringLiteral("struct-image-04-t.svg"),
    };
    for (const QString &path : drawings) {
        const VectorSource source = VectorSource::open(path);
        for (const int longest : {16, 300, 1000}) {
            SCOPED_TRACE(path.toStdString() + " at " + std::to_string(longest));
            const VectorDrawing drawing = source.draw(longest);
            const QSizeF document = drawing.documentSize;
            const double scale = longest / std::max(document.width(), document.height());
            const QSize size(std::max(1, int(std::lround(document.width() * scale))),
                             std::max(1, int(std::lround(document.height() * scale))));
            const VImage drawn = drawing.bitmap.data().image;
            ASSERT_EQ(QSize(drawn.width(), drawn.height()), size);
            ASSERT_EQ(drawn.bands(), 4);
            EXPECT_LE(largestDifference(drawn, reference(path, scale, size)), 2.0);
        }
    }
}

TEST(VectorSource, FractionalAndContentSizedDrawingsFillTheirCanvas)
{
    const QString corpus = QStringLiteral(DROPKILN_CORPUS_DIR "/svg/");
    // A lime rectangle of 1.2 x 1.8 points, the whole document: no clear pixel anywhere.
    const VectorSource partial =
        VectorSource::open(corpus + QStringLiteral("bug677-partial-pixel.svg"));
    for (const QSize size : {QSize(12, 18), QSize(853, 1280)}) {
        const VImage drawn = partial.draw(size.height()).bitmap.data().image;
        ASSERT_EQ(QSize(drawn.width(), drawn.height()), size);
        EXPECT_EQ(drawn[3].min(), 255.0) << size.width();
        EXPECT_EQ(drawn[1].min(), 255.0) << size.width();
    }

    // No size at all: librsvg measures the content, 199.5 points with the frame's stroke,
    // and the green square from 20 to 180 scales with it.
    const VectorSource contentSized = VectorSource::open(corpus + QStringLiteral("no-size.svg"));
    const VectorDrawing drawing = contentSized.draw(300);
    EXPECT_NEAR(drawing.documentSize.width(), 199.5, 0.01);
    const VImage drawn = drawing.bitmap.data().image;
    ASSERT_EQ(QSize(drawn.width(), drawn.height()), QSize(300, 300));
    const auto pixel = [&](int x, int y) { return drawn.getpoint(x, y); };
    EXPECT_EQ(pixel(150, 150), (std::vector<double>{0, 128, 0, 255}));
    EXPECT_EQ(pixel(265, 265), (std::vector<double>{0, 128, 0, 255}));
    EXPECT_EQ(pixel(276, 150)[3], 0.0);
    EXPECT_EQ(pixel(150, 24)[3], 0.0);
}
