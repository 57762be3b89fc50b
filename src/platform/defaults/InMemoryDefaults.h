#pragma once

#include "platform/defaults/UserDefaults.h"

#include <QHash>

// A store that lives only as long as the object: for tests, and for tools that must not
// touch the user's settings.
class InMemoryDefaults final : public UserDefaults
{
public:
    InMemoryDefaults() = default;
    explicit InMemoryDefaults(QHash<QString, QVariant> values);

    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

    // How many times setObject() or remove() ran, so tests can see that a write happened
    // even when it stored the value that was already there.
    int writeCount() const { return m_writeCount; }

private:
    QHash<QString, QVariant> m_values;
    int m_writeCount = 0;
};
