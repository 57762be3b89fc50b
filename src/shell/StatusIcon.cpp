/*
 * Decides which state the tray icon shows and derives from it the symbol, the theme icon name, the
 * accessible name and the drawn image. StatusIconArt gets its shapes from the renderer it was
 * given and adds the update badge itself. The highlight and the halo are separate steps that take
 * a finished image and return a new one of the same size.
 */
#include "shell/StatusIcon.h"

#include "intake/DropZoneContent.h"

#include <QPainter>

#include <algorithm>

// The phase wins over the popover, and the popover over a pending version: the update state shows
// only while idle with the popover closed.
StatusIcon statusIconFor(const Phase &phase, bool isPopoverOpen, bool hasPendingVersion)
{
    switch (phase.kind()) {
    case Phase::Kind::processing:
        return StatusIcon::processing;
    case Phase::Kind::succeeded:
        return StatusIcon::succeeded;
    case Phase::Kind::failed:
        return StatusIcon::failed;
    case Phase::Kind::idle:
        break;
    }
    if (isPopoverOpen)
        return StatusIcon::popoverOpen;
    return hasPendingVersion ? StatusIcon::updateAvailable : StatusIcon::normal;
}

// Empty for the normal and update states, which imageFor() draws from the base icon without asking
// for a symbol.
QString symbolNameFor(StatusIcon state)
{
    switch (state) {
    case StatusIcon::processing:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case StatusIcon::succeeded:
        return QStringLiteral("checkmark.circle");
    case StatusIcon::failed:
        return QStringLiteral("exclamationmark.triangle");
    case StatusIcon::popoverOpen:
        return QStringLiteral("xmark");
    case StatusIcon::normal:
    case StatusIcon::updateAvailable:
        break;
    }
    return {};
}

QString themeIconNameFor(StatusIcon state, const QColor &glyph)
{
    QString name;
    switch (state) {
    case StatusIcon::normal:
        name = QStringLiteral("tray");
        break;
    case StatusIcon::processing:
        name = QStringLiteral("working");
        break;
    case StatusIcon::succeeded:
        name = QStringLiteral("saved");
        break;
    case StatusIcon::failed:
        name = QStringLiteral("failed");
        break;
    case StatusIcon::popoverOpen:
        name = QStringLiteral("open");
        break;
    case StatusIcon::updateAvailable:
        name = QStringLiteral("update");
        break;
    }
    // Lightness runs from 0 to 255, so a glyph of #f2f2f2 (242) gets the "-light-symbolic" name
    // and one of #1f1f1f (31) the plain "-symbolic" one.
    const bool light = glyph.lightness() >= 128;
    return QStringLiteral("app.dropkiln.Dropkiln-") + name +
           (light ? QStringLiteral("-light-symbolic") : QStringLiteral("-symbolic"));
}

QString accessibleNameFor(StatusIcon state, const Phase &phase)
{
    switch (state) {
    case StatusIcon::updateAvailable:
        return QStringLiteral("Dropkiln, update available");
    case StatusIcon::processing:
    case StatusIcon::succeeded:
    case StatusIcon::failed:
        // The same words the drop zones show.
        return QStringLiteral("Dropkiln: ") + DropZoneContent::forPhase(phase, QString()).headline;
    case StatusIcon::normal:
    case StatusIcon::popoverOpen:
        break;
    }
    return QStringLiteral("Dropkiln");
}

// The backdrop is painted first and the icon over it, so the accent shows only where the icon is
// transparent. An icon 20 pixels high gets corners of radius 4.
QImage withDropHighlight(const QImage &image, const QColor &accent)
{
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor backdrop = accent;
    backdrop.setAlphaF(0.55f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backdrop);
    const double radius = image.height() / 5.0;
    painter.drawRoundedRect(QRectF(result.rect()), radius, radius);
    painter.drawImage(0, 0, image);
    return result;
}

// The size does not grow, so a glyph touching the image's edge has its halo cut off there.
QImage withHalo(const QImage &image, const QColor &halo)
{
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    // The halo: the glyph grown by one pixel in every direction, in the halo colour.
    QImage ring(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // Takes the strongest alpha among the pixel and its eight neighbours, skipping those
            // outside the image. One opaque pixel thus becomes a 3 by 3 block, and a lone pixel of
            // alpha 128 spreads as 128, which keeps soft edges soft.
            int alpha = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (source.valid(x + dx, y + dy))
                        alpha = std::max(alpha, qAlpha(source.pixel(x + dx, y + dy)));
                }
            }
            ring.setPixel(x, y, qRgba(halo.red(), halo.green(), halo.blue(), alpha));
        }
    }
    QPainter painter(&result);
    painter.drawImage(0, 0, ring);
    // The glyph goes on last: the ring also fills the area beneath it and would otherwise cover
    // it.
    painter.drawImage(0, 0, source);
    return result;
}

StatusIconArt::StatusIconArt(Renderer renderer)
    : m_renderer(std::move(renderer))
{}

QImage StatusIconArt::baseIcon(int height, const QColor &foreground) const
{
    return m_renderer(QStringLiteral("menubar-icon"), height, foreground);
}

QImage StatusIconArt::badgedIcon(int height, const QColor &foreground) const
{
    QImage image = baseIcon(height, foreground);
    // A null image from the renderer is handed back as it is, since a painter cannot draw on one.
    if (image.isNull())
        return image;
    // Clearing the ring needs an alpha channel, which the renderer's format need not have.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double scale = image.height() / designHeight;
    const double diameter = badgeDiameter * scale;
    // The dot's top and right edges lie on the icon's; the ring around it is cleared even
    // where the icon is opaque, so the dot reads as separate from the drawing.
    const QRectF badge(image.width() - diameter, 0, diameter, diameter);
    const double clearance = badgeClearance * scale;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // This mode erases in proportion to the brush's alpha, so black serves only as an opaque
    // colour. The mode must be set back before the dot is drawn, or the dot would erase as well.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setBrush(Qt::black);
    painter.drawEllipse(badge.adjusted(-clearance, -clearance, clearance, clearance));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(foreground);
    painter.drawEllipse(badge);
    return image;
}

// The result may be lower than the height asked for: at 32 a symbol is requested at 30, while the
// base and badged icons are requested at the full 32.
QImage StatusIconArt::imageFor(StatusIcon state, int height, const QColor &foreground) const
{
    switch (state) {
    case StatusIcon::normal:
        return baseIcon(height, foreground);
    case StatusIcon::updateAvailable:
        return badgedIcon(height, foreground);
    default:
        // Symbols are drawn at 15 of the icon's 16 units, like text beside them would be.
        return m_renderer(symbolNameFor(state), qRound(height * 15 / designHeight), foreground);
    }
}
