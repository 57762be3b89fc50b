#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

class QPalette;

// The application's own artwork: monochrome SVG symbols named after what they show
// ("checkmark.circle", "folder", ...), the tray's base icon and the application icon. A
// symbol is drawn in one colour chosen at draw time, so it reads on light and dark themes
// alike. An unknown symbol name gives a null pixmap or icon, never an error.
namespace Artwork {

// Whether we draw a symbol of that name.
bool hasSymbol(const QString &symbolName);

// Our drawing of the symbol, size in device-independent pixels.
QPixmap symbolPixmap(const QString &symbolName, const QSize &size, const QColor &color,
                     qreal devicePixelRatio = 1.0);

// For buttons: the desktop theme's icon when the theme has one for every button symbol, so
// the buttons look like the rest of the desktop; otherwise ours, in the palette's button text colour
// (and its disabled colour when the button is disabled).
QIcon symbolIcon(const QString &symbolName, const QPalette &palette);

// Always ours, in the given colour: for places where the colour carries meaning.
QIcon tintedSymbolIcon(const QString &symbolName, const QColor &color,
                       const QColor &disabledColor = QColor());

// The freedesktop icon name that stands for the symbol in button use; empty when none fits.
QString themeIconName(const QString &symbolName);

// The tray's resting icon, drawn in color.
QPixmap menuBarIconPixmap(const QSize &size, const QColor &color, qreal devicePixelRatio = 1.0);

// The application icon: the desktop's installed one when present, else the compiled-in SVG.
QIcon applicationIcon();

// Resource path of a symbol's SVG, for tools that draw it themselves.
QString symbolResourcePath(const QString &symbolName);

} // namespace Artwork
