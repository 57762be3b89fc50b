#pragma once

#include "jobs/Phase.h"
#include "support/Fixtures.h" // printers for the Qt types

#include <QDebug>

#include <ostream>

// Readable phases in GoogleTest failure messages.
inline void PrintTo(const Phase &phase, std::ostream *os)
{
    QString text;
    QDebug(&text) << phase;
    *os << text.toStdString();
}
