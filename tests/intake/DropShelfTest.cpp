/*
 * Drives the shelf window through shows, ended drags, drops and dismissals, and checks its state,
 * visibility, opacity and place. Tests write these steps as a script of letters that the fixture
 * plays one after another. Time is under the test's control: the grace period runs on a manual
 * clock, and a fade is moved to its end by hand, so no test waits. The window hints are faked too,
 * which lets a test switch compositing on and off and count the requests made before each show.
 */
#include "intake/DropShelf.h"

#include "FakeWindowHints.h"
#include "intake/DropShelfView.h"
#include "intake/DropZoneView.h"
#include "jobs/ConversionStatus.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

using namespace std::chrono_literals;

namespace {

using State = DropShelf::State;

// Owns a shelf with its faked surroundings and records each list of files it passes on.
class DropShelfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A real image has to exist, because the drop zone ignores files that are not images.
        ASSERT_TRUE(Fixtures::writeImage(folder.filePath(QStringLiteral("photo.png")), 8, 8));
        shelf->setOnDrop([this](const QList<QUrl> &urls) { drops.append(urls); });
    }

    QUrl image() const { return QUrl::fromLocalFile(folder.filePath(QStringLiteral("photo.png"))); }
    QWidget &window() { return shelf->window(); }

    // Runs the fade to its end at once, as the animation timer would 150 ms later.
    void finishFade()
    {
        // The fade is found as a child object of the shelf, so it has to stay parented to it.
        auto *fade = shelf->findChild<QPropertyAnimation *>();
        ASSERT_NE(fade, nullptr);
        // Reaching the duration stops the animation and emits its finished signal, which is what
        // unmaps the window after a fade-out. A script may ask for this with no fade running, as
        // the last F of SFRF does, and then nothing happens.
        if (fade->state() == QAbstractAnimation::Running)
            fade->setCurrentTime(fade->duration());
    }

    // Drops the image on the shelf's drop zone the way a drag from another program does.
    void dropImage()
    {
        auto *zone = window().findChild<DropZoneView *>();
        // A fatal assertion in a helper leaves only the helper; the calling test goes on but is
        // already marked as failed.
        ASSERT_NE(zone, nullptr);
        QMimeData mime;
        mime.setUrls({image()});
        const QPoint centre = zone->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Events are sent and not posted, so they are handled before the call returns and the mime
        // data can live on the stack.
        QCoreApplication::sendEvent(zone, &enter);
        QDropEvent drop(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &drop);
    }

    // S show, E drag ended, g 249 ms pass, G 250 ms pass, F the running fade ends,
    // D image dropped on the shelf, R result dismissed.
    void run(const char *script)
    {
        // No event loop turns between steps, so a script gives the same result on a slow machine.
        for (const char *step = script; *step; ++step) {
            switch (*step) {
            case 'S':
                shelf->show(QRect(400, 0, 20, 24));
                break;
            case 'E':
                shelf->dragEnded();
                break;
            // The two clock steps lie on either side of the 250 ms grace period: after SFEg the
            // shelf still waits for a drop, after SFEG it is hidden.
            case 'g':
                clock.advance(249ms);
                break;
            case 'G':
                clock.advance(250ms);
                break;
            case 'F':
                finishFade();
                break;
            case 'D':
                dropImage();
                break;
            case 'R':
                shelf->dismissResult();
                break;
            default:
                FAIL() << "unknown step " << *step;
            }
        }
    }

    QTemporaryDir folder;
    ConversionStatus status;
    FakeWindowHints hints;
    ManualClock clock;
    // Declared after the status, hints and clock it is built with, so it goes before them. It is
    // held by pointer so that a test can destroy it early.
    std::unique_ptr<DropShelf> shelf = std::make_unique<DropShelf>(status, hints, clock);
    QList<QList<QUrl>> drops;
};

