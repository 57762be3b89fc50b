/*
 * Raises one window and asks for focus: the caller's, else the focused one, else the first visible
 * top-level window.
 */
#include "platform/desktop/ApplicationActivation.h"

#include <QGuiApplication>
#include <QWindow>

void activateApplication(QWindow *window)
{
    if (!window)
        window = QGuiApplication::focusWindow();
    // focusWindow() is null while another program has the focus.
    if (!window) {
        const auto windows = QGuiApplication::topLevelWindows();
        for (QWindow *candidate : windows) {
            if (candidate->isVisible()) {
                window = candidate;
                break;
            }
        }
    }
    if (!window)
        return;
    window->raise();
    window->requestActivate();
}
