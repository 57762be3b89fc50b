/*
 * Lookups try an in-memory overlay first, then the wrapped store, which setObject() and remove()
 * leave untouched.
 */
#include "platform/defaults/ReadOnlyDefaults.h"

ReadOnlyDefaults::ReadOnlyDefaults(const UserDefaults &underlying)
    : m_underlying(underlying)
{}

std::optional<QVariant> ReadOnlyDefaults::object(const QString &key) const
{
    const auto changed = m_changes.constFind(key);
    if (changed != m_changes.cend())
        return *changed;
    return m_underlying.object(key);
}

void ReadOnlyDefaults::setObject(const QString &key, const QVariant &value)
{
    m_changes.insert(key, value);
}

void ReadOnlyDefaults::remove(const QString &key)
{
    // Erasing the entry instead would let the underlying value show through again.
    m_changes.insert(key, std::nullopt);
}
