#include "jobs/ContinuousClockTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace {

// One armed timerfd, watched by the event loop, owned by the context object.
class BoottimeAlarm final : public QObject
{
public:
    BoottimeAlarm(int timerFd, std::function<void()> action, QObject *context)
        : QObject(context)
        , m_timerFd(timerFd)
        , m_notifier(timerFd, QSocketNotifier::Read, this)
        , m_action(std::move(action))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &BoottimeAlarm::fire);
    }

    ~BoottimeAlarm() override { ::close(m_timerFd); }

private:
    void fire()
    {
        m_notifier.setEnabled(false);
        std::uint64_t expirations = 0;
        [[maybe_unused]] const ssize_t bytesRead =
            ::read(m_timerFd, &expirations, sizeof expirations);
        // The action may well schedule the next alarm; this one is done either way.
        std::function<void()> action = std::move(m_action);
        deleteLater();
        action();
    }

    int m_timerFd;
    QSocketNotifier m_notifier;
    std::function<void()> m_action;
};

int armedBoottimeTimer(std::chrono::milliseconds delay)
{
    const int timerFd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd < 0)
        return -1;
    // A zero expiry would disarm the timer instead of firing at once.
    const auto wait = std::max(std::chrono::nanoseconds(delay), std::chrono::nanoseconds(1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    itimerspec expiry{};
    expiry.it_value.tv_sec = static_cast<time_t>(seconds.count());
    expiry.it_value.tv_nsec = static_cast<long>((wait - seconds).count());
    if (::timerfd_settime(timerFd, 0, &expiry, nullptr) != 0) {
        ::close(timerFd);
        return -1;
    }
    return timerFd;
}

} // namespace

void runAfterOnContinuousClock(std::chrono::milliseconds delay, QObject *context,
                               std::function<void()> action)
{
    const int timerFd = armedBoottimeTimer(delay);
    if (timerFd < 0) {
        // No timerfd (a restricted sandbox): the monotonic clock still ends the wait, it
        // just does not count a suspend.
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(action));
        return;
    }
    new BoottimeAlarm(timerFd, std::move(action), context);
}
