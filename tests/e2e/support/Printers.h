#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Readable GoogleTest messages for the Qt types the end-to-end tests compare.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
