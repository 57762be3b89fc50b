#pragma once

#include <QString>

// The four totals of a batch. Failed sources count in neither byte total, so the two
// totals compare the same set of images.
struct ConversionResult
{
    ConversionResult(qint64 saved = 0, qint64 failed = 0, qint64 original = 0, qint64 output = 0,
                     QString writeFailure = {})
        : savedCount(saved)
        , failedCount(failed)
        , originalBytes(original)
        , outputBytes(output)
        , writeError(std::move(writeFailure))
    {}

    qint64 savedCount = 0;
    qint64 failedCount = 0;   // inputs minus savedCount
    qint64 originalBytes = 0; // sizes of the saved sources
    qint64 outputBytes = 0;   // sizes of the written outputs
    // Why writing stopped before the end (a full disk, a folder gone read-only): the files
    // not written by then count in failedCount. Empty when no write failed.
    QString writeError;

    friend bool operator==(const ConversionResult &, const ConversionResult &) = default;
};
