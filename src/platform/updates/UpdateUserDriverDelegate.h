#pragma once

#include "platform/updates/UpdateItem.h"
#include "platform/updates/UpdateState.h"

// Lets the application take part in how the standard user driver presents updates. All
// calls come on the main thread.
class UpdateUserDriverDelegate
{
public:
    virtual ~UpdateUserDriverDelegate() = default;

    // Whether the application can announce an update found by a scheduled check itself
    // (gently, without a window). When false the driver always shows its window.
    virtual bool supportsGentleReminders() const = 0;

    // Asked for a scheduled update when gentle reminders are supported: whether the driver
    // shows it in its window now. applicationInFocus: one of the application's windows is
    // active.
    virtual bool shouldShowScheduledUpdate(const UpdateItem &item, bool applicationInFocus) = 0;

    // Called for each update about to be presented. With shownByFramework false the
    // application announces it itself; the driver keeps it until the user turns to it or
    // the session ends.
    virtual void updateWillBeShown(bool shownByFramework, const UpdateItem &item,
                                   const UpdateState &state) = 0;

    // The user opened the driver's window for this update.
    virtual void userAttendedToUpdate(const UpdateItem &item) = 0;

    // The update session ends: the window was closed, or a check had nothing to show.
    virtual void updateSessionWillFinish() = 0;
};
