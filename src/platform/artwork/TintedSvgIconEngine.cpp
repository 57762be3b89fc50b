/*
 * Turns an SVG file into pixmaps of one flat colour for QIcon. Painting and both pixmap requests
 * meet in scaledPixmap(), which picks the colour for the icon mode and passes it to the static
 * render(). No pixmap is kept here, so each request loads and draws the SVG again.
 */
#include "platform/artwork/TintedSvgIconEngine.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Without a valid disabledColor, the disabled look is color at two fifths of its alpha: 255
// becomes 102.
TintedSvgIconEngine::TintedSvgIconEngine(const QString &svgPath, const QColor &color,
                                         const QColor &disabledColor)
    : m_svgPath(svgPath)
    , m_color(color)
    , m_disabledColor(disabledColor.isValid()
                          ? disabledColor
                          : QColor(color.red(), color.green(), color.blue(), color.alpha() * 2 / 5))
{}

QPixmap TintedSvgIconEngine::render(const QString &svgPath, const QSize &size, const QColor &color,
                                    qreal scale)
{
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid() || size.isEmpty())
        return {};
    // Each side is rounded to whole pixels: 15 x 15 at scale 1.5 gives 23 x 23.
    const QSize devicePixels = size * scale;
    QImage image(devicePixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the tint below depends on the alpha found in
    // it.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keep the drawing's proportions, centred, whatever box it is asked to fill.
        QSizeF drawn = renderer.defaultSize().toSizeF();
        // A 24 x 12 drawing in a 48 x 48 box grows to 48 x 24 and starts at (0, 12).
        drawn.scale(devicePixels.toSizeF(), Qt::KeepAspectRatio);
        const QPointF origin((devicePixels.width() - drawn.width()) / 2,
                             (devicePixels.height() - drawn.height()) / 2);
        renderer.render(&painter, QRectF(origin, drawn));
        // The files are drawn in black; only their coverage counts.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Makes 48 device pixels at scale 2 count as 24 in layouts.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

void TintedSvgIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
                                QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
}

QPixmap TintedSvgIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap TintedSvgIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State,
                                          qreal scale)
{
    return render(m_svgPath, size, colorFor(mode), scale);
}

QIconEngine *TintedSvgIconEngine::clone() const
{
    // m_disabledColor is already resolved, so the copy takes it unchanged.
    return new TintedSvgIconEngine(m_svgPath, m_color, m_disabledColor);
}

QString TintedSvgIconEngine::key() const
{
    return QStringLiteral("TintedSvgIconEngine");
}

bool TintedSvgIconEngine::isNull()
{
    return !QFile::exists(m_svgPath);
}

QColor TintedSvgIconEngine::colorFor(QIcon::Mode mode) const
{
    // Active and Selected share the normal colour.
    return mode == QIcon::Disabled ? m_disabledColor : m_color;
}
