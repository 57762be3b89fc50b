#include "platform/bytes/ByteCount.h"

#include <array>
#include <cstdint>

namespace {

struct Unit
{
    const char *symbol;
    std::uint64_t size; // bytes in one unit
    int fractionDigits;
    std::uint64_t fraction; // 10 ^ fractionDigits
};

// Largest first, so the first unit that rounds to at least 1 is the one to use.
constexpr std::array units{
    Unit{"PB", 1'000'000'000'000'000, 2, 100},
    Unit{"TB", 1'000'000'000'000, 2, 100},
    Unit{"GB", 1'000'000'000, 2, 100},
    Unit{"MB", 1'000'000, 1, 10},
    Unit{"KB", 1'000, 0, 1},
};

QString formatMagnitude(std::uint64_t bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");

    for (const Unit &unit : units) {
        // The value in steps of the unit's last shown digit, rounded half away from zero.
        // Integer arithmetic keeps 1,250,000 at exactly 12.5 steps of 100,000; the sum cannot
        // overflow since bytes is at most 2^63.
        const std::uint64_t step = unit.size / unit.fraction;
        const std::uint64_t steps = (bytes + step / 2) / step;
        if (steps < unit.fraction)
            continue;

        QString text = QString::number(steps / unit.fraction);
        std::uint64_t fraction = steps % unit.fraction;
        int digits = unit.fractionDigits;
        while (digits > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        if (digits > 0)
            text += u'.' + QString::number(fraction).rightJustified(digits, u'0');
        return text + u' ' + QLatin1String(unit.symbol);
    }
    Q_UNREACHABLE(); // every count of 1000 or more is at least 1 KB
    return {};
}

} // namespace

QString formatByteCount(qint64 bytes)
{
    if (bytes < 0)
        return u'-' + formatMagnitude(0 - static_cast<std::uint64_t>(bytes));
    return formatMagnitude(static_cast<std::uint64_t>(bytes));
}
