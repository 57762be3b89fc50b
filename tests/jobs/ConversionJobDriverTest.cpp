#include "jobs/ConversionJobDriver.h"
#include "JobsTestPrinters.h"
#include "jobs/ConversionStatus.h"
#include "jobs/ResultMessages.h"
#include "platform/defaults/InMemoryDefaults.h"
#include "settings/ResizeSettings.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Batches that end when the test says so.
class ControlledBatches
{
public:
    // One started batch. It holds the promise open, and keeps the stop token so that a test can
    // see whether the driver asked this batch to stop.
    struct Call
    {
        QList<QUrl> urls;
        ConversionOptions options;
        std::stop_token stop;
        QPromise<ConversionResult> promise;
    };

    // The returned function captures this object, so it must outlive any driver that uses it.
    // Calls are stored in the order the batches start, which is the index that at(), succeed() and
    // fail() take.
    ConversionJobDriver::Batch batch()
    {
        return [this](const QList<QUrl> &urls, const ConversionOptions &options,
                      std::stop_token stop) {
            auto call = std::make_unique<Call>();
            call->urls = urls;
            call->options = options;
            call->stop = std::move(stop);
            call->promise.start();
            QFuture<ConversionResult> future = call->promise.future();
            // The call lives on the heap, so references from at() stay valid when a later batch
            // makes the vector grow.
            m_calls.push_back(std::move(call));
            return future;
        };
    }

    std::size_t count() const { return m_calls.size(); }
    const Call &at(std::size_t index) const { return *m_calls.at(index); }

    // Adds the result before finishing, as a finished promise takes no more results. Each batch
    // can be ended once, by this or by fail().
    void succeed(std::size_t index, const ConversionResult &result)
    {
        QPromise<ConversionResult> &promise = m_calls.at(index)->promise;
        promise.addResult(result);
        promise.finish();
    }

    // Ends the batch with an exception and no result. Its text is not what the user sees: the
    // tests expect the general message about a failed save.
    void fail(std::size_t index)
    {
        QPromise<ConversionResult> &promise = m_calls.at(index)->promise;
        promise.setException(std::make_exception_ptr(std::runtime_error("disk full")));
        promise.finish();
    }

private:
    std::vector<std::unique_ptr<Call>> m_calls;
};

