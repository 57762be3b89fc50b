#pragma once

#include "platform/updates/FeedFetcher.h"
#include "platform/updates/UpdateCheckResult.h"
#include "platform/updates/UpdateState.h"
#include "platform/updates/UpdaterEnvironment.h"

#include <QDateTime>
#include <QObject>

#include <memory>
#include <optional>

class StandardUserDriver;
class UpdaterDelegate;
struct UpdateItem;
enum class UpdateChoice;

// Checks the feed for a newer release, on request and every 24 hours while automatic checks
// are on, one check at a time, and hands each outcome to the user driver.
//
// The framework's state lives in the defaults store under keys of its own: whether checks
// run automatically (on unless turned off), the time of the last check (so the schedule
// survives restarts) and the skipped version. With no feed address updates are off: the
// updater cannot check, never checks, and reports automatic checks as off.
class Updater : public QObject
{
    Q_OBJECT

public:
    static QString automaticChecksKey();
    static QString lastCheckTimeKey();
    static QString skippedVersionKey();

    Updater(UpdaterEnvironment environment, StandardUserDriver &userDriver,
            UpdaterDelegate *delegate, QObject *parent = nullptr);
    ~Updater() override;

    // Starts the schedule. Only the first call counts.
    void start();

    // Started, updates on, and no check running.
    bool canCheckForUpdates() const;
    // A user-initiated check; does nothing unless canCheckForUpdates().
    void checkForUpdates();

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    std::optional<QDateTime> lastCheckTime() const;

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();

private:
    bool updatesAreOn() const;
    void scheduleNextCheck();
    void handleScheduleTimer();
    void beginCheck(const UpdateState &state);
    void finishCheck(const FeedFetcher::Result &fetched, const UpdateState &state);
    void showOutcome(const UpdateCheckResult &result, const UpdateState &state);
    UpdateCheckResult evaluate(const FeedFetcher::Result &fetched) const;
    bool isSkipped(const UpdateItem &item) const;
    void apply(const UpdateItem &item, UpdateChoice choice);
    void setChecking(bool checking);

    UpdaterEnvironment m_environment;
    StandardUserDriver &m_userDriver;
    UpdaterDelegate *m_delegate;
    bool m_started = false;
    bool m_checking = false;
    std::unique_ptr<Clock::Timer> m_scheduleTimer;
    std::unique_ptr<FeedFetcher> m_fetcher;
    // The fetcher of the check that just ended: its callback may still be on the stack.
    std::unique_ptr<FeedFetcher> m_finishedFetcher;
};
