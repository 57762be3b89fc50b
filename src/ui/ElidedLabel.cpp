/*
 * Keeps the full text apart from the shown one, and cuts it anew whenever the text, the width or
 * the font changes.
 */
#include "ui/ElidedLabel.h"

#include <QEvent>

ElidedLabel::ElidedLabel(QWidget *parent)
    : CaptionLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    setToolTip(text);
    setAccessibleName(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

QSize ElidedLabel::sizeHint() const
{
    // Measured on the full text, not the shortened one, so eliding does not change the hint and
    // set off another layout round.
    return QSize(fontMetrics().horizontalAdvance(m_fullText), fontMetrics().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    CaptionLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    CaptionLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, contentsRect().width()));
}
