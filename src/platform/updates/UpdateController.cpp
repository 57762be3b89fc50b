/*
 * Wires the user driver to the updater that reports to it, and starts the updater at once or later
 * through startUpdater().
 */
#include "platform/updates/UpdateController.h"

#include "platform/updates/StandardUserDriver.h"
#include "platform/updates/Updater.h"

QString UpdateController::frameworkName()
{
    return QStringLiteral("Ember");
}

// The driver copies its parts of environment before the updater takes the rest by move; the order
// of the members in the class ensures this.
UpdateController::UpdateController(bool startUpdater, UpdaterDelegate *updaterDelegate,
                                   UpdateUserDriverDelegate *userDriverDelegate,
                                   UpdaterEnvironment environment)
    : m_userDriver(std::make_unique<StandardUserDriver>(
          userDriverDelegate, environment.currentVersion, environment.applicationInFocus,
          environment.makePresenter))
    , m_updater(std::make_unique<Updater>(std::move(environment), *m_userDriver, updaterDelegate))
{
    if (startUpdater)
        this->startUpdater();
}

UpdateController::~UpdateController() = default;

void UpdateController::startUpdater()
{
    m_updater->start();
}
