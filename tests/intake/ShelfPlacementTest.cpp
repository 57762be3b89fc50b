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

} // namespace
