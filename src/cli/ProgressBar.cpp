/*
 * Redraws one terminal line in place. Drawing and wiping are both skipped when there is nothing to
 * show, so callers can clear before each line of their own output without checking.
 */
#include "cli/ProgressBar.h"

#include <QByteArray>

#include <unistd.h>

namespace {

constexpr qsizetype minimumBatch = 4;
constexpr int barWidth = 30;

} // namespace

ProgressBar::ProgressBar(std::FILE *stream, qsizetype total)
    : m_stream(stream)
    , m_total(total)
    , m_enabled(total >= minimumBatch && ::isatty(::fileno(stream)))
{}

ProgressBar::~ProgressBar()
{
    clear();
}

void ProgressBar::update(qsizetype done)
{
    if (!m_enabled)
        return;
    // Multiplying before dividing keeps the fraction in integers: 3 of 4 gives 30 * 3 / 4 = 22
    // filled cells.
    const int filled = int(barWidth * done / std::max<qsizetype>(1, m_total));
    const QByteArray bar = QByteArray(filled, '#') + QByteArray(barWidth - filled, '-');
    std::fprintf(m_stream, "\r[%s] %lld/%lld converted", bar.constData(),
                 static_cast<long long>(done), static_cast<long long>(m_total));
    std::fflush(m_stream);
    m_drawn = true;
}

void ProgressBar::clear()
{
    if (!m_drawn)
        return;
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_drawn = false;
}
