/*
 * Joins the update framework to the application's own announcement of an update. The framework's
 * callbacks set or clear one pending version, and setPendingVersion is where it changes and where
 * the views are signalled.
 */
#include "updates/AppUpdater.h"

#include "platform/updates/UpdateController.h"

#include <QThread>

AppUpdater::AppUpdater(UpdaterEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_logger("app.dropkiln.Dropkiln.updates", QtInfoMsg)
    , m_environment(std::move(environment))
{
    // Only now that this object is complete may the framework call back into it.
    controller()->startUpdater();
}

AppUpdater::~AppUpdater() = default;

UpdateController *AppUpdater::controller()
{
    // The environment is moved into the controller, so this branch must run only once;
    // m_environment holds nothing dependable afterwards.
    if (!m_controller)
        m_controller =
            std::make_unique<UpdateController>(false, nullptr, this, std::move(m_environment));
    return m_controller.get();
}

bool AppUpdater::supportsGentleReminders() const
{
    return true;
}

bool AppUpdater::shouldShowScheduledUpdate(const UpdateItem &, bool applicationInFocus)
{
    return applicationInFocus;
}

void AppUpdater::updateWillBeShown(bool shownByFramework, const UpdateItem &item,
                                   const UpdateState &)
{
    const QString announcer = shownByFramework
                                  ? UpdateController::frameworkName() + QStringLiteral("'s alert")
                                  : QStringLiteral("reminder");
    qCInfo(m_logger, "Update %s found, announced by %s", qUtf8Printable(item.displayVersion),
           qUtf8Printable(announcer));
    if (!shownByFramework)
        setPendingVersion(item.displayVersion);
}

void AppUpdater::userAttendedToUpdate(const UpdateItem &)
{
    setPendingVersion(std::nullopt);
}

void AppUpdater::updateSessionWillFinish()
{
    setPendingVersion(std::nullopt);
}

void AppUpdater::setPendingVersion(const std::optional<QString> &version)
{
    // m_pendingVersion has no lock, so it may be changed only on the thread this object lives on.
    Q_ASSERT(thread() == QThread::currentThread());
    // The user attending to an update and the session ending both clear the version; when one
    // follows the other, the second emits nothing.
    if (m_pendingVersion == version)
        return;
    m_pendingVersion = version;
    Q_EMIT pendingVersionChanged();
}
