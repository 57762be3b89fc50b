#pragma once

#include "engine/OutputFormat.h"

#include <QUrl>

// The frozen copy of the settings that one batch runs with. No validation of its own:
// it holds exactly what the settings held when the snapshot was taken.
struct ConversionOptions
{
    qint64 maxPixelSize = 1280; // bound of a raster output's longest side; exact side of an SVG
    OutputFormat format = OutputFormat::original;
    double quality = 0.85; // 0.10 to 1.00 while the percentage setting is in range
    QUrl outputFolder;     // a file URL

    friend bool operator==(const ConversionOptions &, const ConversionOptions &) = default;
};
