/*
 * Keeps settings in a hash and counts the writes made to it.
 */
#include "platform/defaults/InMemoryDefaults.h"

InMemoryDefaults::InMemoryDefaults(QHash<QString, QVariant> values)
    : m_values(std::move(values))
{}

std::optional<QVariant> InMemoryDefaults::object(const QString &key) const
{
    // Looking up the iterator tells a missing key from one stored with an invalid QVariant.
    const auto found = m_values.constFind(key);
    if (found == m_values.cend())
        return std::nullopt;
    return *found;
}

void InMemoryDefaults::setObject(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
    ++m_writeCount;
}

void InMemoryDefaults::remove(const QString &key)
{
    m_values.remove(key);
    ++m_writeCount;
}
