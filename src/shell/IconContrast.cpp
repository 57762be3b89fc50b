/*
 * Measures WCAG contrast and uses it to choose between the two fixed icon colours. A known scheme
 * decides directly; otherwise the window colour is judged as if it were the only panel sample.
 */
#include "shell/IconContrast.h"

#include <algorithm>
#include <cmath>

namespace IconContrast {

namespace {

double linear(float channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

double lowestContrast(const QColor &foreground, const QList<QColor> &samples)
{
    // No ratio exceeds 21, (1 + 0.05) / (0 + 0.05), so the first sample can only lower it.
    double lowest = 21;
    for (const QColor &sample : samples)
        lowest = std::min(lowest, contrastRatio(foreground, sample));
    return lowest;
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    // The added 0.05 keeps the divisor above zero for black. Dividing the larger by the smaller
    // makes the argument order irrelevant.
    const double first = relativeLuminance(a) + 0.05;
    const double second = relativeLuminance(b) + 0.05;
    return std::max(first, second) / std::min(first, second);
}

QColor foregroundFor(const QList<QColor> &panelSamples)
{
    // The comparison is strict, so a tie goes to the dark foreground; without samples both sides
    // are 21.
    return lowestContrast(lightForeground, panelSamples) >
                   lowestContrast(darkForeground, panelSamples)
               ? lightForeground
               : darkForeground;
}

QColor oppositeOf(const QColor &foreground)
{
    return foreground == lightForeground ? darkForeground : lightForeground;
}

QColor foregroundForScheme(ColorScheme scheme, const QColor &windowColour)
{
    switch (scheme) {
    case ColorScheme::dark:
        return lightForeground;
    case ColorScheme::light:
        return darkForeground;
    case ColorScheme::noPreference:
        break;
    }
    return foregroundFor({windowColour});
}

} // namespace IconContrast
