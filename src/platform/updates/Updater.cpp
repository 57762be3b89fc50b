/*
 * Runs the update cycle: a timer or a user request starts a fetch, the fetched feed is parsed and
 * compared with the running version, and the outcome goes to the delegate and then to the user
 * driver. Nothing is scheduled or checked until start() has run. m_checking is held from the start
 * of a check until its outcome has been shown, which keeps checks from overlapping. The time of
 * the last check is read back from the defaults store whenever the next one is planned, so the
 * timer itself carries no state worth saving.
 */
#include "platform/updates/Updater.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/updates/StandardUserDriver.h"
#include "platform/updates/UpdateChoice.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdaterDelegate.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds checkInterval = 24h;
// The schedule wakes at least this often to compare with the wall clock, so a suspended
// machine or a changed clock delays a check by an hour at most.
constexpr std::chrono::milliseconds recheckInterval = 1h;

} // namespace

QString Updater::automaticChecksKey()
{
    return QStringLiteral("updateChecksAutomatically");
}

QString Updater::lastCheckTimeKey()
{
    return QStringLiteral("updateLastCheckTime");
}

QString Updater::skippedVersionKey()
{
    return QStringLiteral("updateSkippedVersion");
}

Updater::Updater(UpdaterEnvironment environment, StandardUserDriver &userDriver,
                 UpdaterDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_userDriver(userDriver)
    , m_delegate(delegate)
{}

Updater::~Updater() = default;

void Updater::start()
{
    if (m_started)
        return;
    m_started = true;
    // With automatic checks off this arms nothing, yet checks on request become possible from here
    // on.
    scheduleNextCheck();
    if (updatesAreOn())
        Q_EMIT canCheckForUpdatesChanged();
}

bool Updater::canCheckForUpdates() const
{
    return m_started && updatesAreOn() && !m_checking;
}

void Updater::checkForUpdates()
{
    if (canCheckForUpdates())
        beginCheck(UpdateState{.userInitiated = true});
}

// A missing value, or one that is not a bool, counts as on; only a stored false turns the checks
// off.
bool Updater::automaticallyChecksForUpdates() const
{
    if (!updatesAreOn())
        return false;
    const auto stored = m_environment.defaults->object(automaticChecksKey());
    return !stored || stored->typeId() != QMetaType::Bool || stored->toBool();
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    if (!updatesAreOn() || on == automaticallyChecksForUpdates())
        return;
    m_environment.defaults->setBool(automaticChecksKey(), on);
    // During a check the timer is left alone, because finishCheck() plans the next one and reads
    // the new setting then. Otherwise this arms the timer, or drops it when checks were just
    // turned off.
    if (!m_checking)
        scheduleNextCheck();
    Q_EMIT automaticallyChecksForUpdatesChanged();
}

std::optional<QDateTime> Updater::lastCheckTime() const
{
    const qint64 milliseconds = m_environment.defaults->integer(lastCheckTimeKey());
    // Zero or less stands for never checked, which makes a check due at once.
    if (milliseconds <= 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

bool Updater::updatesAreOn() const
{
    return m_environment.feedUrl.isValid() && !m_environment.feedUrl.isEmpty();
}

void Updater::scheduleNextCheck()
{
    m_scheduleTimer.reset();
    if (!m_started || !automaticallyChecksForUpdates())
        return;

    const QDateTime now = m_environment.clock->now();
    std::chrono::milliseconds untilDue{0};
    if (auto last = lastCheckTime()) {
        // A last check "in the future" means the clock was turned back: count from now.
        if (*last > now) {
            m_environment.defaults->setInteger(lastCheckTimeKey(), now.toMSecsSinceEpoch());
            last = now;
        }
        // Negative when the check is overdue: a last check 30 hours ago gives -6 h, one 2 hours
        // ago gives 22 h.
        untilDue = checkInterval - std::chrono::milliseconds(last->msecsTo(now));
    }
    // The inner max raises an overdue or imminent check to firstCheckDelay, and the min caps the
    // wait at an hour. With a 60 s first delay, -6 h becomes 60 s, 30 min stays 30 min and 22 h
    // becomes 1 h. The cap is itself at least firstCheckDelay, so a longer first delay still
    // holds.
    const auto delay = std::min(std::max(untilDue, m_environment.firstCheckDelay),
                                std::max(recheckInterval, m_environment.firstCheckDelay));
    m_scheduleTimer = m_environment.clock->startTimer(delay, [this] { handleScheduleTimer(); });
}

// Waking does not mean a check is due: the elapsed time is measured anew, and a wake that comes
// too early only arms the timer again.
void Updater::handleScheduleTimer()
{
    const auto last = lastCheckTime();
    const bool due = !last || last->msecsTo(m_environment.clock->now()) >= checkInterval.count();
    if (due && !m_checking)
        beginCheck(UpdateState{.userInitiated = false});
    else if (!m_checking)
        scheduleNextCheck();
}

void Updater::beginCheck(const UpdateState &state)
{
    m_scheduleTimer.reset();
    setChecking(true);
    m_userDriver.checkStarted(state);

    FeedFetcher::Request request;
    request.url = m_environment.feedUrl;
    request.userAgent = QStringLiteral("Dropkiln/%1").arg(m_environment.currentVersion).toUtf8();
    request.maximumBytes = m_environment.maximumFeedBytes;
    request.timeout = m_environment.fetchTimeout;
    // The state is captured by value, since the caller's object is a temporary that is gone when
    // the fetch ends.
    m_fetcher = std::make_unique<FeedFetcher>(
        std::move(request), *m_environment.clock,
        [this, state](FeedFetcher::Result fetched) { finishCheck(fetched, state); });
    m_fetcher->start();
}

void Updater::finishCheck(const FeedFetcher::Result &fetched, const UpdateState &state)
{
    m_finishedFetcher = std::move(m_fetcher);
    // Written for failed checks too, so a failure also waits the full interval before the next
    // scheduled try. It has to precede scheduleNextCheck(), which computes the delay from it.
    m_environment.defaults->setInteger(lastCheckTimeKey(),
                                       m_environment.clock->now().toMSecsSinceEpoch());
    scheduleNextCheck();
    showOutcome(evaluate(fetched), state);
    // Only now: whatever the outcome's callbacks do, they cannot start a second check.
    setChecking(false);
}

void Updater::showOutcome(const UpdateCheckResult &result, const UpdateState &state)
{
    if (m_delegate)
        m_delegate->updaterFinishedCheck(result, state);

    if (const auto *item = std::get_if<UpdateItem>(&result)) {
        // A skipped version is held back only from scheduled checks; a user who asks is offered it
        // again.
        if (!state.userInitiated && isSkipped(*item)) {
            m_userDriver.showNothingFound(state);
            return;
        }
        // The callback keeps its own copy of the item, as the result it came from does not outlive
        // finishCheck().
        m_userDriver.showUpdateFound(
            *item, state, [this, found = *item](UpdateChoice choice) { apply(found, choice); });
    } else if (const auto *error = std::get_if<UpdateCheckError>(&result)) {
        m_userDriver.showCheckFailed(*error, state);
    } else {
        m_userDriver.showNothingFound(state);
    }
}

UpdateCheckResult Updater::evaluate(const FeedFetcher::Result &fetched) const
{
    if (const auto *error = std::get_if<UpdateCheckError>(&fetched))
        return *error;
    auto parsed = parseUpdateFeed(std::get<QByteArray>(fetched));
    if (const auto *error = std::get_if<UpdateCheckError>(&parsed))
        return *error;
    const auto &item = std::get<UpdateItem>(parsed);
    // A running version that does not parse is replaced by a default UpdateVersion instead of
    // failing the check.
    const UpdateVersion current =
        UpdateVersion::parse(m_environment.currentVersion).value_or(UpdateVersion());
    if (item.version > current)
        return item;
    return NoUpdateFound{};
}

// Skipping a version also keeps quiet about older ones a feed might fall back to.
bool Updater::isSkipped(const UpdateItem &item) const
{
    const auto stored = m_environment.defaults->string(skippedVersionKey());
    if (!stored)
        return false;
    const auto skipped = UpdateVersion::parse(*stored);
    return skipped && item.version <= *skipped;
}

void Updater::apply(const UpdateItem &item, UpdateChoice choice)
{
    switch (choice) {
    case UpdateChoice::Install:
        // Installing here means opening the item's release page; nothing is downloaded.
        if (m_environment.openReleasePage)
            m_environment.openReleasePage(item.releasePage);
        break;
    case UpdateChoice::Skip:
        m_environment.defaults->setString(skippedVersionKey(), item.version.toString());
        break;
    // Nothing is stored, so a later check offers the same version again.
    case UpdateChoice::RemindLater:
        break;
    }
}

void Updater::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    Q_EMIT canCheckForUpdatesChanged();
}
