#pragma once

#include "intake/DropZoneView.h"
#include "platform/desktop/XdgAutostart.h"

#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// What the popover's views ask of the desktop: dialogs, the file manager, launch at login,
// quitting. Each defaults to the real thing; tests replace the dialogs and the file manager.
struct ViewServices
{
    DropZoneView::FileChooser chooseImageFiles;
    // The folder dialog, starting at start, folders may be created; nothing when cancelled.
    std::function<std::optional<QUrl>(QWidget *parent, const QUrl &start)> chooseFolder;
    // Shows a folder in the file manager.
    std::function<void(const QUrl &folder)> openFolder;
    // The standard error alert.
    std::function<void(QWidget *parent, const QString &message)> showError;
    std::function<void(QWidget *parent)> showAbout;
    std::function<void()> quit;
    // Pastes what the clipboard holds (Ctrl+V, the Paste command), and whether it holds an
    // image; without them there is nothing to paste.
    std::function<void()> paste;
    std::function<bool()> canPaste;
    XdgAutostart autostart;

    ViewServices();
};
