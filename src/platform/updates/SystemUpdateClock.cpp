/*
 * Supplies UTC time and one-shot timers from Qt's event loop. Each timer is a QObject owned by the
 * caller through UpdateTimer; destroying it stops the QBasicTimer, so the callback no longer runs.
 */
#include "platform/updates/SystemUpdateClock.h"

#include <QBasicTimer>
#include <QObject>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

namespace {

class SystemUpdateTimer final : public QObject, public UpdateTimer
{
public:
    SystemUpdateTimer(std::chrono::milliseconds delay, std::function<void()> callback)
        : m_callback(std::move(callback))
    {
        // QBasicTimer takes an int here: a negative delay becomes 0 and fires on the next pass of
        // the event loop, and a longer one is capped at 2147483647 ms, about 24.8 days.
        const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(
            delay.count(), 0, std::numeric_limits<int>::max());
        m_timer.start(static_cast<int>(milliseconds), Qt::CoarseTimer, this);
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_timer.timerId())
            return QObject::timerEvent(event);
        // A QBasicTimer repeats until stopped; this makes it one-shot.
        m_timer.stop();
        // The callback may destroy this timer: touch no member after it.
        const auto callback = std::move(m_callback);
        callback();
    }

private:
    QBasicTimer m_timer;
    std::function<void()> m_callback;
};

} // namespace

QDateTime SystemUpdateClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::unique_ptr<UpdateTimer> SystemUpdateClock::startTimer(std::chrono::milliseconds delay,
                                                           std::function<void()> callback)
{
    return std::make_unique<SystemUpdateTimer>(delay, std::move(callback));
}
