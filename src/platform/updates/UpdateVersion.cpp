/*
 * Parses dotted versions strictly into numbers and compares them; one bad component rejects the
 * whole text, so no partly read version gets out.
 */
#include "platform/updates/UpdateVersion.h"

#include <algorithm>

namespace {
constexpr qsizetype maximumComponents = 8;
// Nine digits always fit a quint32.
constexpr qsizetype maximumDigits = 9;
} // namespace

std::optional<UpdateVersion> UpdateVersion::parse(QStringView text)
{
    UpdateVersion version;
    const auto parts = text.split(u'.');
    if (parts.size() > maximumComponents)
        return std::nullopt;
    for (const QStringView part : parts) {
        // Empty parts come from an empty text or from stray dots, as in "2..1" or "2.".
        if (part.isEmpty() || part.size() > maximumDigits)
            return std::nullopt;
        quint32 value = 0;
        for (const QChar c : part) {
            // Compared with ASCII digits directly, since QChar::isDigit() also accepts digits of
            // other scripts.
            if (c < u'0' || c > u'9')
                return std::nullopt;
            // "10" gives 1, then 1 * 10 + 0 = 10; leading zeros vanish, so "01" equals "1".
            value = value * 10 + static_cast<quint32>(c.unicode() - u'0');
        }
        version.m_components.append(value);
    }
    return version;
}

QString UpdateVersion::toString() const
{
    QStringList parts;
    for (const quint32 component : m_components)
        parts.append(QString::number(component));
    return parts.isEmpty() ? QStringLiteral("0") : parts.join(u'.');
}

std::strong_ordering operator<=>(const UpdateVersion &a, const UpdateVersion &b)
{
    const qsizetype count = std::max(a.m_components.size(), b.m_components.size());
    for (qsizetype i = 0; i < count; ++i) {
        // The shorter version is padded with 0: for "2.1" and "2.1.3" the third step compares 0
        // with 3, so the first is older.
        const quint32 left = a.m_components.value(i, 0);
        const quint32 right = b.m_components.value(i, 0);
        if (left != right)
            return left <=> right;
    }
    return std::strong_ordering::equal;
}
