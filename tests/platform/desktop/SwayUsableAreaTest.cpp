/*
 * Checks how a workspace list in sway's JSON becomes the rectangles left for windows, and that a
 * socket path leading nowhere gives an empty list.
 */
#include "platform/desktop/SwayUsableArea.h"

#include <gtest/gtest.h>

namespace {

// The workspace shown on each output, its bar taken off; hidden workspaces and anything
// malformed count for nothing.
TEST(SwayUsableAreaTest, TheVisibleWorkspacesGiveTheRoomLeftToWindows)
{
    // Workspace 1 is 777 high because 23 of its output's 800 rows are taken. Workspace 2 is hidden
    // and workspace 4 is visible but has no rect, so four entries give two rectangles.
    const QByteArray reply = R"([
        {"num": 1, "name": "1", "visible": true, "focused": true, "output": "HEADLESS-1",
         "rect": {"x": 0, "y": 23, "width": 1280, "height": 777}},
        {"num": 2, "name": "2", "visible": false, "focused": false, "output": "HEADLESS-1",
         "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}},
        {"num": 3, "name": "3", "visible": true, "focused": false, "output": "HEADLESS-2",
         "rect": {"x": 1280, "y": 0, "width": 1920, "height": 1050}},
        {"num": 4, "name": "4", "visible": true, "output": "HEADLESS-3"}
    ])";
    EXPECT_EQ(SwayUsableArea::fromWorkspaces(reply),
              (QList<QRect>{QRect(0, 23, 1280, 777), QRect(1280, 0, 1920, 1050)}));
    // Valid JSON, but an object where the parser needs an array.
    EXPECT_TRUE(SwayUsableArea::fromWorkspaces("{\"success\": false}").isEmpty());
    EXPECT_TRUE(SwayUsableArea::fromWorkspaces("not json").isEmpty());
}

TEST(SwayUsableAreaTest, NoSwayNoAnswer)
{
    EXPECT_TRUE(SwayUsableArea::query(QStringLiteral("/nonexistent/sway-ipc.sock"),
                                      std::chrono::milliseconds(50))
                    .isEmpty());
}

} // namespace
