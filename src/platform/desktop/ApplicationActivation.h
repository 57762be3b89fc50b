#pragma once

class QWindow;

// Brings the application to the front before it opens a dialog, so the dialog does not come
// up behind another program's window: raises and activates window, or when there is none,
// the application's most recently active window.
void activateApplication(QWindow *window);
