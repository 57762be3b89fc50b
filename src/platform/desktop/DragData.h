#pragma once

#include <QList>
#include <QUrl>

#include <optional>

// What a drag or a clipboard offers, reduced to what image intake needs: the URLs it
// carries (text/uri-list), in the source's order. Nothing when it offers no URL list or
// the list cannot be read. The X11 drag watcher and QMimeData both provide one.
class DragData
{
public:
    virtual ~DragData() = default;
    virtual std::optional<QList<QUrl>> urls() const = 0;
};
