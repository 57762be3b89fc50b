/*
 * Checks when a found update becomes a pending version, what clears it again and what is logged.
 * Tests build the updater with makeUpdater, move a manual clock or ask for a check, and then
 * compare the pending version, the signal spy, the captured log and the visible window. Feeds come
 * from a loopback server, though some tests pass an empty address and call the delegate methods
 * directly. Log capture runs through file-level pointers that the fixture sets and clears, so only
 * one fixture may live at a time.
 */
#include "updates/AppUpdater.h"

#include "platform/defaults/InMemoryDefaults.h"
#include "platform/updates/UpdateController.h"
#include "platform/updates/UpdateWindow.h"
#include "platform/updates/Updater.h"

#include "platform/updates/LoopbackHttpServer.h"
#include "support/ManualClock.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A Qt message handler is a plain function without captures, so its target has to be global. Null
// means that nothing is captured.
QStringList *capturedLog = nullptr;
QtMessageHandler previousHandler = nullptr;

// Takes messages of the updates category out of the normal output and passes the others on to the
// handler that was installed before.
void captureUpdatesLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (capturedLog && qstrcmp(context.category, "app.dropkiln.Dropkiln.updates") == 0) {
        EXPECT_EQ(type, QtInfoMsg);
        capturedLog->append(message);
        return;
    }
    previousHandler(type, context, message);
}

QByteArray feedFor(const char *version)
{
    return QByteArray(R"({"version": ")") + version +
           R"(", "releasePage": "https://dropkiln.example/releases/)" + version + R"("})";
}

// The version must parse, because the result is dereferenced directly.
UpdateItem item(const QString &version)
{
    return {*UpdateVersion::parse(version), version, QUrl(u"https://dropkiln.example/"_s), {}};
}

class AppUpdaterTest : public ::testing::Test
{
protected:
    // Serves 2.1, newer than the 2.0 that makeUpdater reports, so a check finds an update unless a
    // test changes the feed.
    AppUpdaterTest()
    {
        serveVersion("2.1");
        capturedLog = &log;
        previousHandler = qInstallMessageHandler(captureUpdatesLog);
    }
    // The updater goes first, while its messages can still be captured. The handler is then
    // restored before log, which capturedLog points to, is destroyed.
    ~AppUpdaterTest() override
    {
        appUpdater.reset();
        qInstallMessageHandler(previousHandler);
        capturedLog = nullptr;
    }

    void serveVersion(const char *version)
    {
        server.setResponse(u"/feed.json"_s, LoopbackHttpServer::Response::json(feedFor(version)));
    }

    // No argument means the loopback feed, while an explicit empty QUrl is a value and is kept. A
    // second call destroys the previous updater, so references returned earlier become invalid.
    // The spy is attached after construction and starts at zero on each call.
    AppUpdater &makeUpdater(std::optional<QUrl> feedUrl = std::nullopt)
    {
        appUpdater.reset();
        UpdaterEnvironment env(defaults);
        env.feedUrl = feedUrl.value_or(server.url(u"/feed.json"_s));
        env.currentVersion = u"2.0"_s;
        env.clock = clock;
        // Reads the field at the moment of the question, so a test can change inFocus at any time
        // before the check.
        env.applicationInFocus = [this] { return inFocus; };
        env.openReleasePage = [](const QUrl &) {};
        appUpdater = std::make_unique<AppUpdater>(std::move(env));
        changes =
            std::make_unique<QSignalSpy>(appUpdater.get(), &AppUpdater::pendingVersionChanged);
        return *appUpdater;
    }

    Updater &updater() { return *appUpdater->controller()->updater(); }

    // Moves the clock, then runs the event loop until the updater accepts a new check, which the
    // tests take as the end of whatever check the step set off.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        EXPECT_TRUE(spinUntil([this] { return updater().canCheckForUpdates(); }));
    }

    void checkNow()
    {
        updater().checkForUpdates();
        EXPECT_TRUE(spinUntil([this] { return updater().canCheckForUpdates(); }));
    }

    // Closed or hidden windows do not count. The caller does not own the result and should ask
    // again after each step.
    static UpdateWindow *visibleWindow()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<UpdateWindow *>(widget); window && window->isVisible())
                return window;
        return nullptr;
    }

    // Gives an empty string when no window is visible, so a comparison fails cleanly instead of
    // dereferencing null.
    static QString windowHeading()
    {
        UpdateWindow *window = visibleWindow();
        return window ? window->findChild<QLabel *>(u"heading"_s)->text() : QString();
    }

    LoopbackHttpServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    InMemoryDefaults defaults;
    bool inFocus = false;
    QStringList log;
    std::unique_ptr<AppUpdater> appUpdater;
    std::unique_ptr<QSignalSpy> changes;
};

