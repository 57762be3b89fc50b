/*
 * Runs the updater against a local HTTP server and a clock moved by hand, so that a day's wait
 * takes no real time. The fixture fills an environment with the feed address, the current version
 * 2.0, the store and a fake presenter, and hands it to a controller that holds the updater.
 * Calling start() again builds a new controller over the same store, clock and server, which plays
 * a restart. Timers follow the manual clock but replies need the event loop, so the helpers
 * trigger a check and then spin until the updater is ready again.
 */
#include "platform/updates/Updater.h"
#include "platform/defaults/InMemoryDefaults.h"
#include "platform/updates/UpdateController.h"

#include "LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "UpdateTestDoubles.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Screen = FakePresenter::Screen;
using Kind = UpdateCheckError::Kind;

namespace {

// The version goes in twice, as the version field and as the end of the release page address, so a
// test can tell from the opened page which release was meant.
QByteArray feedFor(const char *version)
{
    return QByteArray(R"({"version": ")") + version +
           R"(", "releasePage": "https://dropkiln.example/releases/)" + version + R"("})";
}

class UpdaterTest : public ::testing::Test
{
protected:
    // Unless a test serves something else, the feed offers 2.1, which is newer than the current
    // 2.0.
    UpdaterTest() { serveVersion("2.1"); }

    void serveVersion(const char *version)
    {
        server.setResponse(u"/feed.json"_s, LoopbackHttpServer::Response::json(feedFor(version)));
    }

    UpdaterEnvironment environment()
    {
        UpdaterEnvironment env(defaults);
        env.feedUrl = server.url(u"/feed.json"_s);
        env.currentVersion = u"2.0"_s;
        env.clock = clock;
        env.applicationInFocus = [this] { return inFocus; };
        env.openReleasePage = [this](const QUrl &page) { openedPages.append(page); };
        // The updater receives the ownership and the fixture keeps only a plain pointer, good for
        // as long as the updater keeps the presenter. A pointer that is still null after a check
        // shows that no presenter was ever asked for.
        env.makePresenter = [this] {
            auto fake = std::make_unique<FakePresenter>();
            presenter = fake.get();
            return fake;
        };
        // Small enough for the "too large" case to pass it with 8192 bytes of padding.
        env.maximumFeedBytes = 4096;
        return env;
    }

    // The old controller is destroyed before the new one is built. A plain assignment would build
    // the new one first, and for a moment two updaters would share the store and the clock. The
    // returned reference is good only until the next start().
    Updater &start(UpdaterEnvironment env)
    {
        presenter = nullptr;
        controller.reset();
        controller = std::make_unique<UpdateController>(true, &updaterDelegate, &userDriverDelegate,
                                                        std::move(env));
        return *controller->updater();
    }
    Updater &start() { return start(environment()); }

    // Moves the clock on; a check that this starts is waited for.
    void advance(std::chrono::milliseconds by)
    {
        // When the step starts no check, the condition already holds and the wait ends at once.
        // Tests where the updater stays unable to check must move the clock directly, as this wait
        // would fail.
        clock->advance(by);
        EXPECT_TRUE(spinUntil([this] { return controller->updater()->canCheckForUpdates(); }));
    }

    void checkNow()
    {
        controller->updater()->checkForUpdates();
        EXPECT_TRUE(spinUntil([this] { return controller->updater()->canCheckForUpdates(); }));
    }

    // Times are counted back from the manual clock. A negative value gives a time in the future:
    // -240h lies ten days ahead of now.
    qint64 msecsAgo(std::chrono::milliseconds ago) const
    {
        return clock->now().toMSecsSinceEpoch() - ago.count();
    }

    LoopbackHttpServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    InMemoryDefaults defaults;
    bool inFocus = false;
    QList<QUrl> openedPages;
    FakePresenter *presenter = nullptr;
    RecordingUpdaterDelegate updaterDelegate;
    RecordingUserDriverDelegate userDriverDelegate;
    std::unique_ptr<UpdateController> controller;
};

TEST_F(UpdaterTest, WithoutAFeedUpdatesAreOff)
{
    UpdaterEnvironment env = environment();
    env.feedUrl = QUrl();
    Updater &updater = start(std::move(env));

    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    // Turning the setting on must have no effect while there is no feed.
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    updater.checkForUpdates();
    // The clock is moved directly because advance() waits for canCheckForUpdates(), which stays
    // false here. With no timer pending, no later step could start a check either.
    clock->advance(48h);
    EXPECT_EQ(clock->pendingTimers(), 0);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(presenter, nullptr);
}

struct ScheduleCase
{
    const char *name;
    // Empty means that no check time is stored; a negative value means that the stored time lies
    // in the future.
    std::optional<std::chrono::milliseconds> lastCheckAgo;
    std::chrono::milliseconds firstCheckAfter;
};

