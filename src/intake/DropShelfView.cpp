#include "intake/DropShelfView.h"

#include "intake/DropZoneView.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QPainterPath backdropShape(const QRectF &area)
{
    QPainterPath path;
    path.addRoundedRect(area, DropShelfView::cornerRadius, DropShelfView::cornerRadius);
    return path;
}

} // namespace

DropShelfView::DropShelfView(const ConversionStatus &status, DropHandler onDrop, QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(tr("Drop shelf"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(new DropZoneView(status, tr("Drop to resize"), std::move(onDrop), this));
    setFixedWidth(width);
    updateShape();
}

void DropShelfView::setTranslucent(bool translucent)
{
    if (translucent == m_translucent)
        return;
    m_translucent = translucent;
    updateShape();
    update();
}

void DropShelfView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel outline lies on whole pixels.
    const QPainterPath shape = backdropShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    QColor fill = palette().color(QPalette::Window);
    // No blur behind us is promised, so the backdrop stays mostly opaque to keep the text
    // readable over any wallpaper.
    if (m_translucent)
        fill.setAlphaF(0.86f);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.24f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    painter.drawPath(shape);
}

void DropShelfView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateShape();
}

void DropShelfView::updateShape()
{
    // Without a compositor, transparent pixels show black: cut the window to its shape.
    if (m_translucent)
        clearMask();
    else
        setMask(QRegion(backdropShape(QRectF(rect())).toFillPolygon().toPolygon()));
}
