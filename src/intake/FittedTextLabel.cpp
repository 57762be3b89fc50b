/*
 * Draws one line of text at the largest scale found to fit, or shortened with an ellipsis at the
 * minimum scale. Painting asks fit for a scale and the text to show, then places and draws that
 * result. Measuring and drawing split the text into the same runs and must stay in step, or text
 * judged to fit would overflow. Size hints use the unscaled font, so shrinking the text does not
 * change the layout.
 */
#include "intake/FittedTextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

const QChar ellipsis(0x2026);

// Splits text into runs of digits and runs of everything else, so the other runs keep
// their kerning and only digits get fixed cells.
template <typename Visit> void forEachRun(QStringView text, Visit &&visit)
{
    // A run ends where digit turns to non-digit or back: "12.5 MB" is visited as "12", ".", "5"
    // and " MB".
    qsizetype start = 0;
    while (start < text.size()) {
        const bool digits = text[start].isDigit();
        qsizetype end = start + 1;
        while (end < text.size() && text[end].isDigit() == digits)
            ++end;
        visit(text.mid(start, end - start), digits);
        start = end;
    }
}

// The widest of the ten digits sets the cell, so none of them spills into its neighbour.
qreal widestDigit(const QFontMetricsF &metrics)
{
    qreal widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

// Drops whole characters (never half a surrogate pair) from the end.
QStringView withoutLastCharacter(QStringView text)
{
    // The text must not be empty. A single character leaves an empty view, and a surrogate pair at
    // the end goes as a whole.
    qsizetype cut = text.size() - 1;
    if (cut > 0 && text[cut].isLowSurrogate())
        --cut;
    return text.left(cut);
}

} // namespace

FittedTextLabel::FittedTextLabel(QWidget *parent)
    : QWidget(parent)
{
    // With the width ignored, long text does not push the window wider; the label takes the width
    // it is given and fits the text into it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FittedTextLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void FittedTextLabel::setMinimumScale(qreal scale)
{
    // The lower bound keeps the point size above zero; the upper one keeps text from being
    // enlarged.
    m_minimumScale = std::clamp(scale, 0.1, 1.0);
    update();
}

void FittedTextLabel::setTabularDigits(bool tabular)
{
    m_tabularDigits = tabular;
    // Fixed cells change the text's width, and with it the size hint.
    updateGeometry();
    update();
}

void FittedTextLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void FittedTextLabel::setTextOpacity(qreal opacity)
{
    m_textOpacity = opacity;
    update();
}

QFont FittedTextLabel::scaledFont(qreal scale) const
{
    QFont scaled = font();
    scaled.setPointSizeF(font().pointSizeF() * scale);
    return scaled;
}

qreal FittedTextLabel::textWidth(const QFont &textFont, QStringView text) const
{
    const QFontMetricsF metrics(textFont);
    if (!m_tabularDigits)
        return metrics.horizontalAdvance(text.toString());
    // Must match drawText: a cell for a digit, the natural advance for other runs.
    const qreal cell = widestDigit(metrics);
    qreal width = 0;
    forEachRun(text, [&](QStringView run, bool digits) {
        width += digits ? cell * run.size() : metrics.horizontalAdvance(run.toString());
    });
    return width;
}

void FittedTextLabel::drawText(QPainter &painter, const QFont &textFont, QPointF baselineStart,
                               QStringView text) const
{
    painter.setFont(textFont);
    const QFontMetricsF metrics(textFont);
    if (!m_tabularDigits) {
        painter.drawText(baselineStart, text.toString());
        return;
    }
    const qreal cell = widestDigit(metrics);
    qreal x = baselineStart.x();
    forEachRun(text, [&](QStringView run, bool digits) {
        if (!digits) {
            painter.drawText(QPointF(x, baselineStart.y()), run.toString());
            x += metrics.horizontalAdvance(run.toString());
            return;
        }
        for (QChar digit : run) {
            // A digit narrower than the cell is centred in it: a 6 wide digit in an 8 wide cell
            // starts 1 further right.
            const qreal inset = (cell - metrics.horizontalAdvance(digit)) / 2;
            painter.drawText(QPointF(x + inset, baselineStart.y()), QString(digit));
            x += cell;
        }
    });
}

FittedTextLabel::Fit FittedTextLabel::fit(int width) const
{
    // Returning early here also means the division below has a full width above zero.
    const qreal fullWidth = textWidth(font(), m_text);
    if (fullWidth <= width || m_text.isEmpty())
        return {1.0, m_text};
    // Point sizes do not scale widths exactly, so step down from the estimate until it fits.
    for (qreal scale = std::max(m_minimumScale, width / fullWidth); scale > m_minimumScale;
         scale -= 0.01) {
        if (textWidth(scaledFont(scale), m_text) <= width)
            return {scale, m_text};
    }
    // The loop stops before the minimum, so that scale is tried here. Text 200 wide in a width of
    // 150, with a minimum of 0.8, has its estimate of 0.75 raised to 0.8, and the loop does not
    // run at all.
    const QFont smallest = scaledFont(m_minimumScale);
    if (textWidth(smallest, m_text) <= width)
        return {m_minimumScale, m_text};
    QStringView kept = m_text;
    while (!kept.isEmpty() && textWidth(smallest, kept.toString() + ellipsis) > width)
        kept = withoutLastCharacter(kept);
    // Trimming avoids a space before the ellipsis. If nothing else fits, the ellipsis stands
    // alone, even in a width too small for it.
    return {m_minimumScale, kept.trimmed().toString() + ellipsis};
}

QSize FittedTextLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(qCeil(textWidth(font(), m_text)), qCeil(metrics.height()));
}

QSize FittedTextLabel::minimumSizeHint() const
{
    // The width may shrink to nothing, but the row keeps the height of the unscaled font.
    return QSize(0, sizeHint().height());
}

void FittedTextLabel::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    const Fit fitted = fit(width());
    const QFont textFont = scaledFont(fitted.scale);
    const QFontMetricsF metrics(textFont);
    const qreal shownWidth = textWidth(textFont, fitted.shownText);

    qreal x = 0;
    if (m_alignment & Qt::AlignHCenter)
        x = (width() - shownWidth) / 2;
    else if (m_alignment & Qt::AlignRight)
        x = width() - shownWidth;
    // Centred vertically whatever the alignment says: in a height of 20, a font 16 high with an
    // ascent of 12 gets its baseline at 2 + 12 = 14.
    const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();

    QPainter painter(this);
    painter.setOpacity(m_textOpacity);
    painter.setPen(palette().color(foregroundRole()));
    drawText(painter, textFont, QPointF(x, baseline), fitted.shownText);
}

void FittedTextLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
