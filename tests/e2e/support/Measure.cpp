/*
 * Turns pixels and rectangles into single numbers a test can compare with a threshold. The glyph
 * measure builds on the colour contrast, sampling the background anew on each row so that a panel
 * with a vertical gradient is judged fairly.
 */
#include "Measure.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <functional>

double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double first = luminance(a) + 0.05;
    const double second = luminance(b) + 0.05;
    // The lighter colour goes on top, so the argument order does not matter. White on black gives
    // 1.05 / 0.05 = 21.
    return std::max(first, second) / std::min(first, second);
}

double glyphContrast(const QImage &screen, const QRect &area, int gap)
{
    QList<double> contrasts;
    const int besideX = area.left() >= gap ? area.left() - gap : area.right() + gap;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QColor panel = screen.pixelColor(besideX, y);
        for (int x = area.left(); x <= area.right(); ++x)
            contrasts.append(contrastRatio(screen.pixelColor(x, y), panel));
    }
    std::sort(contrasts.begin(), contrasts.end(), std::greater<>());
    constexpr int strokePixels = 20;
    // An area of fewer than twenty pixels yields 0, below any real contrast ratio.
    return contrasts.size() >= strokePixels ? contrasts.at(strokePixels - 1) : 0.0;
}

int gapBetween(const QRect &a, const QRect &b)
{
    const int dx = std::max({0, a.left() - b.right(), b.left() - a.right()});
    const int dy = std::max({0, a.top() - b.bottom(), b.top() - a.bottom()});
    // The larger axis distance, not the diagonal: dx 3 and dy 7 give 7.
    return std::max(dx, dy);
}
