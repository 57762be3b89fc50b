#pragma once

#include <QObject>

#include <memory>

class AppUpdater;
class JsonFileDefaults;
class ResizeSettings;
class SettingsFileWatcher;
class StatusItemController;

// Builds the long-lived objects once the application has started, in this order: the
// settings on the user's settings file (taking in what other programs write to it), the
// updater (which starts checking at once), and
// the status item controller (which puts the icon in the tray). Keeps them until the
// process ends.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();

    // Nothing before applicationDidFinishLaunching().
    StatusItemController *statusItemController() const { return m_statusItemController.get(); }

private:
    std::unique_ptr<JsonFileDefaults> m_defaults;
    std::unique_ptr<ResizeSettings> m_settings;
    std::unique_ptr<SettingsFileWatcher> m_settingsWatcher;
    std::unique_ptr<AppUpdater> m_updater;
    std::unique_ptr<StatusItemController> m_statusItemController;
};
