// Drawings come out of the helper process as libvips' own SVG loader would draw them at
// the same scale: same place, same size, same colours.
#include "platform/imaging/VectorSource.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/Imaging.h"

#include "support/Fixtures.h"
#include "support/SampleImages.h"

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

// Drawings of each kind of size: whole points, inches, a view box alone, a view box larger
// than the size, embedded raster pictures, gradients and strokes.
QStringList writeDrawings(const QTemporaryDir &dir)
{
    VipsBlob *png = nullptr;
    Fixtures::picture(24, 16, 4).pngsave_buffer(VImage::option()->set("buffer", &png));
    size_t length = 0;
    const void *bytes = vips_blob_get(png, &length);
    const QByteArray embedded =
        QByteArray(static_cast<const char *>(bytes), qsizetype(length)).toBase64();
    vips_area_unref(VIPS_AREA(png));

    const QByteArray open = "<svg xmlns='http://www.w3.org/2000/svg' "
                            "xmlns:xlink='http://www.w3.org/1999/xlink' ";
    const QByteArray art =
        "<defs><linearGradient id='g' x1='0' x2='1'><stop offset='0' stop-color='#c33'/>"
        "<stop offset='1' stop-color='#36c' stop-opacity='0.5'/></linearGradient></defs>"
        "<rect x='5%' y='10%' width='60%' height='50%' rx='4' fill='url(#g)'/>"
        "<circle cx='70%' cy='60%' r='25%' fill='none' stroke='#282' stroke-width='3'/>"
        "<path d='M2 2 L30 40 Q50 5 90 30' stroke='black' fill='none'/>";
    const std::pair<const char *, QByteArray> documents[] = {
        {"logo.svg", open + "width='736' height='552' viewBox='0 0 736 552'>" +
                         "<g transform='scale(7)'>" + art + "</g></svg>"},
        {"inches.svg", open + "width='1in' height='1in' viewBox='0 0 100 100'>" + art + "</svg>"},
        {"view-box-only.svg", open + "viewBox='0 0 16 16'>" + art + "</svg>"},
        {"larger-view-box.svg",
         open + "width='200' height='100' viewBox='0 0 400 200'>" + art + "</svg>"},
        {"embedded.svg", open + "width='480' height='360'>" + art +
                             "<image x='200' y='100' width='240' height='160' "
                             "xlink:href='data:image/png;base64," +
                             embedded + "'/></svg>"},
    };
    QStringList paths;
    for (const auto &[name, document] : documents) {
        paths.append(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(Fixtures::writeFile(paths.last(), document));
    }
    return paths;
}

void expectDrawnLikeLibvips(const QStringList &drawings)
{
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

// A lime rectangle of 1.2 x 1.8 points, the whole document: no clear pixel anywhere.
void expectPartialPixelsFilled(const QString &path)
{
    const VectorSource partial = VectorSource::open(path);
    for (const QSize size : {QSize(12, 18), QSize(853, 1280)}) {
        const VImage drawn = partial.draw(size.height()).bitmap.data().image;
        ASSERT_EQ(QSize(drawn.width(), drawn.height()), size);
        EXPECT_EQ(drawn[3].min(), 255.0) << size.width();
        EXPECT_EQ(drawn[1].min(), 255.0) << size.width();
    }
}

// No size at all: librsvg measures the content, 199.5 points with the frame's stroke,
// and the green square from 20 to 180 scales with it.
void expectContentMeasured(const QString &path)
{
    const VectorSource contentSized = VectorSource::open(path);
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

} // namespace

// libvips lays a drawing out in its size rounded to whole points, and draws one without
// a size at scale 1 whatever it is asked; elsewhere it is the reference.
TEST(VectorSource, DrawsLikeTheLibvipsLoaderWhereTheSizeIsWhole)
{
    QTemporaryDir dir;
    expectDrawnLikeLibvips(writeDrawings(dir));
}

TEST(VectorSourceOnCorpus, DrawsLikeTheLibvipsLoaderWhereTheSizeIsWhole)
{
    const QStringList files{QStringLiteral("svg/logo.svg"), QStringLiteral("svg/dimensions-in.svg"),
                            QStringLiteral("svg/bug608102-viewbox-only.svg"),
                            QStringLiteral("svg/proportional-viewBox.svg"),
                            QStringLiteral("svg/struct-image-04-t.svg")};
    SKIP_WITHOUT_CORPUS(files);
    QStringList drawings;
    for (const QString &file : files)
        drawings.append(Fixtures::corpus(file));
    expectDrawnLikeLibvips(drawings);
}

TEST(VectorSource, FractionalAndContentSizedDrawingsFillTheirCanvas)
{
    QTemporaryDir dir;
    const QString partial = dir.filePath(QStringLiteral("partial.svg"));
    ASSERT_TRUE(Fixtures::writeFile(
        partial, "<svg xmlns='http://www.w3.org/2000/svg' width='1.2' height='1.8'>"
                 "<rect width='1.2' height='1.8' fill='lime'/></svg>"));
    expectPartialPixelsFilled(partial);

    const QString unsized = dir.filePath(QStringLiteral("unsized.svg"));
    ASSERT_TRUE(Fixtures::writeFile(
        unsized, "<svg xmlns='http://www.w3.org/2000/svg'>"
                 "<rect x='20' y='20' width='160' height='160' fill='green'/>"
                 "<rect x='1' y='1' width='198' height='198' fill='none' stroke='black'/></svg>"));
    expectContentMeasured(unsized);
}

TEST(VectorSourceOnCorpus, FractionalAndContentSizedDrawingsFillTheirCanvas)
{
    SKIP_WITHOUT_CORPUS(QStringLiteral("svg/bug677-partial-pixel.svg"),
                        QStringLiteral("svg/no-size.svg"));
    expectPartialPixelsFilled(Fixtures::corpus(QStringLiteral("svg/bug677-partial-pixel.svg")));
    expectContentMeasured(Fixtures::corpus(QStringLiteral("svg/no-size.svg")));
}
