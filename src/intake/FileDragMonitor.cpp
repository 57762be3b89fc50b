#include "intake/FileDragMonitor.h"

#include "engine/ImageConverter.h"
#include "platform/desktop/DragWatcher.h"
#include "platform/logging/LogCategories.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {
// How often the primary button is polled while a drag lasts; the end of a drag is reported
// at most this long after the release.
constexpr auto releasePollInterval = 50ms;
} // namespace

FileDragMonitor::FileDragMonitor(DragWatcher &watcher, std::function<void()> onDragStart,
                                 std::function<void()> onDragEnd, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_watcher(&watcher)
    , m_onDragStart(std::move(onDragStart))
    , m_onDragEnd(std::move(onDragEnd))
    , m_clock(clock)
    // What an earlier drag left behind must never count as a new drag.
    , m_lastChangeCount(watcher.changeCount())
{
    connect(&watcher, &DragWatcher::leftMouseDragged, this, &FileDragMonitor::checkForFileDrag);
}

FileDragMonitor::~FileDragMonitor() = default;

void FileDragMonitor::checkForFileDrag()
{
    // Mouse-dragged events come at a high rate: during a recognised drag nothing is read,
    // and otherwise one comparison decides until a new drag takes the selection.
    const DragWatcher *watcher = m_watcher.data();
    if (m_watchingForRelease || !watcher)
        return;
    const qint64 changeCount = watcher->changeCount();
    if (changeCount == m_lastChangeCount)
        return;
    // Recorded before judging, so a drag of other things is read once, not on every event.
    m_lastChangeCount = changeCount;
    const qsizetype images = ImageConverter::pasteboardImageURLs(watcher->dragData()).size();
    qCDebug(lcIntake, "drag %lld carries %lld image files", static_cast<long long>(changeCount),
            static_cast<long long>(images));
    if (images == 0)
        return;

    QPointer<FileDragMonitor> self(this);
    if (m_onDragStart)
        m_onDragStart();
    if (!self)
        return;
    m_watchingForRelease = true;
    // The first test comes in a later turn of the event loop, without waiting.
    m_releasePoll = m_clock.startTimer(0ms, [this] { watchForRelease(); });
}

void FileDragMonitor::watchForRelease()
{
    const DragWatcher *watcher = m_watcher.data();
    if (watcher && watcher->isPrimaryButtonDown()) {
        m_releasePoll = m_clock.startTimer(releasePollInterval, [this] { watchForRelease(); });
        return;
    }
    // Cleared before the callback, so whatever it does sees no drag in progress and the
    // next mouse-dragged event can recognise a new drag.
    m_watchingForRelease = false;
    m_releasePoll.reset(); // this timer, which is allowed from inside its own callback
    if (m_onDragEnd)
        m_onDragEnd();
}
