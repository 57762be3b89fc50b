#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

// A release's comparable version: dotted decimal components such as "2", "2.1" or "10.0.3".
// Versions compare numerically component by component, missing components counting as 0,
// so "2.10" is newer than "2.9" and "2.1" equals "2.1.0".
class UpdateVersion
{
public:
    UpdateVersion() = default;

    // Nothing unless text is 1 to 8 components of 1 to 9 decimal digits each, separated by
    // single dots, with no signs, spaces or suffixes.
    static std::optional<UpdateVersion> parse(QStringView text);

    QString toString() const;

    friend std::strong_ordering operator<=>(const UpdateVersion &a, const UpdateVersion &b);
    friend bool operator==(const UpdateVersion &a, const UpdateVersion &b)
    {
        return (a <=> b) == 0;
    }

private:
    QList<quint32> m_components;
};
