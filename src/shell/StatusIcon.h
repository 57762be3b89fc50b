#pragma once

#include "jobs/Phase.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// What the tray icon shows, in the order of precedence its rule applies.
enum class StatusIcon { normal, updateAvailable, processing, succeeded, failed, popoverOpen };

// The rule: a job's phase wins over everything, then an open popover, then a waiting update.
StatusIcon statusIconFor(const Phase &phase, bool isPopoverOpen, bool hasPendingVersion);

// The symbol a state shows; empty for the two that show the application's icon.
QString symbolNameFor(StatusIcon state);

// The installed symbolic icon of a state, with its glyph in the colour nearer to glyph (dark,
// or light with "-light-symbolic"): for hosts that draw named icons themselves.
QString themeIconNameFor(StatusIcon state, const QColor &glyph);

// What a screen reader says for a state: while a job's phase shows, its headline ("Dropkiln:
// Saved 3 images"), so the change of name tells the result; phase is the one state came from.
QString accessibleNameFor(StatusIcon state, const Phase &phase = Phase::idle());

// image on a rounded backdrop in the accent colour: the icon while a drag of image files
// hovers over it.
QImage withDropHighlight(const QImage &image, const QColor &accent);

// image outlined by a one-pixel halo in the halo colour: where the panel behind the icon
// cannot be seen, the glyph then stands out from its halo whatever the panel's colour.
QImage withHalo(const QImage &image, const QColor &halo);

// Draws the tray icon's images in one foreground colour, so the panel's look decides
// nothing but that colour. Sizes are in device pixels; the icon's art is designed at
// 16 units high (badge 6 units, its clear ring 1.5 units), scaled to the height asked for.
class StatusIconArt
{
public:
    // Renders a named image (the base icon "menubar-icon" or a symbol) height pixels high in
    // the given colour; a null image when it does not exist.
    using Renderer =
        std::function<QImage(const QString &name, int height, const QColor &foreground)>;

    static constexpr double designHeight = 16;
    static constexpr double badgeDiameter = 6;
    static constexpr double badgeClearance = 1.5;

    explicit StatusIconArt(Renderer renderer);

    QImage baseIcon(int height, const QColor &foreground) const;
    QImage badgedIcon(int height, const QColor &foreground) const;
    // The image of a state; null when its source image is missing.
    QImage imageFor(StatusIcon state, int height, const QColor &foreground) const;

private:
    Renderer m_renderer;
};
