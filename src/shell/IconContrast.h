#pragma once

#include <QColor>
#include <QList>

// How the tray icon's one colour is chosen so that it reads on the panel behind it: at least
// 3:1 against it (WCAG's contrast for graphics), which one of a near-black and a near-white
// always reaches against any opaque colour.
namespace IconContrast {

inline const QColor darkForeground{0x1f, 0x1f, 0x1f};
inline const QColor lightForeground{0xf2, 0xf2, 0xf2};

// WCAG's contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// Of the dark and the light foreground, the one whose lowest contrast against the given
// colours of the panel is highest; a gradient gives several. Without samples, the dark one.
QColor foregroundFor(const QList<QColor> &panelSamples);

// The other of the two foregrounds: a halo's colour around a glyph drawn in foreground.
QColor oppositeOf(const QColor &foreground);

// The desktop's preferred scheme, as the XDG settings portal's color-scheme tells it.
enum class ColorScheme { noPreference, dark, light };

// Where the panel cannot be seen (StatusNotifierItem hosts draw the icon themselves): a
// dark scheme's panels are dark and get the light foreground, a light scheme's the dark
// one. Without a preference the panel is taken to be as dark or light as windowColour, the
// toolkit's window background.
QColor foregroundForScheme(ColorScheme scheme, const QColor &windowColour);

} // namespace IconContrast