const ConversionResult threeSaved{3, 0, 3'000'000, 750'000};
// Stands for a drop of five files: 3 saved and 2 failed, hence "2 of 5 images failed".
const ConversionResult twoOfFiveFailed{3, 2, 3'000'000, 750'000};

// The paths are only compared and counted, as the controlled batches open nothing. Equal counts
// give equal lists, so a test can rebuild the list it dropped.
QList<QUrl> files(int count)
{
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/images/photo-%1.jpg").arg(i)));
    return urls;
}

// Builds a driver whose hooks all write down what they saw, mostly the phase at the moment of the
// call, so that tests can check the order of steps and not just the outcome.
class ConversionJobDriverTest : public testing::Test
{
protected:
    ConversionJobDriverTest()
    {
        QObject::connect(&status, &ConversionStatus::phaseChanged,
                         [this](const Phase &phase) { shown.push_back(phase); });
    }

    // The hooks capture the fixture and read its status, batches and clock, so whatever driver
    // receives them must be gone before those members are.
    ConversionJobDriver::Collaborators collaborators()
    {
        ConversionJobDriver::Collaborators hooks;
        hooks.updateStatusIcon = [this] { iconPhases.push_back(status.phase()); };
        hooks.dismissResult = [this] { dismissPhases.push_back(status.phase()); };
        hooks.beep = [this] {
            ++beeps;
            phaseAtBeep = status.phase();
        };
        hooks.resultShown = [this](const Phase &result, const ConversionOptions &options) {
            resultsShown.emplace_back(result, options);
            phaseAtResultShown = status.phase();
        };
        hooks.convertImages = batches.batch();
        // Only takes notes and ends no batch. Each wait adds one entry per batch begun so far, so
        // two batches and one wait give two entries.
        hooks.waitForBatches = [this] {
            ++waits;
            for (std::size_t i = 0; i < batches.count(); ++i)
                stoppedAtWait.push_back(batches.at(i).stop.stop_requested());
        };
        hooks.clock = &clock;
        return hooks;
    }

    // Lets the queued job start and finished batches report back.
    static void settle()
    {
        // One pass may not be enough, since handling one event can queue the next.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Returns with the batch started and its files counted; tests that need the moment before the
    // start call handleDrop() themselves.
    void drop(int count)
    {
        driver.handleDrop(files(count));
        settle();
    }

    void succeed(std::size_t batch, const ConversionResult &result)
    {
        batches.succeed(batch, result);
        settle();
    }

    void fail(std::size_t batch)
    {
        batches.fail(batch);
        settle();
    }

    // Built with the same function that turns counts into a phase, so comparing with it proves the
    // numbers passed on, not the wording; tests check the wording separately.
    static Phase threeSavedPhase()
    {
        return resultPhase(threeSaved.savedCount, threeSaved.failedCount, threeSaved.originalBytes,
                           threeSaved.outputBytes);
    }

    InMemoryDefaults defaults;
    ResizeSettings settings{defaults};
    ConversionStatus status;
    ControlledBatches batches;
    ManualClock clock;
    std::vector<Phase> shown;         // every change the status announced
    std::vector<Phase> iconPhases;    // the status whenever the icon was refreshed
    std::vector<Phase> dismissPhases; // the status whenever the shelf was told to dismiss
    int beeps = 0;
    std::optional<Phase> phaseAtBeep;
    // Every result as the hook heard it, with the options of its job.
    std::vector<std::pair<Phase, ConversionOptions>> resultsShown;
    std::optional<Phase> phaseAtResultShown;
    int waits = 0;                   // calls of waitForBatches
    std::vector<bool> stoppedAtWait; // each batch's stop, as it stood at each wait
    // Declared last on purpose: it is built once everything its hooks touch exists, and destroyed
    // first. Its destruction calls waitForBatches, which still writes to the members above.
    ConversionJobDriver driver{settings, status, collaborators()};
};

TEST_F(ConversionJobDriverTest, ShowsProcessingThenTheResultThenIdleTwoSecondsLater)
{
    driver.handleDrop(files(3));
    // Processing shows before the batch has even started.
    EXPECT_EQ(status.phase(), Phase::processing(3));
    EXPECT_EQ(batches.count(), 0u);
    settle();
    ASSERT_EQ(batches.count(), 1u);
    EXPECT_EQ(batches.at(0).urls, files(3));

    succeed(0, threeSaved);
    EXPECT_EQ(status.phase(), threeSavedPhase());
    EXPECT_EQ(status.phase().message(), QStringLiteral("Saved 3 images"));

    // One millisecond short of two seconds the result must still show, and the next millisecond
    // ends it.
    clock.advance(1999ms);
    EXPECT_EQ(status.phase(), threeSavedPhase());
    clock.advance(1ms);
    EXPECT_EQ(status.phase(), Phase::idle());

    // The exact list also rules out a phase announced twice.
    EXPECT_EQ(shown, (std::vector<Phase>{Phase::processing(3), threeSavedPhase(), Phase::idle()}));
    // The icon follows every phase, after the status has it.
    EXPECT_EQ(iconPhases, shown);
    EXPECT_EQ(beeps, 0);
}

TEST_F(ConversionJobDriverTest, ShelfIsDismissedOnlyOnTheReturnToIdle)
{
    drop(3);
    succeed(0, threeSaved);
    // This drop arrives while the first result shows and cancels its return to idle, so the two
    // results lead to a single dismissal.
    drop(1);
    fail(1);
    EXPECT_TRUE(dismissPhases.empty());

    clock.advance(2s);
    // The recorded phase is idle, so the status changes before the shelf is told.
    EXPECT_EQ(dismissPhases, std::vector<Phase>{Phase::idle()});
}

TEST_F(ConversionJobDriverTest, DropDuringAResultCancelsItsReturnToIdle)
{
    drop(3);
    succeed(0, threeSaved);
    // Counting from the first result, the drop comes at 1500 ms and the next check at 2500 ms,
    // past the 2000 ms when idle was due.
    clock.advance(1500ms);

    drop(2);
    EXPECT_EQ(status.phase(), Phase::processing(2));
    // The first result's two seconds are over; the new job is untouched.
    clock.advance(1s);
    EXPECT_EQ(status.phase(), Phase::processing(2));
    EXPECT_TRUE(dismissPhases.empty());

    succeed(1, ConversionResult{2, 0, 2000, 1000});
    clock.advance(1999ms);
    EXPECT_EQ(status.phase().message(), QStringLiteral("Saved 2 images"));
    clock.advance(1ms);
    EXPECT_EQ(status.phase(), Phase::idle());
}

// One way for a batch of five files to end, with the beeps and message it must lead to.
struct BeepCase
{
    const char *name;
    std::optional<ConversionResult> result; // none: the batch fails
    int beeps;
    const char *message;
};

// Found by GoogleTest through its name and argument type; a failing case is then printed by name
// instead of as raw bytes.
void PrintTo(const BeepCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConversionJobDriverBeepTest : public ConversionJobDriverTest,
                                    public testing::WithParamInterface<BeepCase>
{
};

TEST_P(ConversionJobDriverBeepTest, BeepsOnceForAFailureBeforeShowingIt)
{
    const BeepCase &c = GetParam();
    // Saved and failed counts add up to five in each case that has a result.
    drop(5);
    if (c.result)
        succeed(0, *c.result);
    else
        fail(0);

    EXPECT_EQ(beeps, c.beeps);
    EXPECT_EQ(status.phase().message(), QString::fromUtf8(c.message));
    if (c.beeps > 0) {
        // The beep announces the failure: it comes while processing still shows.
        EXPECT_EQ(phaseAtBeep, Phase::processing(5));
    }
    // The return to idle must not beep again.
    clock.advance(2s);
    EXPECT_EQ(beeps, c.beeps);
}

// noneRead and writingStoppedAtTheFirst have the same counts, 0 saved and 5 failed; only the error
// text in the result tells a failed write from unreadable images. Once something was saved, as in
// writingStoppedAfterTwo, the counts decide the message despite that text.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ConversionJobDriverBeepTest,
    testing::Values(
        BeepCase{"allSaved", ConversionResult{5, 0, 5000, 1000}, 0, "Saved 5 images"},
        BeepCase{"someFailed", ConversionResult{3, 2, 3000, 1000}, 1, "2 of 5 images failed"},
        BeepCase{"noneRead", ConversionResult{0, 5, 0, 0}, 1, "Couldn't read the images"},
        BeepCase{"writeFailed", std::nullopt, 1, "Couldn't save the images"},
        // A disk that filled up after two outputs: saved and failed counts, as any failure.
        BeepCase{"writingStoppedAfterTwo",
                 ConversionResult{2, 3, 2000, 1000, QStringLiteral("No space left on device")}, 1,
                 "3 of 5 images failed"},
        BeepCase{"writingStoppedAtTheFirst",
                 ConversionResult{0, 5, 0, 0, QStringLiteral("No space left on device")}, 1,
                 "Couldn't save the images"}),
    [](const testing::TestParamInfo<BeepCase> &param) { return std::string(param.param.name); });

TEST_F(ConversionJobDriverTest, SettingsChangedDuringABatchDoNotChangeIt)
{
    settings.setMaxPixelSize(640);
    settings.setQualityPercent(50);
    settings.setOutputFormat(OutputFormat::png);
    // Taken before the drop as the reference: the job must carry these values even though its
    // batch starts after the settings have changed.
    const ConversionOptions atDrop = settings.conversionOptions();

    driver.handleDrop(files(2));
    // Changed before the job task has even started.
    settings.setMaxPixelSize(1920);
    settings.setQualityPercent(90);
    settings.setOutputFormat(OutputFormat::heic);
    settings.setOutputFolder(QUrl::fromLocalFile(QStringLiteral("/elsewhere")));
    settle();

    ASSERT_EQ(batches.count(), 1u);
    EXPECT_EQ(batches.at(0).options, atDrop);
    EXPECT_EQ(batches.at(0).options.maxPixelSize, 640);
    // The setting is a percentage, the option a fraction: 50 becomes 0.5.
    EXPECT_DOUBLE_EQ(batches.at(0).options.quality, 0.5);

    // The next drop takes the new settings.
    drop(1);
    ASSERT_EQ(batches.count(), 2u);
    EXPECT_EQ(batches.at(1).options, settings.conversionOptions());
    EXPECT_EQ(batches.at(1).options.format, OutputFormat::heic);
}

TEST_F(ConversionJobDriverTest, OverlappingJobsEachShowTheirResultInTheOrderTheyEnd)
{
    drop(3);
    drop(5);
    // Both jobs' files are being converted.
    EXPECT_EQ(status.phase(), Phase::processing(8));
    ASSERT_EQ(batches.count(), 2u);

    // The later batch ends first.
    succeed(1, twoOfFiveFailed);
    EXPECT_EQ(status.phase().message(), QStringLiteral("2 of 5 images failed"));
    clock.advance(1500ms);

    // Counting from the first result shown, this one comes at 1500 ms. The earlier return to idle
    // is due at 2000 ms and this one's own at 3500 ms, which explains the two dismissals below.
    succeed(0, threeSaved);
    EXPECT_EQ(status.phase(), threeSavedPhase());
    // The earlier result's return to idle was not cancelled by the later result: it ends
    // this one's display after half a second.
    clock.advance(500ms);
    EXPECT_EQ(status.phase(), Phase::idle());
    EXPECT_EQ(dismissPhases.size(), 1u);
    // The latest return to idle still runs, and finds nothing to change.
    clock.advance(1500ms);
    EXPECT_EQ(status.phase(), Phase::idle());
    EXPECT_EQ(dismissPhases.size(), 2u);
    EXPECT_EQ(beeps, 1);
}

// Where nothing of ours is in view the result is told elsewhere, with the folder that job
// wrote into, though the settings changed meanwhile.
TEST_F(ConversionJobDriverTest, EachShownResultIsHandedOnWithItsJobsOptions)
{
    settings.setOutputFolder(QUrl::fromLocalFile(QStringLiteral("/first")));
    const ConversionOptions first = settings.conversionOptions();
    drop(3);
    settings.setOutputFolder(QUrl::fromLocalFile(QStringLiteral("/second")));
    const ConversionOptions second = settings.conversionOptions();
    drop(5);
    EXPECT_TRUE(resultsShown.empty()) << "nothing while processing";

    succeed(1, twoOfFiveFailed);
    // The batch dropped first ends last, so the results arrive in the reverse order of the drops
    // and each must bring its own job's folder.
    fail(0);
    ASSERT_EQ(resultsShown.size(), 2u);
    EXPECT_EQ(resultsShown[0].first.message(), QStringLiteral("2 of 5 images failed"));
    EXPECT_EQ(resultsShown[0].second, second);
    EXPECT_EQ(resultsShown[1].first, Phase::failed(couldNotSaveMessage()));
    EXPECT_EQ(resultsShown[1].second, first);
    // Overwritten at each result, so this holds the status as it stood at the second one.
    EXPECT_EQ(phaseAtResultShown, resultsShown[1].first) << "after the status shows it";
    clock.advance(2s);
    EXPECT_EQ(resultsShown.size(), 2u) << "the return to idle is no result";
}

TEST_F(ConversionJobDriverTest, AResultEndsInProcessingWhileALaterBatchRuns)
{
    drop(3);
    succeed(0, threeSaved);
    // From here two batches run together, with 2 and 4 files, so processing shows 6 until one of
    // them ends.
    drop(2); // cancels the first result's return to idle
    drop(4);
    // Only the latest return to idle is cancelled by a drop; the first was already.
    clock.advance(5s);
    EXPECT_EQ(status.phase(), Phase::processing(6));

    // Takes its 2 files out of the count, which leaves 4 for when its result has been shown.
    succeed(1, ConversionResult{2, 0, 2000, 1000});
    clock.advance(1s);
    EXPECT_EQ(status.phase().message(), QStringLiteral("Saved 2 images"));
    // That result's two seconds end while the third batch still runs: it shows again.
    clock.advance(1s);
    EXPECT_EQ(status.phase(), Phase::processing(4));
    EXPECT_TRUE(dismissPhases.empty()) << "the shelf keeps showing the work";

    succeed(2, ConversionResult{4, 0, 4000, 1000});
    EXPECT_EQ(status.phase().message(), QStringLiteral("Saved 4 images"));
    clock.advance(2s);
    EXPECT_EQ(status.phase(), Phase::idle());
    EXPECT_EQ(dismissPhases, std::vector<Phase>{Phase::idle()});
}

// The count shown is the sum over running jobs: 10000 + 1 while both run, 10000 once the small one
// is done, and idle only when nothing is left.
TEST_F(ConversionJobDriverTest, ADropDuringALongJobCountsEveryFileStillBeingConverted)
{
    drop(10000);
    drop(1);
    EXPECT_EQ(status.phase(), Phase::processing(10001));
    // The small drop is done first; after its result the long job still shows.
    succeed(1, ConversionResult{1, 0, 1000, 500});
    EXPECT_EQ(status.phase().message(), QStringLiteral("Saved and copied to clipboard"));
    clock.advance(2s);
    EXPECT_EQ(status.phase(), Phase::processing(10000));
    // A batch that fails counts its files out as well.
    fail(0);
    clock.advance(2s);
    EXPECT_EQ(status.phase(), Phase::idle());
}

TEST_F(ConversionJobDriverTest, StoppingStopsEveryRunningBatchBeforeWaitingForIt)
{
    drop(3);
    drop(2);
    ASSERT_EQ(batches.count(), 2u);
    EXPECT_FALSE(batches.at(0).stop.stop_requested());

    driver.stopJobs();
    EXPECT_EQ(waits, 1);
    // Both stops were already requested at the single wait. Stopping and waiting batch by batch
    // would leave the second entry false.
    EXPECT_EQ(stoppedAtWait, (std::vector<bool>{true, true}));
}

TEST_F(ConversionJobDriverTest, ADriverThatGoesAwayStopsAndWaitsForItsBatches)
{
    // A second driver on the same status and batches. The fixture's own driver has had no drop and
    // is still alive at the checks, so the one wait counted comes from this driver's destruction.
    auto shortLived = std::make_unique<ConversionJobDriver>(settings, status, collaborators());
    shortLived->handleDrop(files(3));
    settle();
    ASSERT_EQ(batches.count(), 1u);
    shortLived.reset();
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(stoppedAtWait, std::vector<bool>{true});
}

// Here the batch function throws instead of returning a future. The driver has to turn that into
// the same outcome as a failed batch: one beep, the message about saving, and idle after two
// seconds.
TEST_F(ConversionJobDriverTest, ABatchThatCannotStartIsAFailedSave)
{
    ConversionJobDriver::Collaborators hooks = collaborators();
    hooks.convertImages = [](const QList<QUrl> &, const ConversionOptions &,
                             std::stop_token) -> QFuture<ConversionResult> {
        throw std::runtime_error("no threads");
    };
    ConversionJobDriver throwing(settings, status, hooks);

    throwing.handleDrop(files(1));
    settle();

    EXPECT_EQ(status.phase(), Phase::failed(couldNotSaveMessage()));
    EXPECT_EQ(beeps, 1);
    clock.advance(2s);
    EXPECT_EQ(status.phase(), Phase::idle());
}

// Covers a future that ends with neither a result nor an exception, so asking it for a result
// would find none; the job must still leave processing and report a failure.
TEST_F(ConversionJobDriverTest, ABatchAbandonedWithoutAResultIsAFailedSave)
{
    ConversionJobDriver::Collaborators hooks = collaborators();
    hooks.convertImages = [](const QList<QUrl> &, const ConversionOptions &, std::stop_token) {
        QPromise<ConversionResult> promise;
        promise.start();
        return promise.future(); // the promise goes away unfinished: cancelled
    };
    ConversionJobDriver abandoning(settings, status, hooks);

    abandoning.handleDrop(files(2));
    settle();

    EXPECT_EQ(status.phase(), Phase::failed(couldNotSaveMessage()));
    EXPECT_EQ(beeps, 1);
}

TEST_F(ConversionJobDriverTest, NothingRunsForADriverThatIsGone)
{
    auto shortLived = std::make_unique<ConversionJobDriver>(settings, status, collaborators());
    shortLived->handleDrop(files(3));
    settle();
    // Calls the batches directly because the fixture's succeed() would also process events. This
    // way the batch has finished, but its report has not been handled when the driver goes away.
    batches.succeed(0, threeSaved);
    shortLived.reset();
    settle();
    clock.advance(2s);

    // Nobody is left to change the status, so it keeps the last phase the driver set.
    EXPECT_EQ(status.phase(), Phase::processing(3));
}

// The engine's own batch (the default), with a folder that cannot be created (its parent is a
// file).
TEST(ConversionJobDriverEngineTest, UnwritableFolderFailsToSaveThenReturnsToIdle)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString blocker = scratch.filePath(QStringLiteral("not-a-folder"));
    ASSERT_TRUE(Fixtures::writeFile(blocker, "x"));
    const QString source = scratch.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(Fixtures::writeImage(source, 64, 48));

    InMemoryDefaults defaults;
    ResizeSettings settings(defaults);
    // A folder cannot be created beneath a regular file, so saving fails whatever rights the test
    // runs with.
    settings.setOutputFolder(QUrl::fromLocalFile(blocker + QStringLiteral("/Dropkiln")));
    ConversionStatus status;
    int beeps = 0;
    ManualClock clock;
    // The hooks not set here stay at their defaults, so this also runs the driver without an icon,
    // shelf or result hook.
    ConversionJobDriver::Collaborators hooks;
    hooks.beep = [&beeps] { ++beeps; };
    // The conversion takes real time, but the two seconds of the result pass only when the test
    // advances this clock.
    hooks.clock = &clock;
    ConversionJobDriver driver(settings, status, hooks);

    driver.handleDrop({QUrl::fromLocalFile(source)});
    // A generous limit for real work; if it runs out, the status still says processing and the
    // next check fails instead of the test hanging.
    QDeadlineTimer deadline(60000);
    while (status.phase().kind() == Phase::Kind::processing && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_EQ(status.phase(), Phase::failed(QStringLiteral("Couldn't save the images")));
    EXPECT_EQ(beeps, 1);
    // The failed attempt must not have replaced the file with a folder.
    EXPECT_FALSE(QFileInfo(blocker).isDir());
    clock.advance(1999ms);
    EXPECT_EQ(status.phase(), Phase::failed(QStringLiteral("Couldn't save the images")));
    clock.advance(1ms);
    EXPECT_EQ(status.phase(), Phase::idle());
}

} // namespace