TEST_F(UpdaterTest, TheFirstScheduledCheckFollowsTheLastOne)
{
    // A check is due 24 hours after the last one, but no sooner than one minute after the start.
    // So 23h ago leaves 1h, 1min ago leaves 23h 59min, and 48h ago is overdue and gives the one
    // minute. A stored time in the future is not waited for: instead of 240h + 24h the wait is a
    // plain 24h.
    const ScheduleCase cases[] = {
        {"never checked", std::nullopt, 1min},
        {"checked 23 hours ago", 23h, 1h},
        {"checked a minute before a restart", 1min, 23h + 59min},
        {"checked two days ago", 48h, 1min},
        {"clock turned back ten days", -240h, 24h},
    };
    for (const ScheduleCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The round before left its own check time in the store, which would turn "never checked"
        // into a case with a last check.
        defaults.remove(Updater::lastCheckTimeKey());
        if (c.lastCheckAgo)
            defaults.setInteger(Updater::lastCheckTimeKey(), msecsAgo(*c.lastCheckAgo));
        // The server counts on through all the rounds, so each round compares with the count at
        // its start.
        const int requestsBefore = server.requestCount();
        start();

        // Stopping one second short and then taking that second pins the due time from both sides.
        advance(c.firstCheckAfter - 1s);
        EXPECT_EQ(server.requestCount(), requestsBefore);
        advance(1s);
        EXPECT_EQ(server.requestCount(), requestsBefore + 1);
    }
}

