#pragma once

#include "platform/updates/UpdateUserDriverDelegate.h"
#include "platform/updates/UpdaterEnvironment.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class UpdateController;

// The application's side of the update framework. It starts the framework at construction
// and announces an update found by a scheduled check itself, as pendingVersion (for the
// tray icon's badge and the popover's banner), whenever no window of the application is
// active; in focus the framework's own window shows it. The views issue the update commands
// through controller().
class AppUpdater final : public QObject, public UpdateUserDriverDelegate
{
    Q_OBJECT

public:
    explicit AppUpdater(UpdaterEnvironment environment, QObject *parent = nullptr);
    ~AppUpdater() override;

    // Display version of an update the application is announcing; nothing when none.
    const std::optional<QString> &pendingVersion() const { return m_pendingVersion; }

    // Created on first use, then kept for the lifetime of this object.
    UpdateController *controller();

    bool supportsGentleReminders() const override;
    bool shouldShowScheduledUpdate(const UpdateItem &item, bool applicationInFocus) override;
    void updateWillBeShown(bool shownByFramework, const UpdateItem &item,
                           const UpdateState &state) override;
    void userAttendedToUpdate(const UpdateItem &item) override;
    void updateSessionWillFinish() override;

Q_SIGNALS:
    void pendingVersionChanged();

private:
    void setPendingVersion(const std::optional<QString> &version);

    std::optional<QString> m_pendingVersion;
    QLoggingCategory m_logger;
    UpdaterEnvironment m_environment; // handed to the controller when it is created
    std::unique_ptr<UpdateController> m_controller;
};
