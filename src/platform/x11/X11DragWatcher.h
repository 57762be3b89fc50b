#pragma once

#include "platform/desktop/DragWatcher.h"

#include <chrono>
#include <memory>

class X11Connection;

// Drags of other X11 clients, seen on a connection of our own: XFixes tells each time a
// drag source takes XdndSelection, XInput 2 raw events on the root window tell of pointer
// motion and buttons even while the source holds its pointer grab, and the dragged
// text/uri-list is asked of the source as soon as it takes the selection. The change count
// moves once the source has answered, with the last piece of a list sent in pieces (or
// refused, or kept silent past the deadline, which each piece renews), so dragData()
// never waits for anyone.
class X11DragWatcher final : public DragWatcher
{
    Q_OBJECT

public:
    // How long one request to the drag source may stay unanswered before the drag is taken
    // as offering nothing.
    static constexpr std::chrono::milliseconds answerDeadline{200};

    // A file list of more than about 256 KB (some 4,400 files) comes in pieces (INCR);
    // one of more than this many bytes in all (about 280,000 files) is taken as offering
    // nothing, rather than held whole.
    static constexpr qsizetype maximumFileListBytes = 16 * 1024 * 1024;

    // Nothing when the server lacks XFixes or XInput 2.1 (before 2.1, raw events are not
    // delivered while another client grabs the pointer, as every drag source does).
    // The connection must be used by nothing else: its events are all read here.
    static std::unique_ptr<X11DragWatcher> create(std::shared_ptr<X11Connection> connection,
                                                  QObject *parent = nullptr);
    ~X11DragWatcher() override;

    bool isWatching() const override { return true; }
    qint64 changeCount() const override;
    const DragData &dragData() const override;
    bool isPrimaryButtonDown() const override;

private:
    struct Private;
    X11DragWatcher(std::unique_ptr<Private> d, QObject *parent);

    void processQueuedEvents();
    // Calls that wait for a reply may leave events in Xlib's queue, where the socket
    // notifier no longer sees them: process them in the next turn of the event loop.
    void processQueuedEventsLater() const;
    void giveUpOnSilentSource();

    std::unique_ptr<Private> d;
};
