/*
 * Looks sizes up in a fixed table that is built on first use and then shared by reference.
 */
#include "settings/ResizePreset.h"

const QList<ResizePreset> &ResizePreset::all()
{
    static const QList<ResizePreset> presets{
        {QStringLiteral("Small"), 640},
        {QStringLiteral("Medium"), 1280},
        {QStringLiteral("Large"), 1920},
    };
    return presets;
}

std::optional<ResizePreset> ResizePreset::matching(qint64 maxPixelSize)
{
    // Only exact sizes match: 1280 gives Medium, 1281 gives nothing.
    for (const ResizePreset &preset : all()) {
        if (preset.maxPixelSize == maxPixelSize)
            return preset;
    }
    return std::nullopt;
}
