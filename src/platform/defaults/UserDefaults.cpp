/*
 * Typed readers over the virtual object(): each checks the kind the variant holds, so a value of
 * another kind reads as absent instead of being converted.
 */
#include "platform/defaults/UserDefaults.h"

qint64 UserDefaults::integer(const QString &key) const
{
    const auto value = object(key);
    if (!value)
        return 0;
    switch (value->typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return value->toLongLong();
    default:
        // A string "12" or a double 3.0 ends here as 0, although toLongLong() could convert
        // either.
        return 0;
    }
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const auto value = object(key);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const auto value = object(key);
    if (!value || value->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value->toByteArray();
}