TEST_F(UpdaterTest, ChecksDailyAndRemembersTheLastCheckAcrossRestarts)
{
    Updater &updater = start();
    QSignalSpy canCheckChanges(&updater, &Updater::canCheckForUpdatesChanged);
    advance(1min);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(server.requests().first().contains("\r\nUser-Agent: Dropkiln/2.0\r\n"));
    EXPECT_EQ(canCheckChanges.count(), 2) << "false while checking, then true again";
    // Exact equality works because the manual clock stands still while the reply is awaited.
    EXPECT_EQ(updater.lastCheckTime(), clock->now());

    updater.start(); // only the first start counts
    // The day runs from the check made at the first minute. A second start() that set up the
    // schedule again would bring a request before this point.
    advance(24h - 1s);
    EXPECT_EQ(server.requestCount(), 1);
    advance(1s);
    EXPECT_EQ(server.requestCount(), 2);

    start(); // a restart right after that check
    // An updater that had forgotten the last check would ask after one minute, well inside this
    // hour. The remaining 23h complete the day since the check before the restart.
    advance(1h);
    EXPECT_EQ(server.requestCount(), 2);
    advance(23h);
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(UpdaterTest, OneCheckAtATime)
{
    LoopbackHttpServer::Response silent;
    // The server takes the request but gives no answer, so the check stays open until its
    // deadline.
    silent.silent = true;
    server.setResponse(u"/feed.json"_s, silent);
    Updater &updater = start();

    updater.checkForUpdates();
    EXPECT_FALSE(updater.canCheckForUpdates());
    ASSERT_TRUE(spinUntil([this] { return server.requestCount() == 1; }));
    updater.checkForUpdates();
    // One second short of the deadline. There is no condition to wait for, so the event loop is
    // turned a fixed number of times to let a wrongly sent second request arrive.
    clock->advance(29s);
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(updater.canCheckForUpdates());

    // Brings the total to 30s. The outcome is expected right after the step, without turning the
    // event loop.
    clock->advance(1s); // the fetch deadline
    EXPECT_TRUE(updater.canCheckForUpdates());
    ASSERT_NE(presenter, nullptr);
    // A single Checking screen also shows that the second checkForUpdates() was ignored and not
    // queued.
    EXPECT_EQ(presenter->screens, (std::vector{Screen::Checking, Screen::Error}));
    EXPECT_EQ(presenter->lastText, UpdateCheckError{Kind::TimedOut}.message());
}

TEST_F(UpdaterTest, TheAutomaticCheckSettingIsKeptInTheStore)
{
    Updater &updater = start();
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    QSignalSpy changes(&updater, &Updater::automaticallyChecksForUpdatesChanged);
    updater.setAutomaticallyChecksForUpdates(false);
    // Setting the same value again must not notify, hence one change in all.
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(defaults.object(Updater::automaticChecksKey()) == QVariant(false));

    // Turning automatic checks off leaves checks by hand possible, so the wait in advance() ends
    // at once and two days pass without a request.
    advance(48h);
    EXPECT_EQ(server.requestCount(), 0);

    Updater &restarted = start();
    EXPECT_FALSE(restarted.automaticallyChecksForUpdates());
    advance(48h);
    EXPECT_EQ(server.requestCount(), 0);
    restarted.setAutomaticallyChecksForUpdates(true);
    // Nothing was ever checked in this store, so turning the setting on makes the first check due
    // after one minute.
    advance(1min);
    EXPECT_EQ(server.requestCount(), 1);
}

struct OutcomeCase
{
    const char *name;
    LoopbackHttpServer::Response response;
    Screen screen;
    // What the presenter was last given: the current version when up to date, the offered version
    // for an update, or the error's message.
    QString text;
};

TEST_F(UpdaterTest, AUserCheckShowsItsOutcome)
{
    // "2.0.0" counts as equal to 2.0, and the text shown is the current "2.0" and not the feed's
    // spelling. An older 1.9 is treated the same way, while 2.0.1 is an update. The malformed feed
    // lacks its closing brace.
    const OutcomeCase cases[] = {
        {"up to date", LoopbackHttpServer::Response::json(feedFor("2.0.0")), Screen::UpToDate,
         u"2.0"_s},
        {"older in the feed", LoopbackHttpServer::Response::json(feedFor("1.9")), Screen::UpToDate,
         u"2.0"_s},
        {"newer", LoopbackHttpServer::Response::json(feedFor("2.0.1")), Screen::Update, u"2.0.1"_s},
        {"malformed", LoopbackHttpServer::Response::json(R"({"version": "2.1")"), Screen::Error,
         UpdateCheckError{Kind::Malformed}.message()},
        {"missing", LoopbackHttpServer::Response::withStatus(404), Screen::Error,
         UpdateCheckError{Kind::ServerError, 404}.message()},
    };
    for (const OutcomeCase &c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse(u"/feed.json"_s, c.response);
        // A new start gives each case its own presenter, so its list of screens holds this check
        // alone.
        start();
        checkNow();
        ASSERT_NE(presenter, nullptr);
        EXPECT_EQ(presenter->screens, (std::vector{Screen::Checking, c.screen}));
        EXPECT_EQ(presenter->lastText, c.text);
    }
}

struct SilentFailureCase
{
    const char *name;
    LoopbackHttpServer::Response response;
    Kind kind;
};

TEST_F(UpdaterTest, AScheduledCheckFailsSilently)
{
    // Valid JSON followed by 8192 spaces, above the 4096 byte limit. With no Content-Length sent,
    // the size can't be read from a header and shows only as the bytes come in.
    auto tooLarge = LoopbackHttpServer::Response::json(feedFor("2.1") + QByteArray(8192, ' '));
    tooLarge.sendContentLength = false;
    const QUrl plainHttp(u"http://localhost:%1/feed.json"_s.arg(server.port()));
    const SilentFailureCase cases[] = {
        {"malformed", LoopbackHttpServer::Response::json("<html>"), Kind::Malformed},
        {"too large", tooLarge, Kind::TooLarge},
        {"redirect to plain http", LoopbackHttpServer::Response::redirect(plainHttp),
         Kind::InsecureRedirect},
        {"server error", LoopbackHttpServer::Response::withStatus(503), Kind::ServerError},
    };
    for (const SilentFailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse(u"/feed.json"_s, c.response);
        updaterDelegate.results.clear();
        userDriverDelegate.events.clear();
        // With the last round's check time still stored, the next check would be a day away and
        // not one minute.
        defaults.remove(Updater::lastCheckTimeKey());
        start();
        advance(1min);
        ASSERT_EQ(updaterDelegate.results.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(updaterDelegate.results[0]));
        EXPECT_EQ(std::get<UpdateCheckError>(updaterDelegate.results[0]).kind, c.kind);
        // The failure reaches the delegate as a result, but no presenter is even made, and the
        // user driver delegate hears only that the check finished.
        EXPECT_EQ(presenter, nullptr);
        EXPECT_EQ(userDriverDelegate.events, QStringList({u"finish"_s}));
    }
}

TEST_F(UpdaterTest, ASkippedVersionIsOnlyShownWhenAskedFor)
{
    inFocus = true;
    start();
    advance(1min);
    ASSERT_TRUE(presenter && presenter->isShown());
    presenter->choose(UpdateChoice::Skip);
    // Skipping stores the version itself, so the choice is tied to 2.1 and does not silence later
    // releases. It opens no page.
    EXPECT_EQ(defaults.string(Updater::skippedVersionKey()).value_or(QString()), u"2.1"_s);
    EXPECT_TRUE(openedPages.isEmpty());

    // There is no restart in this test, so the same presenter and delegates go on recording;
    // clearing them leaves only what the next check adds.
    userDriverDelegate.events.clear();
    presenter->screens.clear();
    // The feed is fetched as usual and still offers 2.1, but the skipped version leads to no
    // question and no screen.
    advance(24h);
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(userDriverDelegate.events, QStringList({u"finish"_s}));
    EXPECT_TRUE(presenter->screens.empty());

    // A check asked for by the user shows the skipped version all the same, and Install then opens
    // its release page.
    checkNow();
    EXPECT_EQ(presenter->screens, (std::vector{Screen::Checking, Screen::Update}));
    presenter->choose(UpdateChoice::Install);
    EXPECT_EQ(openedPages, QList<QUrl>({QUrl(u"https://dropkiln.example/releases/2.1"_s)}));

    // 2.2 is not the stored skipped version, so the scheduled check asks about it again.
    serveVersion("2.2");
    userDriverDelegate.events.clear();
    advance(24h);
    EXPECT_EQ(userDriverDelegate.events.first(), u"ask 2.2 focus"_s);
}

} // namespace
