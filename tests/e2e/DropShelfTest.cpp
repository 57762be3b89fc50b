// The drop shelf in the tray application on a real X server: a drag of image files from
// another program shows it below the icon; dropped on, it converts and shows the result;
// released elsewhere, it goes. Drags of other files, the setting off and an open popover
// show no shelf; without a compositor it still shows, opaque.
#include "AppSession.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

using DropShelfTest = DropkilnSession;

std::optional<XWindow> shownShelf(Session &session)
{
    return windowWithRole(session, u"drop-shelf"_s, true);
}

// Fully opaque: Qt removes the opacity property at 1.0.
bool isOpaque(Session &session, XWindow window)
{
    const auto opacity = session.x().cardinalProperty(window, "_NET_WM_WINDOW_OPACITY");
    return !opacity || opacity->value(0) == 0xFFFFFFFFu;
}

// Waits until the application has judged the current drag (it logs how many images it
// carries), so that a shelf that is still missing will stay missing.
::testing::AssertionResult dragJudged(Session &session, const Program &app, int drag)
{
    return waitUntil(
        session, [&] { return logOf(app).count(u" carries "_s) >= drag; }, 2s,
        "the application judges the drag");
}

TEST_F(DropShelfTest, ImagesDroppedOnTheShelfAreSavedAndItGoesAfterTheResult)
{
    startWithTray();
    const QString red = writePng(*session, u"red.png"_s, Qt::red);
    const QString blue = writePng(*session, u"blue.png"_s, Qt::blue);

    QElapsedTimer sinceDragStart;
    sinceDragStart.start();
    Program &source = beginDrag({red, blue});
    ASSERT_TRUE(waitUntil(
        *session, [this] { return shownShelf(*session).has_value(); }, 2s, "the shelf maps"));
    const qint64 shownAfter = sinceDragStart.elapsed();
    const XWindow shelf = *shownShelf(*session);
    const QRect placed = session->x().geometry(shelf);
    EXPECT_EQ(placed.top(), iconGeometry().bottom() + 1 + 6) << "6 px below the icon";
    EXPECT_EQ(placed.width(), 240);
    EXPECT_LE(placed.right(), 1280 - 6) << "6 px inside the screen's right edge";
    ASSERT_TRUE(waitUntil(
        *session, [&] { return isOpaque(*session, shelf); }, 1s, "the shelf fades in"));

    finishDrag(source, centreOf(placed), true);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return outputs(*session).size() == 2; }, 10s,
        "both outputs are written"));
    ASSERT_TRUE(waitUntil(
        *session, [this] { return logOf(*app).contains(u"Saved 2 images"_s); }, 5s,
        "the result is shown"));
    EXPECT_TRUE(isShown(*session, u"drop-shelf"_s)) << "the shelf stays with the result";
    QElapsedTimer sinceResult;
    sinceResult.start();
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"drop-shelf"_s); }, 5s,
        "the shelf goes after the result"));
    EXPECT_GE(sinceResult.elapsed(), 1500) << "the result stays about two seconds";
    std::cout << "[ MEASURED ] drag start to shelf mapped: " << shownAfter
              << " ms (including the drag source's start); result to unmapped: "
              << sinceResult.elapsed() << " ms\n";
}

TEST_F(DropShelfTest, ADragReleasedElsewhereTakesTheShelfAway)
{
    startWithTray();
    Program &source = beginDrag({writePng(*session, u"red.png"_s, Qt::red)});
    ASSERT_TRUE(waitUntil(
        *session, [this] { return shownShelf(*session).has_value(); }, 2s, "the shelf maps"));
    finishDrag(source, {600, 600});
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"drop-shelf"_s); }, 2s, "the shelf goes"));
    EXPECT_GE(sinceRelease.elapsed(), 250) << "not before the grace period";
    EXPECT_TRUE(outputs(*session).isEmpty());
    std::cout << "[ MEASURED ] release to shelf unmapped: " << sinceRelease.elapsed() << " ms\n";
}

TEST_F(DropShelfTest, NoShelfForOtherFilesWithTheSettingOffOrWithThePopoverOpen)
{
    // Other files.
    startWithTray();
    Program &text = beginDrag({writeTextFile(*session, u"notes.txt"_s)});
    ASSERT_TRUE(dragJudged(*session, *app, 1));
    EXPECT_FALSE(shownShelf(*session).has_value()) << "a drag of a text file";
    finishDrag(text, {600, 600});

    // The popover open.
    openPopover();
    Program &images = beginDrag({writePng(*session, u"red.png"_s, Qt::red)});
    ASSERT_TRUE(dragJudged(*session, *app, 2));
    EXPECT_FALSE(shownShelf(*session).has_value()) << "the popover is open";
    finishDrag(images, {600, 600});

    // The setting off, read at the next drag start.
    session.reset();
    startWithTray(SessionOptions::desktop(), R"({"showsDropShelf": false})");
    Program &off = beginDrag({writePng(*session, u"blue.png"_s, Qt::blue)});
    ASSERT_TRUE(dragJudged(*session, *app, 1));
    EXPECT_FALSE(shownShelf(*session).has_value()) << "the setting is off";
    finishDrag(off, {600, 600});
}

