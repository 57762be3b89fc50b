#pragma once

#include "platform/defaults/UserDefaults.h"

#include <QHash>

// Reads through to another store and never writes to it: changes made through this store
// are kept in memory only. For tools that show or use the user's settings without ever
// changing them.
class ReadOnlyDefaults final : public UserDefaults
{
public:
    explicit ReadOnlyDefaults(const UserDefaults &underlying);

    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

private:
    const UserDefaults &m_underlying;
    QHash<QString, std::optional<QVariant>> m_changes; // nothing: removed in this session
};
