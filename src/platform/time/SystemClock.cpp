/*
 * Supplies the current time and one-shot timers. startTimer() first tries to arm a timerfd and
 * wraps it in a BoottimeTimer; if that fails, it builds a MonotonicTimer with the same delay and
 * callback. Both deliver through the event loop of the thread that created them, and both end in
 * fire(), which may destroy the timer it was called from.
 */
#include "platform/time/SystemClock.h"

#include <QBasicTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Runs the callback that is moved out first: the callback may destroy its own timer.
void fire(std::function<void()> &callback)
{
    const auto action = std::move(callback);
    // A moved-from std::function has an unspecified value; setting it to null makes sure that a
    // second call finds nothing to run.
    callback = nullptr;
    if (action)
        action();
}

// One armed timerfd on CLOCK_BOOTTIME, watched by the event loop.
class BoottimeTimer final : public QObject, public Clock::Timer
{
public:
    // Takes ownership of timerFd, which must already be armed; the destructor closes it.
    BoottimeTimer(int timerFd, std::function<void()> callback)
        : m_timerFd(timerFd)
        , m_notifier(timerFd, QSocketNotifier::Read)
        , m_callback(std::move(callback))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            // Everything that touches members comes before fire(), because the callback may delete
            // this object. The read takes the expiration count, so the descriptor no longer
            // reports as readable.
            m_notifier.setEnabled(false);
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t bytesRead =
                ::read(m_timerFd, &expirations, sizeof expirations);
            fire(m_callback);
        });
    }

    ~BoottimeTimer() override { ::close(m_timerFd); }

private:
    int m_timerFd;
    QSocketNotifier m_notifier;
    std::function<void()> m_callback;
};

// The fallback: a precise timer on the monotonic clock.
class MonotonicTimer final : public QObject, public Clock::Timer
{
public:
    MonotonicTimer(std::chrono::milliseconds delay, std::function<void()> callback)
        : m_callback(std::move(callback))
    {
        // QBasicTimer takes an int here: a negative delay becomes 0, and one beyond about 24.8
        // days is cut to that length.
        const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(
            delay.count(), 0, std::numeric_limits<int>::max());
        m_timer.start(static_cast<int>(milliseconds), Qt::PreciseTimer, this);
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_timer.timerId())
            return QObject::timerEvent(event);
        // QBasicTimer repeats until stopped, so it is stopped before the callback, which may also
        // delete this object.
        m_timer.stop();
        fire(m_callback);
    }

private:
    QBasicTimer m_timer;
    std::function<void()> m_callback;
};

// Returns a descriptor that the caller must close, or -1 when creating or arming it fails.
int armedBoottimeTimer(std::chrono::milliseconds delay)
{
    const int timerFd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd < 0)
        return -1;
    // A zero expiry would disarm the timer instead of firing at once.
    const auto wait = std::max(std::chrono::nanoseconds(delay), std::chrono::nanoseconds(1));
    // Splits the wait into whole seconds and the rest: 1500 ms gives 1 s and 500,000,000 ns, while
    // a zero or negative delay gives 0 s and 1 ns.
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

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::unique_ptr<Clock::Timer> SystemClock::startTimer(std::chrono::milliseconds delay,
                                                      std::function<void()> callback)
{
    const int timerFd = armedBoottimeTimer(delay);
    if (timerFd < 0)
        return std::make_unique<MonotonicTimer>(delay, std::move(callback));
    return std::make_unique<BoottimeTimer>(timerFd, std::move(callback));
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}