// One script with what must hold after its last step. The name becomes part of the test's name, so
// gtest allows only letters, digits and underscores in it.
struct TransitionCase
{
    const char *name;
    // False stands for a desktop without compositing, where showing and hiding happen at once,
    // with no fade.
    bool compositing;
    const char *script;
    State state;
    // Kept apart from the state, because a shelf that is fading out is already hidden by state
    // while its window is still on screen.
    bool visible;
    double opacity; // checked while visible
};

class DropShelfTransitionTest : public DropShelfTest,
                                public ::testing::WithParamInterface<TransitionCase>
{
};

TEST_P(DropShelfTransitionTest, EndsInStateWithTheWindowShownAsItShould)
{
    // Set before the script runs, because the shelf looks at it when it is shown.
    hints.compositing = GetParam().compositing;
    run(GetParam().script);

    EXPECT_EQ(shelf->state(), GetParam().state);
    EXPECT_EQ(window().isVisible(), GetParam().visible);
    if (GetParam().visible) {
        EXPECT_DOUBLE_EQ(window().windowOpacity(), GetParam().opacity);
    }
    // Each D must reach the handler exactly once, so the number of D steps in the script is the
    // number of recorded drops.
    EXPECT_EQ(drops.size(), std::ranges::count(std::string_view(GetParam().script), 'D'));
}

// SFEG and SFEGF show the two halves of hiding: the state changes when the grace period ends, the
// window goes when the fade does. In SFEGDF the drop lands on a window that is still fading out,
// which brings it back to full opacity with the result. In SFDSFR the second show has already
// replaced the result, so the dismissal finds nothing to dismiss.
INSTANTIATE_TEST_SUITE_P(
    Transitions, DropShelfTransitionTest,
    ::testing::Values(
        TransitionCase{"NewShelf", true, "", State::hidden, false, 0},
        TransitionCase{"ShowStartsTransparent", true, "S", State::awaitingDrop, true, 0},
        TransitionCase{"ShowFadesIn", true, "SF", State::awaitingDrop, true, 1},
        TransitionCase{"ShowAgainWhileAwaiting", true, "SFSF", State::awaitingDrop, true, 1},
        TransitionCase{"WithinGracePeriod", true, "SFEg", State::awaitingDrop, true, 1},
        TransitionCase{"GraceOverFadesOut", true, "SFEG", State::hidden, true, 1},
        TransitionCase{"ReleasedElsewhere", true, "SFEGF", State::hidden, false, 0},
        TransitionCase{"ReleasedDuringFadeIn", true, "SEGF", State::hidden, false, 0},
        // Fading back from where the fade-out is, not from transparent.
        TransitionCase{"ShowDuringFadeOutKeepsOpacity", true, "SFEGS", State::awaitingDrop, true,
                       1},
        TransitionCase{"ShowDuringFadeOut", true, "SFEGSF", State::awaitingDrop, true, 1},
        // The fade-out's completion must not unmap a shelf shown again meanwhile.
        TransitionCase{"ShowDuringFadeOutThenGrace", true, "SFEGSFg", State::awaitingDrop, true, 1},
        TransitionCase{"DropThenRelease", true, "SFDEGF", State::showingResult, true, 1},
        TransitionCase{"DropDuringGracePeriod", true, "SFEgDGF", State::showingResult, true, 1},
        TransitionCase{"DropDuringFadeOut", true, "SFEGDF", State::showingResult, true, 1},
        TransitionCase{"ResultDismissed", true, "SFDEGRF", State::hidden, false, 0},
        TransitionCase{"ShowWhileShowingResult", true, "SFDSFR", State::awaitingDrop, true, 1},
        TransitionCase{"DismissWhileAwaiting", true, "SFRF", State::awaitingDrop, true, 1},
        TransitionCase{"DismissWhileHidden", true, "R", State::hidden, false, 0},
        TransitionCase{"DragEndedWhileHidden", true, "EG", State::hidden, false, 0},
        TransitionCase{"OpaqueShowIsImmediate", false, "S", State::awaitingDrop, true, 1},
        TransitionCase{"OpaqueHideIsImmediate", false, "SEG", State::hidden, false, 0},
        TransitionCase{"OpaqueDropThenDismiss", false, "SDEGR", State::hidden, false, 0}),
    [](const ::testing::TestParamInfo<TransitionCase> &testCase) { return testCase.param.name; });

