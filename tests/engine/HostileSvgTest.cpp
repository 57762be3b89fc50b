// SVG documents made to exhaust librsvg or to make it read something else: each is
// refused as unreadable quickly, or converts without anything outside the document
// being read or fetched.
#include "engine/ImageConverter.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/VectorSource.h"

#include "support/Fixtures.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const QString svgOpen = QStringLiteral(
    R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
    R"(xmlns:xi="http://www.w3.org/2001/XInclude" width="100" height="100">)");

QString repeated(const QString &text, int times)
{
    return text.repeated(times);
}

QByteArray document(const QString &body)
{
    return (svgOpen + body + QStringLiteral("</svg>")).toUtf8();
}

// A gzip member holding `data`, compressed by zlib; its checksum is never reached.
QByteArray gzipOf(const QByteArray &data)
{
    const QByteArray zlib = qCompress(data, 9).mid(4); // without Qt's length prefix
    const QByteArray deflate = zlib.mid(2, zlib.size() - 6);
    return QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + deflate + QByteArray(8, '\0');
}

std::optional<ImageResizerError::Kind> failureOf(const QString &path)
{
    ConversionOptions options;
    options.maxPixelSize = 256;
    options.format = OutputFormat::png;
    try {
        ImageConverter::resizeImage(QUrl::fromLocalFile(path), options);
        return std::nullopt;
    } catch (const ImageResizerError &error) {
        return error.kind;
    }
}

} // namespace

TEST(HostileSvg, DocumentsThatWouldExhaustLibrsvgAreUnreadable)
{
    QTemporaryDir dir;
    QString entities = QStringLiteral(R"(<!ENTITY a0 "lollollollollol">)");
    for (int i = 1; i < 10; ++i)
        entities += QStringLiteral(R"(<!ENTITY a%1 "%2">)")
                        .arg(QString::number(i), repeated(QStringLiteral("&a%1;").arg(i - 1), 10));
    const std::pair<const char *, QByteArray> cases[] = {
        // Sizes libvips cannot scale to 256 pixels: it would draw at scale 1 instead.
        {"huge.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="1e9" height="1e9">)"
                     R"(<rect width="1e9" height="5e8"/></svg>)"},
        {"tiny.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="1e-9" height="1e-9">)"
                     R"(<rect width="1" height="1"/></svg>)"},
        {"nested.svg", document(repeated(QStringLiteral("<g>"), 5000) +
                                QStringLiteral("<rect width='5' height='5'/>") +
                                repeated(QStringLiteral("</g>"), 5000))},
        {"entities.svg", "<?xml version=\"1.0\"?><!DOCTYPE svg [" + entities.toUtf8() + "]>" +
                             document(QStringLiteral("<text y='20'>&a9;</text>"))},
        // One strip of this would take librsvg longer than anyone waits.
        {"turbulence.svg",
         document(QStringLiteral("<filter id='f'><feTurbulence baseFrequency='0.05' "
                                 "numOctaves='1000000000'/></filter>"
                                 "<rect width='100' height='100' filter='url(#f)'/>"))},
        // librsvg takes about 2 GB for its limit of a million elements.
        {"elements.svg",
         document(repeated(QStringLiteral("<rect width='1' height='1'/>"), 250000))},
        // 80 MB of markup in 80 KB: inflated past the document size limit.
        {"inflates.svgz",
         gzipOf(document(QStringLiteral("<!--") + QString(80 * 1024 * 1024, QLatin1Char(' ')) +
                         QStringLiteral("-->")))},
    };
    for (const auto &[name, bytes] : cases) {
        const QString path = dir.filePath(QLatin1String(name));
        ASSERT_TRUE(Fixtures::writeFile(path, bytes));
#if defined(__SANITIZE_ADDRESS__)
        // libxml2 2.9.14 leaks the values of the entities it declared when it stops
        // expanding them; that is the library's, and small.
        std::optional<__lsan::ScopedDisabler> libxml2Leaks;
        if (qstrcmp(name, "entities.svg") == 0)
            libxml2Leaks.emplace();
#endif
        EXPECT_EQ(failureOf(path), ImageResizerError::Kind::unreadable) << name;
    }
}

