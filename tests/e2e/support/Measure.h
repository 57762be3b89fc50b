#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// What the tests read off screenshots and window geometry.

// WCAG's contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// How the icon in area of a screenshot reads against the panel: each of its pixels against
// the panel gap pixels beside it on the same row (left of area, or right where area starts
// at the screen's edge), the twentieth highest of those contrasts: enough of the glyph's
// strokes, not one stray pixel.
double glyphContrast(const QImage &screen, const QRect &area, int gap = 1);

// Distance between two rectangles; 0 where they touch or overlap.
int gapBetween(const QRect &a, const QRect &b);
