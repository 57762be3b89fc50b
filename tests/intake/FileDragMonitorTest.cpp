/*
 * Checks when a FileDragMonitor reports the start and end of a drag, using a hand-moved watcher
 * and a manual clock, with counters behind both callbacks. Beginning a drag raises the watcher's
 * change count and presses the button, and the drag events that follow are where the monitor looks
 * at the content. The end needs the button up and the clock advanced, since nothing but the test
 * moves time. Most tests make the monitor first, because content offered before it exists must not
 * count.
 */
#include "intake/FileDragMonitor.h"

#include "FakeDragWatcher.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Puts a real image and a real text file in a temporary folder, so gone.png is a name with nothing
// behind it.
class FileDragMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Fixtures::writeImage(path("photo.png"), 8, 8));
        ASSERT_TRUE(Fixtures::writeFile(path("notes.txt"), "plain words\n"));
    }

    QString path(const char *name) const { return folder.filePath(QString::fromUtf8(name)); }
    QUrl url(const char *name) const { return QUrl::fromLocalFile(path(name)); }

    // Both callbacks capture the fixture, so a monitor must not outlive it; held as a local of the
    // test body, it goes first.
    std::unique_ptr<FileDragMonitor> makeMonitor()
    {
        return std::make_unique<FileDragMonitor>(
            watcher, [this] { ++starts; }, [this] { ++ends; }, clock);
    }

    QTemporaryDir folder;
    FakeDragWatcher watcher;
    ManualClock clock;
    int starts = 0;
    int ends = 0;
};

struct DragCase
{
    const char *name;
    std::optional<std::vector<const char *>> offeredFiles; // nothing: the source offers no URL list
    int expectedStarts;
};

class FileDragMonitorContentTest : public FileDragMonitorTest,
                                   public ::testing::WithParamInterface<DragCase>
{
};

TEST_P(FileDragMonitorContentTest, JudgesEachDragOnceByItsImageFiles)
{
    const auto monitor = makeMonitor();
    std::optional<QList<QUrl>> urls;
    if (GetParam().offeredFiles) {
        // An engaged but empty list keeps EmptyList apart from NoUrlList, where the optional
        // itself stays empty.
        urls.emplace();
        for (const char *name : *GetParam().offeredFiles)
            urls->append(url(name));
    }
    watcher.beginDrag(urls);
    watcher.drag(300);

    EXPECT_EQ(starts, GetParam().expectedStarts);
    EXPECT_EQ(watcher.offer.reads, 1) << "the content is read once per drag";

    watcher.buttonDown = false;
    clock.advance(50ms);
    // Ends must equal starts: a drag that was judged not to carry images gets no end callback
    // either.
    EXPECT_EQ(ends, GetParam().expectedStarts);
}

using Files = std::vector<const char *>;

INSTANTIATE_TEST_SUITE_P(
    Drags, FileDragMonitorContentTest,
    ::testing::Values(DragCase{"OneImage", Files{"photo.png"}, 1},
                      DragCase{"ImageAndText", Files{"notes.txt", "photo.png"}, 1},
                      DragCase{"TextFileOnly", Files{"notes.txt"}, 0},
                      DragCase{"MissingFile", Files{"gone.png"}, 0},
                      DragCase{"EmptyList", Files{}, 0}, DragCase{"NoUrlList", std::nullopt, 0}),
    [](const ::testing::TestParamInfo<DragCase> &testCase) { return testCase.param.name; });