TEST_F(DropShelfTest, DroppedImagesGoToTheHandler)
{
    run("SFD");
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops.front(), QList<QUrl>{image()});
}

// The scripts continue from one another. E on a hidden shelf starts no timer, nor does E after a
// drop, when the result is showing. The last S returns the shelf to waiting, so its E starts the
// one timer.
TEST_F(DropShelfTest, GracePeriodsAreOnlyStartedWhileAwaitingADrop)
{
    run("E");
    EXPECT_EQ(clock.pendingTimers(), 0);
    run("SFDE");
    EXPECT_EQ(clock.pendingTimers(), 0);
    run("SE");
    EXPECT_EQ(clock.pendingTimers(), 1);
}

TEST_F(DropShelfTest, IsAFocuslessToolWindowOnEveryDesktopOutOfTheTaskbar)
{
    const Qt::WindowFlags flags = window().windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window().testAttribute(Qt::WA_ShowWithoutActivating));
}

// The window manager drops both when the window is withdrawn: each map asks again.
TEST_F(DropShelfTest, AsksToBeOnEveryDesktopOutOfTheTaskbarBeforeEveryMap)
{
    // Without compositing SEG both maps and unmaps the window, so each round needs no F.
    hints.compositing = false;
    for (int map = 1; map <= 3; ++map) {
        run("SEG");
        ASSERT_FALSE(window().isVisible());
        EXPECT_EQ(hints.skipsTaskbarBeforeShow, map);
        EXPECT_EQ(hints.onAllDesktopsBeforeShow, map);
    }
    run("S");
    run("S"); // already mapped: nothing to ask again
    // Three rounds and the first of the two shows above make four.
    EXPECT_EQ(hints.skipsTaskbarBeforeShow, 4);
}

TEST_F(DropShelfTest, HoldsTheDropZone8PxInsideA240PxWideBackdrop)
{
    run("SF");
    const auto *zone = window().findChild<DropZoneView *>();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(window().width(), 240);
    // With 8 px on each side the zone is 224 px wide, and its height of 96 makes the window 112 px
    // high.
    EXPECT_EQ(zone->geometry(), window().rect().adjusted(8, 8, -8, -8));
    EXPECT_EQ(zone->height(), 96) << "the zone's own minimum with nothing more to show";
}

TEST_F(DropShelfTest, ShowsCentredSixPixelsBelowTheIcon)
{
    run("S");
    // The offscreen screen is wide enough for the shelf under an icon at x 400 to 420.
    EXPECT_EQ(window().pos(), QPoint(410 - 120, 24 + 6));
}

TEST_F(DropShelfTest, AsksForTheCompositorAtEachShow)
{
    auto *view = qobject_cast<DropShelfView *>(&window());
    ASSERT_NE(view, nullptr);
    run("SF");
    EXPECT_TRUE(view->isTranslucent());
    EXPECT_TRUE(window().mask().isEmpty());

    // Hides the shelf completely, so that the S below is a new show that asks again.
    run("EGF");
    hints.compositing = false;
    run("S");
    EXPECT_FALSE(view->isTranslucent());
    EXPECT_FALSE(window().mask().isEmpty()) << "cut to its rounded shape";
    // The corner pixel lies outside a rounded shape; a plain rectangular mask would contain it.
    EXPECT_FALSE(window().mask().contains(QPoint(0, 0)));
}

TEST_F(DropShelfTest, GoneShelfLeavesNoTimerOrFadeBehind)
{
    run("SFEGSFEG"); // a fade-out running and nothing pending but it
    // Showing during the fade-out and ending the drag leaves a fade and a grace timer both active
    // when the shelf is destroyed.
    run("SE");
    shelf.reset();
    EXPECT_EQ(clock.pendingTimers(), 0);
    // Goes well past the grace period, so a callback that outlived the shelf would run now.
    clock.advance(1s);
    QCoreApplication::processEvents();
}

} // namespace
