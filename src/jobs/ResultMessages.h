#pragma once

#include "engine/ConversionResult.h"
#include "jobs/Phase.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The texts a finished batch produces. Pure: safe on any thread.

// The result of a batch from its four totals: succeeded (headline and size detail) when
// something was saved and nothing failed, failed otherwise. Never processing or idle.
Phase resultPhase(qint64 savedCount, qint64 failedCount, qint64 originalBytes, qint64 outputBytes);

// The result of a whole batch: as resultPhase, except that a batch whose writing failed
// before anything was saved could not save the images (rather than read them).
Phase resultPhase(const ConversionResult &result);

// "2 MB → 500 KB · −75%": both sizes, then the change when there is one to show.
QString sizeSummary(qint64 originalBytes, qint64 outputBytes);

// "−75%", "+12%", "0%"; none when there was nothing before or the output grew by 1000 % or
// more. A non-empty output never reads −100%.
std::optional<QString> percentChange(qint64 originalBytes, qint64 outputBytes);

// The headline when the output folder or an output file could not be written.
QString couldNotSaveMessage();