TEST_F(AppUpdaterTest, ConstructionStartsTheFrameworkOnce)
{
    serveVersion("2.0");
    AppUpdater &app = makeUpdater();
    EXPECT_FALSE(app.pendingVersion());
    EXPECT_EQ(app.controller(), app.controller());
    EXPECT_TRUE(updater().canCheckForUpdates());

    advance(1min);
    EXPECT_EQ(server.requestCount(), 1);
    // With the first check at one minute, the next is due at 24h 1min. This step ends at 24h 0min
    // 59s, so a second request would mean an additional start or a wrong interval.
    advance(24h - 1s);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(changes->count(), 0);
}

TEST_F(AppUpdaterTest, AnswersTheFrameworksQuestions)
{
    AppUpdater &app = makeUpdater(QUrl());
    EXPECT_TRUE(app.supportsGentleReminders());
    // For the same item the answer follows the second argument.
    EXPECT_TRUE(app.shouldShowScheduledUpdate(item(u"2.1"_s), true));
    EXPECT_FALSE(app.shouldShowScheduledUpdate(item(u"2.1"_s), false));
}

TEST_F(AppUpdaterTest, AnnouncementsAreLoggedAndOnlyRemindersBecomePending)
{
    AppUpdater &app = makeUpdater(QUrl());

    app.userAttendedToUpdate(item(u"2.1"_s));
    EXPECT_EQ(changes->count(), 0) << "nothing was pending";

    app.updateWillBeShown(true, item(u"2.1"_s), {});
    EXPECT_EQ(log, QStringList({u"Update 2.1 found, announced by Ember's alert"_s}));
    EXPECT_FALSE(app.pendingVersion());
    EXPECT_EQ(changes->count(), 0);

    app.updateWillBeShown(false, item(u"2.1"_s), {});
    EXPECT_EQ(log.last(), u"Update 2.1 found, announced by reminder"_s);
    EXPECT_EQ(app.pendingVersion(), u"2.1"_s);
    EXPECT_EQ(changes->count(), 1);

    app.updateWillBeShown(false, item(u"2.1"_s), {});
    EXPECT_EQ(changes->count(), 1) << "the same version again is no change";
    app.updateWillBeShown(false, item(u"2.2"_s), {});
    EXPECT_EQ(app.pendingVersion(), u"2.2"_s);
    EXPECT_EQ(changes->count(), 2);
    // One alert and three reminders were logged: the repeated 2.1 is logged again although it
    // emits no signal.
    EXPECT_EQ(log.size(), 4);

    // Clearing 2.2 is the third change. The second call finds nothing pending and must stay
    // silent.
    app.updateSessionWillFinish();
    EXPECT_FALSE(app.pendingVersion());
    EXPECT_EQ(changes->count(), 3);
    app.updateSessionWillFinish();
    EXPECT_EQ(changes->count(), 3);
}

TEST_F(AppUpdaterTest, AnUpdateFoundInTheBackgroundIsAnnouncedByTheApp)
{
    AppUpdater &app = makeUpdater();
    advance(1min);
    EXPECT_EQ(app.pendingVersion(), u"2.1"_s);
    EXPECT_EQ(changes->count(), 1);
    EXPECT_EQ(log, QStringList({u"Update 2.1 found, announced by reminder"_s}));
    EXPECT_EQ(visibleWindow(), nullptr);
}

TEST_F(AppUpdaterTest, AnUpdateFoundInFocusIsShownByTheFrameworksWindow)
{
    inFocus = true;
    AppUpdater &app = makeUpdater();
    advance(1min);
    ASSERT_NE(visibleWindow(), nullptr);
    EXPECT_NE(visibleWindow()->findChild<QPushButton *>(u"installButton"_s), nullptr);
    EXPECT_FALSE(app.pendingVersion());
    EXPECT_EQ(changes->count(), 0);
    EXPECT_EQ(log, QStringList({u"Update 2.1 found, announced by Ember's alert"_s}));

    // Nothing became pending, so the end of this session has nothing to clear.
    visibleWindow()->close();
    EXPECT_EQ(changes->count(), 0);
}

