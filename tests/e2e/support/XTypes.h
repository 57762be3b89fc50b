#pragma once

// Xlib's types without Xlib's macros (None, Bool, KeyPress ...), which collide with Qt and
// GoogleTest names in the test sources.
struct _XDisplay;
using XWindow = unsigned long; // an X resource id, as Xlib's Window