// The window manager forgets a window's state and desktop when it is withdrawn: the shelf
// asks for them again at every show, not only at the first.
TEST_F(DropShelfTest, EveryShowKeepsTheShelfOutOfTaskbarsAboveAndOnEveryDesktop)
{
    startWithTray();
    const QString red = writePng(*session, u"red.png"_s, Qt::red);
    for (int show = 1; show <= 3; ++show) {
        SCOPED_TRACE(show);
        Program &source = beginDrag({red});
        ASSERT_TRUE(waitUntil(
            *session, [this] { return shownShelf(*session).has_value(); }, 2s, "the shelf maps"));
        const XWindow shelf = *shownShelf(*session);
        for (const char *state :
             {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"}) {
            EXPECT_TRUE(waitUntil(
                *session,
                [&] {
                    return session->x()
                        .atomListProperty(shelf, "_NET_WM_STATE")
                        .value_or(QByteArrayList())
                        .contains(state);
                },
                1s, state));
        }
        EXPECT_TRUE(waitUntil(
            *session,
            [&] {
                return session->x().cardinalProperty(shelf, "_NET_WM_DESKTOP") ==
                       QList<quint32>{0xFFFFFFFFu};
            },
            1s, "on every desktop"));
        finishDrag(source, {600, 600});
        ASSERT_TRUE(waitUntil(
            *session, [this] { return !isShown(*session, u"drop-shelf"_s); }, 2s,
            "the shelf goes"));
    }
}

TEST_F(DropShelfTest, WithoutACompositorTheShelfStillShowsOpaque)
{
    SessionOptions noCompositor = SessionOptions::desktop();
    noCompositor.compositor = false;
    startWithTray(noCompositor);
    Program &source = beginDrag({writePng(*session, u"red.png"_s, Qt::red)});
    ASSERT_TRUE(waitUntil(
        *session, [this] { return shownShelf(*session).has_value(); }, 2s, "the shelf maps"));
    EXPECT_TRUE(isOpaque(*session, *shownShelf(*session)));
    finishDrag(source, {600, 600});
}

// The application under a StatusNotifierItem host (no panel reserves room here), its item
// registered.
void startUnderStatusNotifierHost(std::unique_ptr<Session> &session, Program *&app, Program *&host)
{
    session = std::make_unique<Session>(SessionOptions{});
    ASSERT_TRUE(session->isReady()) << session->error().toStdString();
    host = &session->launch(Tools::sniHost());
    ASSERT_TRUE(waitUntil(
        *session, [&] { return host->hasLine(u"ready"); }, startDeadline,
        "the StatusNotifierItem host is on the bus"));
    app = &launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return host->hasLine(u"registered"); }, startDeadline,
        "the icon registers with the host"));
}

// A StatusNotifierItem host tells no icon geometry: before the first click the shelf hangs
// from the top right corner, where trays sit.
TEST_F(DropShelfTest, UnderAStatusNotifierHostTheShelfFirstHangsFromTheTrayCorner)
{
    Program *host = nullptr;
    startUnderStatusNotifierHost(session, app, host);
    if (HasFatalFailure())
        return;
    Program &source = beginDrag({writePng(*session, u"red.png"_s, Qt::red)});
    ASSERT_TRUE(waitUntil(
        *session, [this] { return shownShelf(*session).has_value(); }, 2s,
        "the shelf maps before any click"));
    const QRect placed = session->x().geometry(*shownShelf(*session));
    EXPECT_EQ(placed.right(), 1280 - 1 - 6) << "at the right end";
    EXPECT_LE(placed.top(), 12) << "at the top";
    finishDrag(source, centreOf(placed), true);
    EXPECT_TRUE(waitUntil(
        *session, [this] { return outputs(*session).size() == 1; }, 10s, "the output is written"));
}

// Then from the point where the host was last clicked.
TEST_F(DropShelfTest, UnderAStatusNotifierHostTheShelfHangsFromTheLastClick)
{
    Program *host = nullptr;
    startUnderStatusNotifierHost(session, app, host);
    if (HasFatalFailure())
        return;
    host->writeLine("activate 500 12");
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"popover"_s); }, 2s, "the popover maps"));
    host->writeLine("activate 500 12");
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"popover"_s); }, 2s, "the popover closes"));

    Program &source = beginDrag({writePng(*session, u"red.png"_s, Qt::red)});
    ASSERT_TRUE(waitUntil(
        *session, [this] { return shownShelf(*session).has_value(); }, 2s, "the shelf maps"));
    const QRect placed = session->x().geometry(*shownShelf(*session));
    EXPECT_LE(std::abs(placed.center().x() - 500), 1) << "centred below the click";
    EXPECT_EQ(placed.top(), 12 + 1 + 6);
    finishDrag(source, centreOf(placed), true);
    EXPECT_TRUE(waitUntil(
        *session, [this] { return outputs(*session).size() == 1; }, 10s, "the output is written"));
}

} // namespace
