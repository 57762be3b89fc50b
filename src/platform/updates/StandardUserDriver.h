#pragma once

#include "platform/updates/UpdateCheckError.h"
#include "platform/updates/UpdateChoice.h"
#include "platform/updates/UpdateItem.h"
#include "platform/updates/UpdatePresenter.h"
#include "platform/updates/UpdateState.h"

#include <functional>
#include <memory>
#include <optional>

class UpdateUserDriverDelegate;

// Decides how the outcome of each check reaches the user, and keeps the update session.
//
// A user-initiated check always ends in the window: "checking" at once, then the outcome
// (closing the window before the outcome cancels it). A scheduled check shows nothing unless
// it found an update; then the delegate is asked whether the window should show it (when it
// supports gentle reminders and the window is not open already) and told whether it will.
// An update the application announces itself stays in the session until the user opens the
// window for an update or the session finishes. The session finishes when the window closes,
// or when a scheduled check has nothing to show and nothing else is pending.
class StandardUserDriver
{
public:
    using Reply = std::function<void(UpdateChoice)>;

    StandardUserDriver(UpdateUserDriverDelegate *delegate, QString currentVersion,
                       std::function<bool()> applicationInFocus,
                       std::function<std::unique_ptr<UpdatePresenter>()> makePresenter);
    ~StandardUserDriver();

    StandardUserDriver(const StandardUserDriver &) = delete;
    StandardUserDriver &operator=(const StandardUserDriver &) = delete;

    void checkStarted(const UpdateState &state);
    // reply receives the user's choice if the window shows the update.
    void showUpdateFound(const UpdateItem &item, const UpdateState &state, Reply reply);
    void showNothingFound(const UpdateState &state);
    void showCheckFailed(const UpdateCheckError &error, const UpdateState &state);

    // The update the application is announcing itself, if any.
    const std::optional<UpdateItem> &gentleReminder() const { return m_gentleReminder; }

private:
    UpdatePresenter &presenter();
    bool isWindowShown() const;
    bool takeUserCheck(const UpdateState &state);
    void presentUpdate(const UpdateItem &item, Reply reply);
    void finishSessionUnlessPending();
    void handleChoice(UpdateChoice choice);
    void handleWindowClosed();

    UpdateUserDriverDelegate *m_delegate;
    QString m_currentVersion;
    std::function<bool()> m_applicationInFocus;
    std::function<std::unique_ptr<UpdatePresenter>()> m_makePresenter;
    std::unique_ptr<UpdatePresenter> m_presenter;

    bool m_awaitingUserCheck = false;
    std::optional<UpdateItem> m_gentleReminder;
    Reply m_reply;
};
