#pragma once

class QProcessEnvironment;

// Whether the X server is the X11 bridge of a Wayland compositor that places even frameless
// tool windows itself, wherever they ask to be (sway centres every floating window). There,
// a window that must appear at a given place, by the tray icon, is one the compositor does
// not manage at all.
bool compositorPlacesWindows(const QProcessEnvironment &environment);
