#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// A small typed key-value store for preferences. Values keep their kind across a round
// trip: an integer (qint64) stays an integer, a bool a bool, a string a string, data
// (QByteArray) data, a double a double.
//
// Reading rules callers rely on: integer() of an absent key, or of a value that is no
// integer, is 0; string(), data() and object() of an absent key are nothing.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;

    // The stored value of any kind, or nothing when the key is absent.
    virtual std::optional<QVariant> object(const QString &key) const = 0;

    // Stores value (qint64, bool, QString, QByteArray or double) under key.
    virtual void setObject(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;

    qint64 integer(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;

    void setInteger(const QString &key, qint64 value)
    {
        setObject(key, QVariant::fromValue(value));
    }
    void setBool(const QString &key, bool value) { setObject(key, QVariant(value)); }
    void setString(const QString &key, const QString &value) { setObject(key, QVariant(value)); }
    void setData(const QString &key, const QByteArray &value) { setObject(key, QVariant(value)); }

    // Called with each key whose value another writer of the same settings changed (or
    // removed), once this store has taken that value in; object() already returns it. It
    // runs after the store's own work is done, so it may read and write the store. One
    // handler per store; an empty function removes it.
    using ChangeHandler = std::function<void(const QString &key)>;
    void setChangedElsewhereHandler(ChangeHandler handler)
    {
        m_changedElsewhere = std::move(handler);
    }

protected:
    void notifyChangedElsewhere(const QString &key) const
    {
        if (m_changedElsewhere)
            m_changedElsewhere(key);
    }

private:
    ChangeHandler m_changedElsewhere;
};