TEST_F(AppUpdaterTest, TurningToTheUpdateClearsIt)
{
    AppUpdater &app = makeUpdater();
    advance(1min);
    ASSERT_EQ(app.pendingVersion(), u"2.1"_s);

    checkNow(); // what the banner's button does
    ASSERT_NE(visibleWindow(), nullptr);
    EXPECT_NE(visibleWindow()->findChild<QPushButton *>(u"installButton"_s), nullptr);
    EXPECT_FALSE(app.pendingVersion());
    // One change for the reminder and one for clearing it.
    EXPECT_EQ(changes->count(), 2);
}

TEST_F(AppUpdaterTest, TheEndOfTheSessionClearsIt)
{
    AppUpdater &app = makeUpdater();
    advance(1min);
    ASSERT_EQ(app.pendingVersion(), u"2.1"_s);

    serveVersion("2.0"); // the release was withdrawn
    checkNow();
    EXPECT_EQ(windowHeading(), u"You're up to date!"_s);
    EXPECT_EQ(app.pendingVersion(), u"2.1"_s) << "the session lasts while the window is open";

    visibleWindow()->close();
    EXPECT_FALSE(app.pendingVersion());
    EXPECT_EQ(changes->count(), 2);
}

TEST_F(AppUpdaterTest, ASkippedVersionIsNotAnnouncedAgain)
{
    AppUpdater &app = makeUpdater();
    advance(1min);
    checkNow();
    ASSERT_NE(visibleWindow(), nullptr);
    visibleWindow()->findChild<QPushButton *>(u"skipButton"_s)->click();
    EXPECT_EQ(visibleWindow(), nullptr);
    // The single entry is the reminder from the scheduled check; the check asked for by hand
    // showed its window without logging.
    ASSERT_EQ(log.size(), 1);

    advance(24h);
    // The scheduled check, the manual one and the one a day later. The last proves that 2.1 was
    // fetched again and held back, not that no check ran.
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_FALSE(app.pendingVersion());
    EXPECT_EQ(log.size(), 1);
    EXPECT_EQ(visibleWindow(), nullptr);

    // Skipping applies to 2.1 alone, so a newer version is announced as usual.
    serveVersion("2.2");
    advance(24h);
    EXPECT_EQ(app.pendingVersion(), u"2.2"_s);
    EXPECT_EQ(log.last(), u"Update 2.2 found, announced by reminder"_s);
}

// When unreachable is set, the response plays no part because the updater gets another server's
// address.
struct FailureCase
{
    const char *name;
    LoopbackHttpServer::Response response;
    bool unreachable = false;
};

TEST_F(AppUpdaterTest, AFailedCheckAnnouncesNothing)
{
    // Appends 1,048,576 spaces to a valid feed. Trailing blanks are legal JSON, so only the size
    // can make this case fail.
    auto oversized = LoopbackHttpServer::Response::json(feedFor("2.1") + QByteArray(1 << 20, ' '));
    // The first case is well-formed JSON that lacks releasePage.
    const FailureCase cases[] = {
        {"malformed feed", LoopbackHttpServer::Response::json(R"({"version": "2.1"})")},
        {"redirect to plain http", LoopbackHttpServer::Response::redirect(QUrl(
                                       u"http://localhost:%1/feed.json"_s.arg(server.port())))},
        {"oversized response", oversized},
        {"unreachable server", {}, true},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse(u"/feed.json"_s, c.response);
        std::optional<QUrl> feedUrl;
        if (c.unreachable) {
            // Destroyed at the end of this block, which leaves feedUrl pointing at a port where
            // the server no longer listens.
            LoopbackHttpServer gone;
            feedUrl = gone.url(u"/feed.json"_s);
        }
        log.clear();
        // The store outlives each round. A check time left by the previous case would put the next
        // check off beyond the one minute advanced below, and would also satisfy the assertion
        // that the check ran.
        defaults.remove(Updater::lastCheckTimeKey());
        AppUpdater &app = makeUpdater(feedUrl);

        advance(1min); // scheduled: silent
        EXPECT_TRUE(updater().lastCheckTime().has_value()) << "the check did run";
        EXPECT_EQ(visibleWindow(), nullptr);

        checkNow(); // asked for: the error is shown
        EXPECT_EQ(windowHeading(), u"Update Error!"_s);

        EXPECT_FALSE(app.pendingVersion());
        EXPECT_EQ(changes->count(), 0);
        EXPECT_TRUE(log.isEmpty());
    }
}

} // namespace
