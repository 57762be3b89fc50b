/*
 * Wires the long-lived objects together by reference and hands the controller its platform
 * services as values and callbacks. The constructor builds none of them;
 * applicationDidFinishLaunching() does, each after the objects it refers to, and the destructor
 * releases the referring ones first.
 */
#include "shell/AppDelegate.h"

#include "platform/artwork/Artwork.h"
#include "platform/defaults/JsonFileDefaults.h"
#include "platform/defaults/SettingsFileWatcher.h"
#include "platform/desktop/FreedesktopNotifier.h"
#include "platform/null/NullDesktop.h"
#include "platform/sound/AlertSound.h"
#include "platform/x11/X11Desktop.h"
#include "settings/ResizeSettings.h"
#include "shell/StatusItemController.h"
#include "updates/AppUpdater.h"

#include <QDesktopServices>

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{}

// The controller refers to the settings and the updater: it goes first.
AppDelegate::~AppDelegate()
{
    // m_defaults is not reset here: as a member it is destroyed after this body, when the settings
    // that refer to it are already gone.
    m_statusItemController.reset();
    m_updater.reset();
    m_settingsWatcher.reset();
    m_settings.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_defaults = std::make_unique<JsonFileDefaults>(JsonFileDefaults::standardFilePath());
    m_settings = std::make_unique<ResizeSettings>(*m_defaults);
    m_settingsWatcher = std::make_unique<SettingsFileWatcher>(*m_defaults);
    m_updater = std::make_unique<AppUpdater>(UpdaterEnvironment(*m_defaults));

    StatusItemController::Services services;
    // Wayland and X servers without the extensions: no drag watching, everything else.
    std::optional<DesktopIntegration> x11 = x11DesktopIntegration();
    services.desktop = x11 ? std::move(*x11) : nullDesktopIntegration();
    services.beep = AlertSound::play;
    services.notifier = std::make_unique<FreedesktopNotifier>(
        [](const QUrl &folder) { QDesktopServices::openUrl(folder); });
    // The controller asks for images by name, and every name but "menubar-icon" is looked up as a
    // symbol. The size passed on is a square, height by height.
    services.iconRenderer = [](const QString &name, int height, const QColor &foreground) {
        const QSize size(height, height);
        const QPixmap pixmap = name == QLatin1String("menubar-icon")
                                   ? Artwork::menuBarIconPixmap(size, foreground)
                                   : Artwork::symbolPixmap(name, size, foreground);
        return pixmap.toImage();
    };
    m_statusItemController =
        std::make_unique<StatusItemController>(*m_settings, *m_updater, std::move(services));
}
