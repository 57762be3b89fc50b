#include "platform/artwork/PaletteColors.h"

#include <QPalette>

namespace PaletteColors {

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor primary(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette &palette)
{
    // 68 % of the way from the window colour to the text colour keeps a contrast of about
    // 5:1 for black on white and for white on the usual dark greys.
    constexpr qreal towardsText = 0.68;
    const QColor text = palette.color(QPalette::WindowText).toRgb();
    const QColor window = palette.color(QPalette::Window).toRgb();
    auto mix = [](qreal a, qreal b) { return b + (a - b) * towardsText; };
    return QColor::fromRgbF(float(mix(text.redF(), window.redF())),
                            float(mix(text.greenF(), window.greenF())),
                            float(mix(text.blueF(), window.blueF())));
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace PaletteColors
