#include "ui/CaptionLabel.h"

#include "platform/artwork/PaletteColors.h"

#include <QEvent>

CaptionLabel::CaptionLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    setFont(caption);
    applyColor();
}

void CaptionLabel::applyColor()
{
    // Setting our own palette raises another palette change; ignore that one.
    m_applying = true;
    // Only the text colour is our own; every other role still comes from the parent.
    const QPalette inherited = parentWidget() ? parentWidget()->palette() : palette();
    QPalette quiet;
    quiet.setColor(QPalette::WindowText, PaletteColors::secondary(inherited));
    setPalette(quiet);
    m_applying = false;
}

void CaptionLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) &&
        !m_applying)
        applyColor();
}
