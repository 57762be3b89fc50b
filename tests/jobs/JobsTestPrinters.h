#pragma once

#include "jobs/Phase.h"

#include <QDebug>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Readable phases in GoogleTest failure messages.
inline void PrintTo(const Phase &phase, std::ostream *os)
{
    QString text;
    QDebug(&text) << phase;
    *os << text.toStdString();
}
