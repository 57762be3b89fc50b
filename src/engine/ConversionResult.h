#pragma once

#include <QtGlobal>

// The four totals of a batch. Failed sources count in neither byte total, so the two
// totals compare the same set of images.
struct ConversionResult
{
    qint64 savedCount = 0;
    qint64 failedCount = 0;   // inputs minus savedCount
    qint64 originalBytes = 0; // sizes of the saved sources
    qint64 outputBytes = 0;   // sizes of the written outputs

    friend bool operator==(const ConversionResult &, const ConversionResult &) = default;
};
