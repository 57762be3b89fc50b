#pragma once

#include "engine/OutputFormat.h"
#include "support/Fixtures.h" // printers for QString, QByteArray and QUrl

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <ostream>

// More readable values in GoogleTest failure messages.
inline void PrintTo(OutputFormat format, std::ostream *os)
{
    *os << OutputFormats::rawValue(format).toStdString();
}
