#pragma once

#include "support/Fixtures.h" // printers for QString, QByteArray and QUrl

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QVariant>

#include <ostream>

// More readable values in GoogleTest failure messages.
inline void PrintTo(const QVariant &value, std::ostream *os)
{
    QString text;
    QDebug(&text) << value;
    *os << text.toStdString();
}
