#pragma once

#include "platform/time/Clock.h"

#include <vector>

// A clock that moves only when told to, firing due timers in order as it passes them.
// It must outlive every timer it hands out.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    std::unique_ptr<Clock::Timer> startTimer(std::chrono::milliseconds delay,
                                            std::function<void()> callback) override;

    void advance(std::chrono::milliseconds by);
    int pendingTimers() const { return static_cast<int>(m_entries.size()); }

private:
    class Timer;
    struct Entry
    {
        quint64 id;
        QDateTime due;
        std::function<void()> callback;
    };
    void cancel(quint64 id);

    QDateTime m_now;
    quint64 m_nextId = 1;
    std::vector<Entry> m_entries;
};
