#include "shell/IconContrast.h"

#include <gtest/gtest.h>

namespace {

using IconContrast::contrastRatio;
using IconContrast::darkForeground;
using IconContrast::foregroundFor;
using IconContrast::lightForeground;

TEST(IconContrastTest, MeasuresAsWcagDoes)
{
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::red, Qt::red), 1.0, 1e-9);
}

struct PanelCase
{
    const char *what;
    QList<QColor> panel;
    QColor expected;
};

// Whatever the panel, the colour chosen reaches 3:1 against every part of it sampled.
TEST(IconContrastTest, ChoosesTheForegroundThatReadsOnThePanel)
{
    const PanelCase cases[] = {
        {"light grey", {QColor(0xe8, 0xe8, 0xe8)}, darkForeground},
        {"dark grey", {QColor(0x3c, 0x3c, 0x3c)}, lightForeground},
        {"black", {Qt::black}, lightForeground},
        // Half lightness in HSL, yet bright: a threshold on lightness picks the light one.
        {"yellow", {QColor(0xff, 0xff, 0x00)}, darkForeground},
        {"cyan", {QColor(0x00, 0xff, 0xff)}, darkForeground},
        {"blue", {QColor(0x00, 0x00, 0xff)}, lightForeground},
        {"mid grey", {QColor(0x80, 0x80, 0x80)}, darkForeground},
        // A vertical gradient sampled along the glyph's middle row: all dark there.
        {"dark gradient's middle",
         {QColor(0x4a, 0x4a, 0x52), QColor(0x40, 0x40, 0x48)},
         lightForeground},
    };
    for (const PanelCase &c : cases) {
        const QColor chosen = foregroundFor(c.panel);
        EXPECT_EQ(chosen, c.expected) << c.what;
        for (const QColor &sample : c.panel) {
            EXPECT_GE(contrastRatio(chosen, sample), 3.0) << c.what;
        }
    }
}

// Samples on both sides of the middle, where neither reaches 3:1 on both: the better worst
// case wins.
TEST(IconContrastTest, OnAPanelOfTwoColoursTakesTheBetterWorstCase)
{
    EXPECT_EQ(foregroundFor({QColor(0xd0, 0xd0, 0xd0), QColor(0x50, 0x50, 0x50)}), darkForeground);
    EXPECT_EQ(foregroundFor({QColor(0x90, 0x90, 0x90), QColor(0x30, 0x30, 0x30)}), lightForeground);
}

TEST(IconContrastTest, WithoutAPanelFollowsTheDesktopsScheme)
{
    using IconContrast::ColorScheme;
    using IconContrast::foregroundForScheme;
    EXPECT_EQ(foregroundForScheme(ColorScheme::dark, Qt::white), lightForeground);
    EXPECT_EQ(foregroundForScheme(ColorScheme::light, Qt::black), darkForeground);
    EXPECT_EQ(foregroundForScheme(ColorScheme::noPreference, QColor(0xef, 0xef, 0xef)),
              darkForeground);
    EXPECT_EQ(foregroundForScheme(ColorScheme::noPreference, QColor(0x2a, 0x2a, 0x2a)),
              lightForeground);
}

// Against any opaque grey, one of the two reaches 3:1.
TEST(IconContrastTest, OneOfTheTwoAlwaysReachesThreeToOne)
{
    for (int level = 0; level <= 255; ++level) {
        const QColor panel(level, level, level);
        EXPECT_GE(contrastRatio(foregroundFor({panel}), panel), 3.0) << level;
    }
}

} // namespace
