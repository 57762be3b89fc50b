#pragma once

#include <QString>

#include <cstdio>

// The tools talk to the test through stdout, one line per event, flushed at once so the
// test sees each line as it happens.
inline void report(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}
