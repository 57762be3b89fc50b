/*
 * Routes the outcome of each check to the window, to the application's own reminder or to nobody.
 * A user's check sets m_awaitingUserCheck, and its outcome is shown only while that flag still
 * stands. A scheduled update goes to the window or into m_gentleReminder, depending on the
 * delegate. The window's handlers lead back here: a choice uses up m_reply, and closing clears the
 * session's state and tells the delegate.
 */
#include "platform/updates/StandardUserDriver.h"

#include "platform/updates/UpdateUserDriverDelegate.h"

#include <utility>

StandardUserDriver::StandardUserDriver(
    UpdateUserDriverDelegate *delegate, QString currentVersion,
    std::function<bool()> applicationInFocus,
    std::function<std::unique_ptr<UpdatePresenter>()> makePresenter)
    : m_delegate(delegate)
    , m_currentVersion(std::move(currentVersion))
    , m_applicationInFocus(std::move(applicationInFocus))
    , m_makePresenter(std::move(makePresenter))
{}

StandardUserDriver::~StandardUserDriver()
{
    // Closing the window on the way out must not call back into a delegate that may be
    // half destroyed itself.
    if (m_presenter)
        m_presenter->setHandlers({});
}

void StandardUserDriver::checkStarted(const UpdateState &state)
{
    if (!state.userInitiated)
        return;
    m_awaitingUserCheck = true;
    // A reply left from an update shown earlier must not be answered by a window that now shows
    // "checking".
    m_reply = {};
    presenter().showChecking();
}

void StandardUserDriver::showUpdateFound(const UpdateItem &item, const UpdateState &state,
                                         Reply reply)
{
    if (state.userInitiated) {
        if (takeUserCheck(state))
            presentUpdate(item, std::move(reply));
        return;
    }

    // The window stays the default: the delegate is asked only if it supports gentle reminders and
    // no window is open. An open window therefore takes a new scheduled update without a question.
    bool shownByFramework = true;
    if (!isWindowShown() && m_delegate && m_delegate->supportsGentleReminders()) {
        const bool inFocus = m_applicationInFocus && m_applicationInFocus();
        shownByFramework = m_delegate->shouldShowScheduledUpdate(item, inFocus);
    }
    // Told before either branch runs, so gentleReminder() does not return this item yet during the
    // call.
    if (m_delegate)
        m_delegate->updateWillBeShown(shownByFramework, item, state);
    if (shownByFramework)
        presentUpdate(item, std::move(reply));
    else
        m_gentleReminder = item;
}

void StandardUserDriver::showNothingFound(const UpdateState &state)
{
    if (state.userInitiated) {
        if (takeUserCheck(state))
            presenter().showUpToDate(m_currentVersion);
        return;
    }
    // An empty scheduled check ends the session only if no reminder and no open window still needs
    // it.
    finishSessionUnlessPending();
}

void StandardUserDriver::showCheckFailed(const UpdateCheckError &error, const UpdateState &state)
{
    // A scheduled check fails silently: the next one comes anyway.
    if (state.userInitiated) {
        if (takeUserCheck(state))
            presenter().showError(error.message());
        return;
    }
    finishSessionUnlessPending();
}

UpdatePresenter &StandardUserDriver::presenter()
{
    if (!m_presenter) {
        m_presenter = m_makePresenter();
        // The handlers capture this, which is why the destructor replaces them.
        m_presenter->setHandlers({[this](UpdateChoice choice) { handleChoice(choice); },
                                  [this] { handleWindowClosed(); }});
    }
    return *m_presenter;
}

bool StandardUserDriver::isWindowShown() const
{
    return m_presenter && m_presenter->isShown();
}

// Whether the outcome of a user-initiated check is still wanted; the window now shows it
// instead of any gentle reminder.
bool StandardUserDriver::takeUserCheck(const UpdateState &state)
{
    // The flag is gone once the window was closed, so a late outcome is dropped instead of
    // reopening it.
    if (!state.userInitiated || !m_awaitingUserCheck)
        return false;
    m_awaitingUserCheck = false;
    m_gentleReminder.reset();
    return true;
}

void StandardUserDriver::presentUpdate(const UpdateItem &item, Reply reply)
{
    m_gentleReminder.reset();
    // Stored before the window appears, so a choice made there finds its reply.
    m_reply = std::move(reply);
    presenter().showUpdate(item, m_currentVersion);
    if (m_delegate)
        m_delegate->userAttendedToUpdate(item);
}

void StandardUserDriver::finishSessionUnlessPending()
{
    if (m_gentleReminder || isWindowShown())
        return;
    if (m_delegate)
        m_delegate->updateSessionWillFinish();
}

void StandardUserDriver::handleChoice(UpdateChoice choice)
{
    // Emptied before the call, so each reply runs at most once and may itself lead to a new
    // m_reply.
    if (const Reply reply = std::exchange(m_reply, {}))
        reply(choice);
}

void StandardUserDriver::handleWindowClosed()
{
    m_awaitingUserCheck = false;
    m_gentleReminder.reset();
    // Dropped without a call: closing the window without a button reports no choice.
    m_reply = {};
    if (m_delegate)
        m_delegate->updateSessionWillFinish();
}
