/*
 * Fills a menu button with the application's commands, each a set of small functions over the
 * settings, the updater and the services passed in. The base class calls the state functions
 * whenever it builds the menu and the action when an entry is chosen, so nothing here has to
 * refresh a check mark. Only the login entry needs a longer action, which can fail and report an
 * error.
 */
#include "ui/MoreMenu.h"

#include "platform/desktop/ApplicationActivation.h"
#include "platform/updates/UpdateController.h"
#include "platform/updates/Updater.h"
#include "settings/ResizeSettings.h"
#include "updates/AppUpdater.h"

MoreMenu::MoreMenu(ResizeSettings &settings, AppUpdater &updater, const ViewServices &services,
                   QWidget *parent)
    : MenuButton(QStringLiteral("More"), QStringLiteral("ellipsis"), {}, parent)
{
    // Set here rather than passed to the base constructor, because the entries capture this
    // button.
    setItems(makeItems(settings, updater, services));
}

QList<MenuButton::Item> MoreMenu::makeItems(ResizeSettings &settings, AppUpdater &updater,
                                            const ViewServices &services)
{
    // The entries keep this pointer and a reference to the settings, so both objects must outlive
    // the button.
    Updater *framework = updater.controller()->updater();
    // Copies for the entries to capture: they run long after the constructor has returned, when
    // the services reference may no longer be valid.
    const XdgAutostart autostart = services.autostart;
    const auto showError = services.showError;
    const auto showAbout = services.showAbout;
    const auto paste = services.paste;
    const auto canPaste = services.canPaste;
    return {
        Command{QStringLiteral("Paste"), nullptr,
                [paste, canPaste] { return paste && canPaste && canPaste(); },
                [paste] {
                    // Tested again because performItem() runs an action without asking isEnabled.
                    if (paste)
                        paste();
                }},
        Separator{},
        Command{QStringLiteral("Show Drop Zone While Dragging"),
                [&settings] { return settings.showsDropShelf(); }, nullptr,
                [&settings] { settings.setShowsDropShelf(!settings.showsDropShelf()); }},
        Command{QStringLiteral("Launch at Login"),
                [autostart] { return autostart.status() == XdgAutostart::Status::enabled; },
                nullptr,
                [this, autostart, showError] { toggleLaunchAtLogin(autostart, showError); }},
        Separator{},
        Command{QStringLiteral("Check for Updates Automatically"),
                [framework] { return framework->automaticallyChecksForUpdates(); }, nullptr,
                [framework] {
                    framework->setAutomaticallyChecksForUpdates(
                        !framework->automaticallyChecksForUpdates());
                }},
        Command{QStringLiteral("Check for Updates\u2026"), nullptr,
                [framework] { return framework->canCheckForUpdates(); },
                [this, framework] {
                    // Activated before the check starts, so that the application is already in
                    // front when the updater responds.
                    activateApplication(window()->windowHandle());
                    framework->checkForUpdates();
                }},
        Separator{},
        Command{QStringLiteral("About Dropkiln"), nullptr, nullptr,
                [this, showAbout] {
                    activateApplication(window()->windowHandle());
                    if (showAbout)
                        showAbout(window());
                }},
    };
}

void MoreMenu::toggleLaunchAtLogin(const XdgAutostart &autostart,
                                   const std::function<void(QWidget *, const QString &)> &showError)
{
    // Read afresh: the session's settings may have changed it since the menu opened.
    const auto error = autostart.status() == XdgAutostart::Status::enabled
                           ? autostart.unregisterProgram()
                           : autostart.registerProgram();
    // No error means the change went through; the check mark follows when the next menu reads the
    // status.
    if (!error)
        return;
    activateApplication(window()->windowHandle());
    if (showError)
        showError(window(), error->message);
}
