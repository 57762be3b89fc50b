#pragma once

#include "platform/desktop/DragData.h"

#include <QObject>

// Drags of other applications, as far as the desktop lets us see them: a count that moves
// once per drag (each time a drag source takes the drag selection), what that drag
// offers, the pointer moving with the primary button held anywhere on screen, and whether
// that button is down. Main thread only.
class DragWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False where nothing can be watched (Wayland, an X server without the extensions):
    // leftMouseDragged never comes.
    virtual bool isWatching() const = 0;
    // Moves once per drag, when what the drag offers is known; cheap to read.
    virtual qint64 changeCount() const = 0;
    // What the drag that changeCount() counts offers. Cheap: a watcher that has to ask the
    // drag source does so before it moves the count, and takes a source that does not
    // answer in time as offering nothing.
    virtual const DragData &dragData() const = 0;
    // Whether the primary (left) button is down at the moment of the call.
    virtual bool isPrimaryButtonDown() const = 0;

Q_SIGNALS:
    // The pointer moved with the primary button held, in any application.
    void leftMouseDragged();
};
