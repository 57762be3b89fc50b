#pragma once

#include "platform/updates/UpdaterEnvironment.h"

#include <QString>

#include <memory>

class StandardUserDriver;
class Updater;
class UpdaterDelegate;
class UpdateUserDriverDelegate;

// Entry point of Ember, our small update framework: an updater with the standard user
// driver. It only ever reads a small JSON feed and opens a release page in the browser; it
// never downloads or runs code.
class UpdateController
{
public:
    // The framework's name, for the application's log lines.
    static QString frameworkName();

    // Both delegates are optional and must outlive the controller.
    UpdateController(bool startUpdater, UpdaterDelegate *updaterDelegate,
                     UpdateUserDriverDelegate *userDriverDelegate, UpdaterEnvironment environment);
    ~UpdateController();

    UpdateController(const UpdateController &) = delete;
    UpdateController &operator=(const UpdateController &) = delete;

    void startUpdater();
    Updater *updater() const { return m_updater.get(); }

private:
    std::unique_ptr<StandardUserDriver> m_userDriver;
    // After the driver it uses, so it is destroyed first.
    std::unique_ptr<Updater> m_updater;
};
