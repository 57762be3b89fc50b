#pragma once

#include "platform/time/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class DragWatcher;

// Notices that the user has started to drag image files anywhere on screen, and later that
// the drag is over because the primary button is up, and reports the two moments. It knows
// nothing of what is done with them. Created once and kept for the life of the application;
// everything runs on the main thread.
class FileDragMonitor : public QObject
{
    Q_OBJECT

public:
    // Starts watching at once. Only drags that begin after construction count.
    FileDragMonitor(DragWatcher &watcher, std::function<void()> onDragStart,
                    std::function<void()> onDragEnd, Clock &clock = Clock::system(),
                    QObject *parent = nullptr);
    ~FileDragMonitor() override;

private:
    void checkForFileDrag();
    void watchForRelease();

    QPointer<DragWatcher> m_watcher;
    std::function<void()> m_onDragStart;
    std::function<void()> m_onDragEnd;
    Clock &m_clock;
    qint64 m_lastChangeCount = 0;
    // Set from just after onDragStart until just before onDragEnd: a drag in progress.
    bool m_watchingForRelease = false;
    // The next poll of the primary button; owned here, so it dies with the monitor.
    std::unique_ptr<Clock::Timer> m_releasePoll;
};
