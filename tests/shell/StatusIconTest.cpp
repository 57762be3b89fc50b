#include "shell/StatusIcon.h"
#include "shell/IconContrast.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

struct RuleCase
{
    Phase phase;
    bool popoverOpen;
    bool updatePending;
    StatusIcon expected;
};

TEST(StatusIconTest, APhaseWinsThenTheOpenPopoverThenAWaitingUpdate)
{
    const Phase done = Phase::succeeded(QStringLiteral("Saved 3 images"), QString());
    const Phase failed = Phase::failed(QStringLiteral("Couldn't save the images"));
    const RuleCase cases[] = {
        {Phase::idle(), false, false, StatusIcon::normal},
        {Phase::idle(), false, true, StatusIcon::updateAvailable},
        {Phase::idle(), true, true, StatusIcon::popoverOpen},
        {Phase::processing(2), true, true, StatusIcon::processing},
        {done, true, false, StatusIcon::succeeded},
        {failed, false, true, StatusIcon::failed},
    };
    for (const RuleCase &c : cases)
        EXPECT_EQ(statusIconFor(c.phase, c.popoverOpen, c.updatePending), c.expected)
            << c.phase.message().toStdString() << " popover " << c.popoverOpen;
}

// The name says what the icon shows: the badge, and while a job's phase shows, its words, so
// screen readers hear each result from the icon too.
TEST(StatusIconTest, TheNameSaysTheUpdateBadgeAndTheResultShown)
{
    struct NameCase
    {
        StatusIcon state;
        Phase phase;
        QString name;
    };
    const NameCase cases[] = {
        {StatusIcon::normal, Phase::idle(), QStringLiteral("Dropkiln")},
        {StatusIcon::popoverOpen, Phase::idle(), QStringLiteral("Dropkiln")},
        {StatusIcon::updateAvailable, Phase::idle(), QStringLiteral("Dropkiln, update available")},
        {StatusIcon::processing, Phase::processing(3),
         QStringLiteral("Dropkiln: Resizing 3 images\u2026")},
        {StatusIcon::succeeded, Phase::succeeded(QStringLiteral("Saved 3 images"), QString()),
         QStringLiteral("Dropkiln: Saved 3 images")},
        {StatusIcon::failed, Phase::failed(QStringLiteral("2 of 5 images failed")),
         QStringLiteral("Dropkiln: 2 of 5 images failed")},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(accessibleNameFor(c.state, c.phase), c.name) << c.name.toStdString();
    EXPECT_EQ(symbolNameFor(StatusIcon::popoverOpen), QStringLiteral("xmark"));
    EXPECT_EQ(symbolNameFor(StatusIcon::processing), QStringLiteral("arrow.triangle.2.circlepath"));
}

// A base icon that is opaque everywhere, 20 wide for 16 high at design size.
QImage solidIcon(const QString &name, int height, const QColor &colour)
{
    if (name != QLatin1String("menubar-icon"))
        return {};
    QImage image(height * 5 / 4, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

TEST(StatusIconTest, TheBadgeSitsInTheTopRightCornerInsideAClearedRing)
{
    const StatusIconArt art(solidIcon);
    const QImage badged = art.badgedIcon(32, Qt::white); // twice the design size
    ASSERT_EQ(badged.size(), QSize(40, 32));

    // Dot: 12 px across in the corner; ring: 3 px wide around it, cut even where the icon
    // was opaque; the rest of the icon untouched.
    EXPECT_EQ(qAlpha(badged.pixel(40 - 6, 6)), 255);           // the dot's centre
    EXPECT_EQ(qAlpha(badged.pixel(40 - 12 - 2, 6)), 0);        // ring, left of the dot
    EXPECT_EQ(qAlpha(badged.pixel(40 - 6, 12 + 1)), 0);        // ring, below the dot
    EXPECT_EQ(qAlpha(badged.pixel(40 - 12 - 5, 12 + 5)), 255); // outside the ring
    EXPECT_EQ(qAlpha(badged.pixel(0, 31)), 255);
}

TEST(StatusIconTest, AMissingImageGivesNoImage)
{
    const StatusIconArt art(solidIcon);
    EXPECT_TRUE(art.imageFor(StatusIcon::processing, 22, Qt::black).isNull());
    EXPECT_FALSE(art.imageFor(StatusIcon::normal, 22, Qt::black).isNull());
    const StatusIconArt nothing([](const QString &, int, const QColor &) { return QImage(); });
    EXPECT_TRUE(nothing.badgedIcon(22, Qt::black).isNull());
}

TEST(StatusIconTest, AHaloOutlinesTheGlyphByOnePixel)
{
    QImage glyph(5, 5, QImage::Format_ARGB32);
    glyph.fill(Qt::transparent);
    glyph.setPixelColor(2, 2, Qt::black);
    const QImage haloed = withHalo(glyph, Qt::white).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(haloed.pixelColor(2, 2), QColor(Qt::black)) << "the glyph stays on top";
    for (const QPoint ring : {QPoint(1, 1), QPoint(2, 1), QPoint(3, 3), QPoint(1, 2)})
        EXPECT_EQ(haloed.pixelColor(ring), QColor(Qt::white)) << ring.x() << "," << ring.y();
    for (const QPoint outside : {QPoint(0, 0), QPoint(4, 2), QPoint(2, 4)})
        EXPECT_EQ(haloed.pixelColor(outside).alpha(), 0) << outside.x() << "," << outside.y();
}

// Hosts that draw named icons get the symbolic one of the state shown, its glyph in the shade
// of the colour the images are drawn in.
TEST(StatusIconTest, EachStateNamesItsSymbolicIconInTheGlyphsShade)
{
    struct ThemeNameCase
    {
        StatusIcon state;
        QColor glyph;
        const char *name;
    };
    const ThemeNameCase cases[] = {
        {StatusIcon::normal, IconContrast::darkForeground, "app.dropkiln.Dropkiln-tray-symbolic"},
        {StatusIcon::normal, IconContrast::lightForeground,
         "app.dropkiln.Dropkiln-tray-light-symbolic"},
        {StatusIcon::processing, IconContrast::lightForeground,
         "app.dropkiln.Dropkiln-working-light-symbolic"},
        {StatusIcon::succeeded, IconContrast::darkForeground,
         "app.dropkiln.Dropkiln-saved-symbolic"},
        {StatusIcon::failed, IconContrast::lightForeground,
         "app.dropkiln.Dropkiln-failed-light-symbolic"},
        {StatusIcon::popoverOpen, IconContrast::darkForeground,
         "app.dropkiln.Dropkiln-open-symbolic"},
        {StatusIcon::updateAvailable, IconContrast::lightForeground,
         "app.dropkiln.Dropkiln-update-light-symbolic"},
    };
    for (const ThemeNameCase &c : cases)
        EXPECT_EQ(themeIconNameFor(c.state, c.glyph), QLatin1String(c.name)) << c.name;
}

// How a glyph reads against the panel it is drawn on: the twentieth highest contrast of its
// pixels against the panel, enough of its strokes rather than one stray pixel.
double glyphContrast(const QImage &drawn, const QColor &panel)
{
    QList<double> contrasts;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            contrasts.append(IconContrast::contrastRatio(drawn.pixelColor(x, y), panel));
    }
    std::sort(contrasts.begin(), contrasts.end(), std::greater<>());
    return contrasts.at(19);
}

// A host that draws the file as it is (lxqt-panel does) shows whatever colours it has, on
// a panel we cannot know: every installed symbolic icon, dark or light, reads at 3:1 on
// light, grey and dark panels.
TEST(StatusIconTest, EverySymbolicIconDrawnAsItIsReadsOnAnyPanel)
{
    const StatusIcon named[] = {StatusIcon::normal,      StatusIcon::processing,
                                StatusIcon::succeeded,   StatusIcon::failed,
                                StatusIcon::popoverOpen, StatusIcon::updateAvailable};
    const QColor panels[] = {Qt::white, QColor(0xef, 0xf0, 0xf1), QColor(0x80, 0x80, 0x80),
                             QColor(0x2b, 0x2b, 0x2b), Qt::black};
    for (const StatusIcon state : named) {
        for (const QColor &glyph : {IconContrast::darkForeground, IconContrast::lightForeground}) {
            const QString path = QStringLiteral(DROPKILN_STATUS_ICONS_DIR "/") +
                                 themeIconNameFor(state, glyph) + QStringLiteral(".svg");
            ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
            QSvgRenderer renderer(path);
            ASSERT_TRUE(renderer.isValid()) << path.toStdString();
            for (const QColor &panel : panels) {
                QImage drawn(22, 22, QImage::Format_RGB32);
                drawn.fill(panel);
                QPainter painter(&drawn);
                renderer.render(&painter);
                painter.end();
                EXPECT_GE(glyphContrast(drawn, panel), 3.0)
                    << path.toStdString() << " on " << panel.name().toStdString();
            }
        }
    }
}

} // namespace
