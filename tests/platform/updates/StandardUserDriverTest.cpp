#include "platform/updates/StandardUserDriver.h"

#include "UpdateTestDoubles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Screen = FakePresenter::Screen;

namespace {

const UpdateState scheduled{.userInitiated = false};
const UpdateState userInitiated{.userInitiated = true};

UpdateItem update(const QString &displayVersion)
{
    return {*UpdateVersion::parse(displayVersion),
            displayVersion,
            QUrl(u"https://dropkiln.example/releases"_s),
            {}};
}

class StandardUserDriverTest : public ::testing::Test
{
protected:
    StandardUserDriver &driver(UpdateUserDriverDelegate *withDelegate)
    {
        m_driver = std::make_unique<StandardUserDriver>(
            withDelegate, u"2.0"_s, [this] { return inFocus; },
            [this] {
                auto fake = std::make_unique<FakePresenter>();
                presenter = fake.get();
                return fake;
            });
        return *m_driver;
    }
    StandardUserDriver &driver() { return driver(&delegate); }

    StandardUserDriver::Reply recordReply()
    {
        return [this](UpdateChoice choice) { replies.push_back(choice); };
    }

    RecordingUserDriverDelegate delegate;
    bool inFocus = false;
    FakePresenter *presenter = nullptr;
    std::vector<UpdateChoice> replies;

private:
    std::unique_ptr<StandardUserDriver> m_driver;
};

TEST_F(StandardUserDriverTest, ABackgroundUpdateIsLeftToTheApplicationUntilTheUserAsks)
{
    StandardUserDriver &d = driver();
    d.checkStarted(scheduled);
    d.showUpdateFound(update(u"2.1"_s), scheduled, recordReply());
    EXPECT_EQ(delegate.events, QStringList({u"ask 2.1 background"_s, u"will-show app 2.1"_s}));
    EXPECT_EQ(presenter, nullptr) << "no window for a gentle reminder";
    ASSERT_TRUE(d.gentleReminder());

    // Later scheduled checks with nothing new keep the reminder.
    d.showNothingFound(scheduled);
    d.showCheckFailed({UpdateCheckError::Kind::Unreachable}, scheduled);
    EXPECT_EQ(delegate.events.size(), 2);
    EXPECT_TRUE(d.gentleReminder());

    // The user asks: the window shows the update, which is the user's attention.
    d.checkStarted(userInitiated);
    d.showUpdateFound(update(u"2.1"_s), userInitiated, recordReply());
    ASSERT_NE(presenter, nullptr);
    EXPECT_EQ(presenter->screens, (std::vector{Screen::Checking, Screen::Update}));
    EXPECT_EQ(delegate.events.last(), u"attention 2.1"_s);
    EXPECT_FALSE(d.gentleReminder());

    presenter->choose(UpdateChoice::RemindLater);
    EXPECT_EQ(replies, std::vector{UpdateChoice::RemindLater});
    EXPECT_EQ(delegate.events.last(), u"finish"_s);
    EXPECT_EQ(delegate.events.count(u"finish"_s), 1);
}

TEST_F(StandardUserDriverTest, AnUpdateFoundInFocusIsShownInTheWindow)
{
    inFocus = true;
    StandardUserDriver &d = driver();
    d.showUpdateFound(update(u"2.1"_s), scheduled, recordReply());
    EXPECT_EQ(delegate.events,
              QStringList({u"ask 2.1 focus"_s, u"will-show framework 2.1"_s, u"attention 2.1"_s}));
    ASSERT_NE(presenter, nullptr);
    EXPECT_TRUE(presenter->isShown());
    EXPECT_EQ(presenter->lastText, u"2.1"_s);

    presenter->choose(UpdateChoice::Install);
    EXPECT_EQ(replies, std::vector{UpdateChoice::Install});
    EXPECT_EQ(delegate.events.last(), u"finish"_s);
}

TEST_F(StandardUserDriverTest, TheWindowShowsAScheduledUpdateItselfWhenTheAppCannotRemind)
{
    delegate.gentleReminders = false;
    StandardUserDriver &withoutReminders = driver();
    withoutReminders.showUpdateFound(update(u"2.1"_s), scheduled, recordReply());
    EXPECT_EQ(delegate.events, QStringList({u"will-show framework 2.1"_s, u"attention 2.1"_s}));
    EXPECT_TRUE(presenter && presenter->isShown());

    StandardUserDriver &withoutDelegate = driver(nullptr);
    withoutDelegate.showUpdateFound(update(u"2.2"_s), scheduled, recordReply());
    EXPECT_TRUE(presenter && presenter->isShown());
    EXPECT_EQ(presenter->lastText, u"2.2"_s);
}

TEST_F(StandardUserDriverTest, AnOpenWindowTakesAScheduledUpdateWithoutAsking)
{
    StandardUserDriver &d = driver();
    d.checkStarted(userInitiated);
    d.showNothingFound(userInitiated);
    ASSERT_TRUE(presenter && presenter->isShown());

    d.showUpdateFound(update(u"2.1"_s), scheduled, recordReply());
    EXPECT_EQ(delegate.events, QStringList({u"will-show framework 2.1"_s, u"attention 2.1"_s}));
    EXPECT_EQ(presenter->screens,
              (std::vector{Screen::Checking, Screen::UpToDate, Screen::Update}));
}

TEST_F(StandardUserDriverTest, AUserCheckAlwaysEndsInTheWindow)
{
    StandardUserDriver &d = driver();
    d.checkStarted(userInitiated);
    d.showNothingFound(userInitiated);
    EXPECT_EQ(presenter->screens, (std::vector{Screen::Checking, Screen::UpToDate}));
    EXPECT_EQ(presenter->lastText, u"2.0"_s);
    EXPECT_TRUE(delegate.events.isEmpty()) << "the session lasts while the window is open";

    d.checkStarted(userInitiated);
    d.showCheckFailed({UpdateCheckError::Kind::Malformed}, userInitiated);
    EXPECT_EQ(presenter->screens.back(), Screen::Error);
    EXPECT_EQ(presenter->lastText, UpdateCheckError{UpdateCheckError::Kind::Malformed}.message());

    presenter->close();
    EXPECT_EQ(delegate.events, QStringList({u"finish"_s}));
}

TEST_F(StandardUserDriverTest, ClosingTheCheckingWindowCancelsTheCheck)
{
    StandardUserDriver &d = driver();
    d.checkStarted(userInitiated);
    presenter->close();
    EXPECT_EQ(delegate.events, QStringList({u"finish"_s}));

    d.showUpdateFound(update(u"2.1"_s), userInitiated, recordReply());
    EXPECT_FALSE(presenter->isShown());
    EXPECT_EQ(delegate.events, QStringList({u"finish"_s}));
}

TEST_F(StandardUserDriverTest, AScheduledCheckWithNothingToShowEndsTheSession)
{
    StandardUserDriver &d = driver();
    d.checkStarted(scheduled);
    d.showNothingFound(scheduled);
    d.showCheckFailed({UpdateCheckError::Kind::TimedOut}, scheduled);
    EXPECT_EQ(delegate.events, QStringList({u"finish"_s, u"finish"_s}));
    EXPECT_EQ(presenter, nullptr) << "scheduled checks fail silently";
}

} // namespace
