/*
 * Checks popoverPosition for a 320 x 400 popover against icons, activation points and a bare
 * pointer, on one, two or no screens. The small helpers each fill in just the anchor fields their
 * case is about.
 */
#include "shell/PopoverPlacement.h"

#include <gtest/gtest.h>

namespace {

const QSize popover(320, 400);
const QRect screen(0, 24, 1280, 776); // a 1280 x 800 screen less a 24 px top panel
const QRect secondScreen(1280, 0, 1920, 1080);

struct Case
{
    const char *what;
    PopoverAnchor anchor;
    QList<QRect> screens;
    QPoint expected;
};

PopoverAnchor icon(const QRect &geometry)
{
    PopoverAnchor anchor;
    anchor.iconGeometry = geometry;
    return anchor;
}

// The pointer differs from the point so that a mix-up shows: centring on x = 10 would clamp to 0,
// not give 540.
PopoverAnchor activatedAt(const QPoint &point, const QPoint &pointer)
{
    PopoverAnchor anchor;
    anchor.activationPoint = point;
    anchor.hasActivationPoint = true;
    anchor.pointer = pointer;
    return anchor;
}

PopoverAnchor pointerAt(const QPoint &pointer)
{
    PopoverAnchor anchor;
    anchor.pointer = pointer;
    return anchor;
}

TEST(PopoverPlacementTest, HangsCentredBelowItsAnchorInsideTheScreen)
{
    // First row: the icon's centre is 600 + 12 = 612, less half the popover gives 452; its bottom
    // edge, 24, plus a gap of 4 gives 28. Clamped right: 1280 - 320 = 960. Above a bottom panel:
    // 776 - 4 - 400 = 372.
    const Case cases[] = {
        {"centred below the icon", icon({600, 0, 24, 24}), {screen}, {452, 28}},
        {"right edge: clamped", icon({1250, 0, 24, 24}), {screen}, {960, 28}},
        {"left edge: clamped", icon({2, 0, 24, 24}), {screen}, {0, 28}},
        {"bottom panel: above the icon", icon({600, 776, 24, 24}), {{0, 0, 1280, 776}}, {452, 372}},
        {"second screen's own area", icon({3190, 0, 24, 24}), {screen, secondScreen}, {2880, 28}},
        {"no geometry: the activation point",
         activatedAt({700, 10}, {10, 10}),
         {screen},
         {540, 24}},
        {"nothing at all: the pointer", pointerAt({100, 300}), {screen}, {0, 305}},
        {"no screens: unclamped", icon({1250, 0, 24, 24}), {}, {1102, 28}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(popoverPosition(popover, c.anchor, c.screens), c.expected) << c.what;
}

} // namespace
