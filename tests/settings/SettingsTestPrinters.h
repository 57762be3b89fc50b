#pragma once

#include "engine/OutputFormat.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <ostream>

// Readable values in GoogleTest failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUrl &url, std::ostream *os)
{
    *os << url.toString().toStdString();
}

inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << bytes.toHex().toStdString();
}

inline void PrintTo(OutputFormat format, std::ostream *os)
{
    *os << OutputFormats::rawValue(format).toStdString();
}
