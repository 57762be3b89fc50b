#pragma once

#include <QColor>

class QPalette;

// The few colour roles the views speak of, taken from the widget's palette so that they
// follow the desktop's light or dark scheme.
namespace PaletteColors {

// Selection and highlight: what a targeted drop zone is drawn in.
QColor accent(const QPalette &palette);

// Ordinary text.
QColor primary(const QPalette &palette);

// Captions and quiet text: the text colour part-way towards the background, opaque, with
// enough contrast left to read in either scheme.
QColor secondary(const QPalette &palette);

// color with its alpha multiplied by opacity.
QColor withOpacity(QColor color, qreal opacity);

} // namespace PaletteColors
