#pragma once

#include "ui/MenuButton.h"
#include "ui/ViewServices.h"

class AppUpdater;
class ResizeSettings;

// The "More" button at the end of the settings: Paste (enabled while the clipboard holds an
// image), the drop shelf switch, launch at login, the two update commands and About. Every check
// mark and enabled state is read when the menu opens, so a change made elsewhere (the session's
// autostart settings) shows next time.
class MoreMenu : public MenuButton
{
    Q_OBJECT

public:
    // settings and updater must outlive the button.
    MoreMenu(ResizeSettings &settings, AppUpdater &updater, const ViewServices &services,
             QWidget *parent = nullptr);

private:
    QList<MenuButton::Item> makeItems(ResizeSettings &settings, AppUpdater &updater,
                                      const ViewServices &services);
    void toggleLaunchAtLogin(const XdgAutostart &autostart,
                             const std::function<void(QWidget *, const QString &)> &showError);
};
