#pragma once

#include "platform/updates/UpdatePresenter.h"
#include "platform/updates/UpdateUserDriverDelegate.h"
#include "platform/updates/UpdaterDelegate.h"

#include <QStringList>

#include <vector>

// Stands in for the update window: remembers what it was asked to show.
class FakePresenter final : public UpdatePresenter
{
public:
    enum class Screen { Checking, UpToDate, Update, Error };

    void setHandlers(Handlers handlers) override { m_handlers = std::move(handlers); }
    void showChecking() override { show(Screen::Checking, {}); }
    void showUpToDate(const QString &currentVersion) override
    {
        show(Screen::UpToDate, currentVersion);
    }
    void showUpdate(const UpdateItem &item, const QString &) override
    {
        show(Screen::Update, item.displayVersion);
    }
    void showError(const QString &message) override { show(Screen::Error, message); }
    bool isShown() const override { return m_shown; }
    void close() override
    {
        if (!m_shown)
            return;
        m_shown = false;
        if (m_handlers.closed)
            m_handlers.closed();
    }

    // The user presses one of the update's buttons.
    void choose(UpdateChoice choice)
    {
        m_handlers.choice(choice);
        close();
    }

    std::vector<Screen> screens; // everything shown, in order
    QString lastText;            // the version or the error message last shown

private:
    void show(Screen screen, const QString &text)
    {
        screens.push_back(screen);
        lastText = text;
        m_shown = true;
    }

    Handlers m_handlers;
    bool m_shown = false;
};

// Answers like the application does (show in the window only in focus) and writes down
// every call, e.g. "ask 2.1 focus", "will-show app 2.1", "attention 2.1", "finish".
class RecordingUserDriverDelegate final : public UpdateUserDriverDelegate
{
public:
    bool gentleReminders = true;
    QStringList events;

    bool supportsGentleReminders() const override { return gentleReminders; }
    bool shouldShowScheduledUpdate(const UpdateItem &item, bool applicationInFocus) override
    {
        events.append(QStringLiteral("ask %1 %2")
                          .arg(item.displayVersion, applicationInFocus
                                                        ? QStringLiteral("focus")
                                                        : QStringLiteral("background")));
        return applicationInFocus;
    }
    void updateWillBeShown(bool shownByFramework, const UpdateItem &item,
                           const UpdateState &) override
    {
        events.append(
            QStringLiteral("will-show %1 %2")
                .arg(shownByFramework ? QStringLiteral("framework") : QStringLiteral("app"),
                     item.displayVersion));
    }
    void userAttendedToUpdate(const UpdateItem &item) override
    {
        events.append(QStringLiteral("attention ") + item.displayVersion);
    }
    void updateSessionWillFinish() override { events.append(QStringLiteral("finish")); }
};

class RecordingUpdaterDelegate final : public UpdaterDelegate
{
public:
    std::vector<UpdateCheckResult> results;

    void updaterFinishedCheck(const UpdateCheckResult &result, const UpdateState &) override
    {
        results.push_back(result);
    }
};
