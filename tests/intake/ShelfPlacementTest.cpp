#include "intake/ShelfPlacement.h"

#include <gtest/gtest.h>

namespace {

using ShelfPlacement::Screen;

const QSize shelf(240, 112);
// A 1920 x 1080 screen with a 24 px panel at the top.
const Screen laptop{QRect(0, 0, 1920, 1080), QRect(0, 24, 1920, 1056)};

struct PlacementCase
{
    const char *name;
    QRect anchor;
    QList<Screen> screens;
    QPoint expected;
};

class ShelfPlacementTest : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(ShelfPlacementTest, PlacesTheShelfBelowTheIconInsideItsScreen)
{
    const QPoint position = ShelfPlacement::position(GetParam().anchor, shelf, GetParam().screens);
    EXPECT_EQ(position.x(), GetParam().expected.x());
    EXPECT_EQ(position.y(), GetParam().expected.y());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShelfPlacementTest,
    ::testing::Values(
        // Centred on the icon's middle (912), top edge 6 px below its bottom (24).
        PlacementCase{"Centred", QRect(900, 0, 24, 24), {laptop}, QPoint(792, 30)},
        PlacementCase{"RightEdge", QRect(1900, 0, 20, 24), {laptop}, QPoint(1920 - 240 - 6, 30)},
        PlacementCase{"LeftEdge", QRect(0, 0, 24, 24), {laptop}, QPoint(6, 30)},
        // Too narrow for both sides: the right side wins, the left edge hangs out.
        PlacementCase{"NarrowScreen",
                      QRect(90, 0, 20, 24),
                      {Screen{QRect(0, 0, 200, 600), QRect(0, 24, 200, 576)}},
                      QPoint(200 - 240 - 6, 30)},
        // The icon on the second screen, whose own panel is 30 px high.
        PlacementCase{"SecondScreen",
                      QRect(3180, 0, 20, 30),
                      {laptop, Screen{QRect(1920, 0, 1280, 1024), QRect(1920, 30, 1280, 994)}},
                      QPoint(3200 - 240 - 6, 36)},
        // Mirrored screens: the first in the list decides.
        PlacementCase{"FirstOfOverlappingScreens",
                      QRect(1900, 0, 20, 24),
                      {laptop, Screen{QRect(0, 0, 2560, 1440), QRect(0, 24, 2560, 1416)}},
                      QPoint(1920 - 240 - 6, 30)},
        // While screens are rearranged: centred, unclamped.
        PlacementCase{"NoScreen", QRect(5000, 0, 20, 20), {laptop}, QPoint(4890, 26)},
        PlacementCase{"NoScreensAtAll", QRect(-50, 0, 20, 20), {}, QPoint(-160, 26)},
        // A panel at the bottom: above the icon, as there is no room below it.
        PlacementCase{"BottomPanel",
                      QRect(1800, 1044, 24, 36),
                      {Screen{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1044)}},
                      QPoint(1920 - 240 - 6, 1044 - 6 - 112)}),
    [](const ::testing::TestParamInfo<PlacementCase> &testCase) { return testCase.param.name; });

struct AnchorCase
{
    const char *what;
    QPoint point;
    QList<Screen> screens;
    QRect expected;
};

// Where a StatusNotifierItem host's icon is taken to be, from the point of its click: the
// strip across the panel there, so that what hangs from it clears the panel.
TEST(PanelAnchorTest, SpansThePanelAtTheClickedPoint)
{
    const Screen bottomPanel{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1044)};
    const Screen leftPanel{QRect(0, 0, 1920, 1080), QRect(48, 0, 1872, 1080)};
    const Screen rightPanel{QRect(0, 0, 1920, 1080), QRect(0, 0, 1872, 1080)};
    const Screen noPanel{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};
    const AnchorCase cases[] = {
        {"top panel", {1800, 12}, {laptop}, QRect(1800, 0, 1, 24)},
        {"bottom panel", {1800, 1060}, {bottomPanel}, QRect(1800, 1044, 1, 36)},
        {"left panel", {20, 900}, {leftPanel}, QRect(0, 900, 48, 1)},
        {"right panel", {1900, 900}, {rightPanel}, QRect(1872, 900, 48, 1)},
        // A panel that reserves no room: from the nearest edge to the point.
        {"no room reserved, near the top", {1800, 10}, {noPanel}, QRect(1800, 0, 1, 11)},
        {"no room reserved, near the bottom", {900, 1075}, {noPanel}, QRect(900, 1075, 1, 5)},
        {"second screen",
         {2500, 10},
         {laptop, Screen{QRect(1920, 0, 1280, 1024), QRect(1920, 30, 1280, 994)}},
         QRect(2500, 0, 1, 30)},
        {"on no screen: the point", {5000, 10}, {laptop}, QRect(5000, 10, 1, 1)},
    };
    for (const AnchorCase &c : cases)
        EXPECT_EQ(ShelfPlacement::panelAnchorAt(c.point, c.screens), c.expected) << c.what;
}

struct GuessCase
{
    const char *what;
    QList<Screen> screens;
    QRect expected;
};

// Before the host has told anything: the end of the panel where trays sit.
TEST(PanelAnchorTest, GuessesTheTrayAtThePanelsEnd)
{
    const GuessCase cases[] = {
        {"top panel: its right end", {laptop}, QRect(1918, 0, 2, 24)},
        {"bottom panel: its right end",
         {Screen{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1044)}},
         QRect(1918, 1044, 2, 36)},
        {"left panel: its bottom end",
         {Screen{QRect(0, 0, 1920, 1080), QRect(48, 0, 1872, 1080)}},
         QRect(0, 1078, 48, 2)},
        {"right panel: its bottom end",
         {Screen{QRect(0, 0, 1920, 1080), QRect(0, 0, 1872, 1080)}},
         QRect(1872, 1078, 48, 2)},
        {"no panel: the top right corner",
         {Screen{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}},
         QRect(1918, 0, 2, 1)},
        {"the first screen",
         {laptop, Screen{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 994)}},
         QRect(1918, 0, 2, 24)},
        {"no screens", {}, QRect()},
    };
    for (const GuessCase &c : cases)
        EXPECT_EQ(ShelfPlacement::trayCornerGuess(c.screens), c.expected) << c.what;
}

} // namespace