TEST(HostileSvg, NothingOutsideTheDocumentIsReadOrFetched)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString web = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(Fixtures::writeImage(secret, 10, 10));
    const QString secretUrl = QUrl::fromLocalFile(secret).toString();
    const QString text = dir.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(Fixtures::writeFile(text, "secret"));

    // Every way an SVG can point elsewhere: images, use, filters, style sheets, XInclude.
    const QString body =
        QStringLiteral(
            "<style>@import url(%1/style.css); rect { fill: url(%1/paint.svg#p) }</style>"
            "<image width='100' height='100' xlink:href='%1/image.png'/>"
            "<image width='100' height='100' href='%2'/>"
            "<use xlink:href='%1/other.svg#shape'/>"
            "<use xlink:href='%2#shape'/>"
            "<filter id='f'><feImage xlink:href='%1/filter.png'/></filter>"
            "<rect width='100' height='100' filter='url(#f)' fill-opacity='0'/>"
            "<text y='50'><xi:include href='%3' parse='text'/></text>"
            "<text y='90'><xi:include href='%1/text.txt' parse='text'/></text>")
            .arg(web, secretUrl, QUrl::fromLocalFile(text).toString());
    const QString path = dir.filePath(QStringLiteral("refers.svg"));
    ASSERT_TRUE(Fixtures::writeFile(path, document(body)));

    ConversionOptions options;
    options.maxPixelSize = 100;
    options.format = OutputFormat::png;
    try {
        const ResizedImage image = ImageConverter::resizeImage(QUrl::fromLocalFile(path), options);
        const QString written = dir.filePath(QStringLiteral("out.png"));
        ASSERT_TRUE(Fixtures::writeFile(written, image.data));
        // Nothing was drawn: every reference was left out.
        EXPECT_EQ(Fixtures::bandMeans(written).value(3, -1), 0.0);
    } catch (const ImageResizerError &) {
        // Refusing the document reads nothing either.
    }
    // A connection attempt would be waiting in the listen queue by now.
    EXPECT_FALSE(server.waitForNewConnection(0));
    EXPECT_FALSE(server.hasPendingConnections());
}

TEST(HostileSvg, DrawingEndsWhenItRunsOutOfTimeOrMemory)
{
    QTemporaryDir dir;
    // Forty blurred squares: minutes of CPU time at 4096 pixels, little memory.
    QString blurs;
    for (int i = 1; i <= 40; ++i)
        blurs += QStringLiteral("<filter id='f%1'><feGaussianBlur stdDeviation='%1'/></filter>"
                                "<rect width='100' height='100' fill='red' filter='url(#f%1)'/>")
                     .arg(i);
    const QString slowPath = dir.filePath(QStringLiteral("slow.svg"));
    ASSERT_TRUE(Fixtures::writeFile(slowPath, document(blurs)));
    const VectorSource slow = VectorSource::open(slowPath);

    EXPECT_EQ(slow.draw(16).bitmap.size(), QSize(16, 16));
    const auto started = std::chrono::steady_clock::now();
    try {
        slow.draw(4096, DrawingLimits{std::chrono::seconds(1)});
        ADD_FAILURE() << "drawing did not stop";
    } catch (const ImagingError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("SVG drawing took too long"));
    }
    // The limit is CPU time; waiting for a core may add a few seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#else
    // Nested blurs over three times the picture's width: each level keeps a surface of
    // 576 MB at 4096 pixels.
    QString nested = QStringLiteral("<rect width='100' height='100' fill='red'/>");
    for (int i = 0; i < 10; ++i)
        nested = QStringLiteral("<g filter='url(#wide)'>%1</g>").arg(nested);
    const QString greedyPath = dir.filePath(QStringLiteral("greedy.svg"));
    ASSERT_TRUE(Fixtures::writeFile(
        greedyPath, document(QStringLiteral("<filter id='wide' x='-1' y='-1' width='3' "
                                            "height='3'><feGaussianBlur stdDeviation='30'/>"
                                            "</filter>") +
                             nested)));
    const VectorSource greedy = VectorSource::open(greedyPath);
    EXPECT_EQ(greedy.draw(64).bitmap.size(), QSize(64, 64));
    EXPECT_THROW(greedy.draw(4096), ImagingError);
#endif
}

// Documents whose parsing, styling or measuring alone takes librsvg minutes: all of that
// happens under the drawing's limits too.
TEST(HostileSvg, MeasuringEndsWhenItRunsOutOfTime)
{
    QTemporaryDir dir;
    // 30 KB of one text and no size at all: librsvg lays the text out to measure it.
    QString words;
    for (int i = 0; words.size() < 30000; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    const QByteArray longText = "<svg xmlns=\"http://www.w3.org/2000/svg\"><text y=\"20\">" +
                                words.toUtf8() + "</text></svg>";
    // 24,000 rules over 24,000 elements: every rule is tried on every element.
    QString rules;
    QString elements;
    for (int i = 0; i < 24000; ++i) {
        rules += QStringLiteral(".c%1 rect.d%1 { fill: #%2 }\n")
                     .arg(i)
                     .arg(i % 0xfff, 3, 16, QLatin1Char('0'));
        elements += QStringLiteral("<rect class='c%1' width='1' height='1'/>").arg(i);
    }
    const QByteArray manyRules =
        document(QStringLiteral("<style>") + rules + QStringLiteral("</style>") + elements);
    const std::pair<const char *, QByteArray> cases[] = {
        {"long-text.svg", longText},
        {"many-rules.svg", manyRules},
    };
    for (const auto &[name, bytes] : cases) {
        const QString path = dir.filePath(QLatin1String(name));
        ASSERT_TRUE(Fixtures::writeFile(path, bytes));
        const VectorSource source = VectorSource::open(path);
        try {
            source.draw(64, DrawingLimits{std::chrono::seconds(1)});
            ADD_FAILURE() << name << ": measuring did not stop";
        } catch (const ImagingError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("SVG drawing took too long")) << name;
        }
    }
}
