#pragma once

#include "platform/desktop/DragWatcher.h"

// A drag watcher the test moves by hand: each beginDrag() is a new drag source taking the
// selection, drag() the pointer moving with the button held.
class FakeDragWatcher final : public DragWatcher
{
public:
    class Offer final : public DragData
    {
    public:
        std::optional<QList<QUrl>> urls() const override
        {
            ++reads;
            return offered;
        }
        std::optional<QList<QUrl>> offered;
        mutable int reads = 0;
    };

    bool isWatching() const override { return true; }
    qint64 changeCount() const override { return count; }
    const DragData &dragData() const override { return offer; }
    bool isPrimaryButtonDown() const override { return buttonDown; }

    void beginDrag(std::optional<QList<QUrl>> urls)
    {
        ++count;
        offer.offered = std::move(urls);
        buttonDown = true;
    }
    void drag(int events = 1)
    {
        for (int i = 0; i < events; ++i)
            Q_EMIT leftMouseDragged();
    }

    qint64 count = 0;
    Offer offer;
    bool buttonDown = false;
};
