/*
 * Keeps a list of due times and callbacks that runs only when a test calls advance(). startTimer()
 * adds an entry and hands out a Timer that knows its id, so destroying the Timer cancels the
 * entry. advance() sets the time to each due moment before running its callback, so now() is right
 * inside it and a timer started there counts from that moment.
 */
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>

class ManualClock::Timer final : public Clock::Timer
{
public:
    Timer(ManualClock &clock, quint64 id)
        : m_clock(clock)
        , m_id(id)
    {}
    ~Timer() override { m_clock.cancel(m_id); }

private:
    ManualClock &m_clock;
    quint64 m_id;
};

ManualClock::ManualClock(QDateTime start)
    : m_now(std::move(start))
{}

std::unique_ptr<Clock::Timer> ManualClock::startTimer(std::chrono::milliseconds delay,
                                                     std::function<void()> callback)
{
    const quint64 id = m_nextId++;
    m_entries.push_back({id, m_now.addMSecs(delay.count()), std::move(callback)});
    return std::make_unique<Timer>(*this, id);
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const QDateTime target = m_now.addMSecs(by.count());
    // A schedule that re-arms itself forever must not hang the test.
    for (int fired = 0; fired < 10'000; ++fired) {
        const auto next = std::min_element(
            m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
                return a.due < b.due || (a.due == b.due && a.id < b.id);
            });
        if (next == m_entries.end() || next->due > target)
            break;
        m_now = next->due;
        // Moved out and erased first, because the callback may start or cancel timers, which
        // changes m_entries and invalidates `next`.
        const auto callback = std::move(next->callback);
        m_entries.erase(next);
        callback();
    }
    EXPECT_TRUE(std::none_of(m_entries.begin(), m_entries.end(), [&](const Entry &entry) {
        return entry.due <= target;
    })) << "timers kept re-arming within one advance";
    m_now = target;
}

void ManualClock::cancel(quint64 id)
{
    std::erase_if(m_entries, [id](const Entry &entry) { return entry.id == id; });
}
