#pragma once

#include "jobs/Phase.h"

#include <QString>

#include <optional>

// What a drop zone shows for a phase: a symbol, a headline and, after a success only, the
// size comparison.
struct DropZoneContent
{
    QString symbolName;
    QString headline;
    std::optional<QString> detail; // present in every succeeded phase, even when empty

    static DropZoneContent forPhase(const Phase &phase, const QString &idleMessage);

    friend bool operator==(const DropZoneContent &, const DropZoneContent &) = default;
};
