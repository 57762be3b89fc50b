#pragma once

#include <QtGlobal>

// The values a setting may take, wherever it comes from: the settings file, the settings
// view or the command line. Checked on the whole number itself, before anything rounds or
// narrows it.
namespace SettingRanges {

constexpr qint64 minimumPixelSize = 1;
constexpr qint64 maximumPixelSize = 100000;
constexpr qint64 minimumQualityPercent = 10;
constexpr qint64 maximumQualityPercent = 100;

constexpr bool isPixelSize(qint64 pixels)
{
    return pixels >= minimumPixelSize && pixels <= maximumPixelSize;
}

constexpr bool isQualityPercent(qint64 percent)
{
    return percent >= minimumQualityPercent && percent <= maximumQualityPercent;
}

} // namespace SettingRanges
