#pragma once

#include "engine/ConversionOptions.h"
#include "engine/ConversionResult.h"
#include "jobs/Phase.h"
#include "platform/time/Clock.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class ConversionStatus;
class ResizeSettings;

// Turns every drop into one conversion job: shows processing at once, converts the files
// with the settings as they were at the drop, shows the result (with a beep for any
// failure) and returns the status to idle two seconds later unless another drop came
// first. Jobs are not serialised: a drop during a job starts a second one, and each shows
// its own result when its batch ends. Owned by the status item controller, which forwards
// its drop handler here; everything runs on the main thread.
class ConversionJobDriver : public QObject
{
    Q_OBJECT

public:
    // One batch: resolves (on the main thread) to the four totals, or fails when its
    // output could not be written.
    using Batch =
        std::function<QFuture<ConversionResult>(const QList<QUrl> &, const ConversionOptions &)>;

    // What the driver touches besides the settings and the status. Empty hooks do nothing.
    struct Collaborators
    {
        std::function<void()> updateStatusIcon; // redraws the tray icon from the status
        std::function<void()> dismissResult;    // the drop shelf's: fades out a shown result
        std::function<void()> beep;             // the system alert sound
        Batch convertImages = convertOnGeneralPasteboard;
        Clock *clock = &Clock::system(); // must outlive the driver
    };

    // How long a result stays on display.
    static constexpr std::chrono::milliseconds resultDisplayTime{2000};

    // settings and status must outlive the driver.
    ConversionJobDriver(ResizeSettings &settings, ConversionStatus &status,
                        Collaborators collaborators, QObject *parent = nullptr);

    // Starts a job for urls (in the order given, unfiltered) and returns at once.
    void handleDrop(const QList<QUrl> &urls);

    // Shows phase: the status, then the icon; a return to idle also dismisses the shelf's
    // result.
    void setPhase(const Phase &phase);

    // The engine's batch, filling the desktop clipboard for a single saved image.
    static QFuture<ConversionResult> convertOnGeneralPasteboard(const QList<QUrl> &urls,
                                                                const ConversionOptions &options);

private:
    // The pending return to idle. Cancelling only marks it: the wait still ends, and then
    // nothing happens.
    struct ResetTask
    {
        bool cancelled = false;
    };

    void runJob(const QList<QUrl> &urls, const ConversionOptions &options);
    void finishJob(const std::optional<ConversionResult> &result);
    void scheduleReturnToIdle();
    static void call(const std::function<void()> &hook);

    ResizeSettings &m_settings;
    ConversionStatus &m_status;
    Collaborators m_collaborators;
    // The latest job's return to idle; an earlier one it replaced still runs.
    std::shared_ptr<ResetTask> m_feedbackResetTask;
    // Every pending return to idle; each removes itself when it fires.
    std::list<std::unique_ptr<Clock::Timer>> m_resetTimers;
};