TEST_F(FileDragMonitorTest, OrdinaryMouseDragWithoutNewContentIsNotLookedAt)
{
    // Sets the offer directly instead of calling beginDrag(), so the change count stays 0 and the
    // image must go unread.
    watcher.offer.offered = QList<QUrl>{url("photo.png")};
    const auto monitor = makeMonitor();
    watcher.buttonDown = true;
    watcher.drag(50);

    EXPECT_EQ(starts, 0);
    EXPECT_EQ(watcher.offer.reads, 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(FileDragMonitorTest, ContentLeftBeforeConstructionNeverCounts)
{
    // The count is already 1 when the monitor is built, so later events show it no change.
    watcher.beginDrag(QList<QUrl>{url("photo.png")});
    const auto monitor = makeMonitor();
    watcher.drag(10);

    EXPECT_EQ(starts, 0);
}

TEST_F(FileDragMonitorTest, LongDragStartsOnceAndEndsWithinOnePollOfTheRelease)
{
    const auto monitor = makeMonitor();
    watcher.beginDrag(QList<QUrl>{url("photo.png")});
    watcher.drag();
    ASSERT_EQ(starts, 1);

    // Hundreds of events while the button stays down, a new selection owner among them.
    for (int poll = 0; poll < 10; ++poll) {
        watcher.drag(30);
        clock.advance(50ms);
    }
    // The count goes from 1 to 2 with the button still held; neither a second start nor a second
    // read may follow.
    watcher.count += 1;
    watcher.drag(30);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(watcher.offer.reads, 1) << "nothing is read while a drag is watched";

    // Releasing 20 ms into a 50 ms step leaves 30 ms until the next check, by which the end must
    // have come.
    clock.advance(20ms);
    watcher.buttonDown = false;
    clock.advance(30ms);
    EXPECT_EQ(ends, 1);
    clock.advance(1000ms);
    EXPECT_EQ(ends, 1);
    // Polling has to stop with the drag, or an idle monitor would keep waking up.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(FileDragMonitorTest, ButtonAlreadyUpEndsInTheNextTurnWithoutWaiting)
{
    const auto monitor = makeMonitor();
    watcher.beginDrag(QList<QUrl>{url("photo.png")});
    // Undoes the press made by beginDrag() before the first drag event reaches the monitor.
    watcher.buttonDown = false;
    watcher.drag();

    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 0) << "the end is never reported from inside the start";
    clock.advance(0ms);
    EXPECT_EQ(ends, 1);
}

TEST_F(FileDragMonitorTest, SecondDragIsRecognisedAgain)
{
    const auto monitor = makeMonitor();
    for (int dragNumber = 1; dragNumber <= 2; ++dragNumber) {
        watcher.beginDrag(QList<QUrl>{url("photo.png")});
        watcher.drag(5);
        watcher.buttonDown = false;
        clock.advance(50ms);
        EXPECT_EQ(starts, dragNumber);
        EXPECT_EQ(ends, dragNumber);
    }
}

TEST_F(FileDragMonitorTest, EndCallbackSeesNoDragInProgress)
{
    // A drag that begins from inside the end callback is recognised at once.
    FileDragMonitor monitor(
        watcher, [this] { ++starts; },
        [this] {
            ++ends;
            // Without this guard every end would begin another drag. The nested beginDrag() also
            // presses the button again, so the second drag stays open: two starts but one end.
            if (ends == 1) {
                watcher.beginDrag(QList<QUrl>{url("photo.png")});
                watcher.drag();
            }
        },
        clock);
    watcher.beginDrag(QList<QUrl>{url("photo.png")});
    watcher.drag();
    watcher.buttonDown = false;
    clock.advance(0ms);

    EXPECT_EQ(ends, 1);
    EXPECT_EQ(starts, 2);
}

TEST_F(FileDragMonitorTest, GoneMonitorReportsNothingMore)
{
    auto monitor = makeMonitor();
    watcher.beginDrag(QList<QUrl>{url("photo.png")});
    watcher.drag();
    // Destroyed in mid-drag, while the end is still owed; neither the release nor a fresh drag may
    // reach the callbacks.
    monitor.reset();

    watcher.buttonDown = false;
    clock.advance(100ms);
    watcher.beginDrag(QList<QUrl>{url("photo.png")});
    watcher.drag();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 0);
}

} // namespace
