#pragma once

#include <QList>
#include <QString>

#include <optional>

// A named size the settings offer for the longest side; the name is also its identity.
struct ResizePreset
{
    QString name;
    qint64 maxPixelSize = 0;

    // Small 640, Medium 1280, Large 1920, in that order.
    static const QList<ResizePreset> &all();

    // The first preset in table order that stands for maxPixelSize; nothing for a size
    // set by hand.
    static std::optional<ResizePreset> matching(qint64 maxPixelSize);

    friend bool operator==(const ResizePreset &, const ResizePreset &) = default;
};
