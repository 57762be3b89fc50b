#pragma once

#include "engine/BatchConverter.h"
#include "engine/ConversionOptions.h"
#include "engine/ConversionResult.h"
#include "jobs/Phase.h"
#include "platform/time/Clock.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>

class ConversionStatus;
class ResizeSettings;

// Turns every drop into one conversion job: shows processing at once, converts the files
// with the settings as they were at the drop, shows the result (with a beep for any
// failure) and returns the status to idle two seconds later unless another drop came
// first. Jobs are not serialised: a drop during a job starts a second one, and each shows
// its own result when its batch ends. While jobs run, processing counts the files of all
// of them, and a result's two seconds end in processing again rather than idle. Owned by
// the status item controller, which forwards its drop handler here; everything runs on the
// main thread. A driver that goes away stops its batches and waits for their workers.
class ConversionJobDriver : public QObject
{
    Q_OBJECT

public:
    // One batch: resolves (on the main thread) to the four totals, or fails when its
    // output could not be written.
    // The batch stops early when its stop token is requested.
    using Batch = std::function<QFuture<ConversionResult>(
        const QList<QUrl> &, const ConversionOptions &, std::stop_token)>;

    // What the driver touches besides the settings and the status. Empty hooks do nothing.
    struct Collaborators
    {
        std::function<void()> updateStatusIcon; // redraws the tray icon from the status
        std::function<void()> dismissResult;    // the drop shelf's: fades out a shown result
        std::function<void()> beep;             // the system alert sound
        // After a job's result is shown: that result, and the options the job ran with.
        std::function<void(const Phase &, const ConversionOptions &)> resultShown;
        Batch convertImages = convertOnGeneralPasteboard;
        // Blocks until no batch's worker runs any more.
        std::function<void()> waitForBatches = waitForBatchWorkers;
        Clock *clock = &Clock::system(); // must outlive the driver
    };

    // How long a result stays on display.
    static constexpr std::chrono::milliseconds resultDisplayTime{2000};

    // settings and status must outlive the driver.
    ConversionJobDriver(ResizeSettings &settings, ConversionStatus &status,
                        Collaborators collaborators, QObject *parent = nullptr);
    ~ConversionJobDriver() override;

    // Starts a job for urls (in the order given, unfiltered) and returns at once.
    void handleDrop(const QList<QUrl> &urls);

    // The name a pasted image is written under, before its size and extension.
    static inline const QString pastedImageName = QStringLiteral("Pasted image");

    // Starts a job for image data from the clipboard, as for one dropped file named
    // pastedImageName: written as "Pasted image-1280px.png" (the chosen format; PNG where
    // the settings keep the source's), and put on the clipboard. The bytes are read as a
    // file's are, from a private temporary file, through the same decoders and limits;
    // bytes that are no image, empty ones included, make a failed job.
    void handlePastedImage(const QByteArray &encoded);

    // For quitting: no file starts converting any more, and this returns once the files in
    // progress are converted and written. The jobs show no result after it.
    void stopJobs();

    // Shows phase: the status, then the icon; a return to idle also dismisses the shelf's
    // result.
    void setPhase(const Phase &phase);

    // The engine's batch, filling the desktop clipboard for a single saved image.
    static QFuture<ConversionResult> convertOnGeneralPasteboard(const QList<QUrl> &urls,
                                                                const ConversionOptions &options,
                                                                std::stop_token stop);

private:
    // The pending return to idle. Cancelling only marks it: the wait still ends, and then
    // nothing happens.
    struct ResetTask
    {
        bool cancelled = false;
    };

    // Shows processing for fileCount more files, and replaces a result on display.
    void beginJob(qsizetype fileCount);
    // keepAlive lives until the batch has ended (what its files are read from).
    void runJob(const QList<QUrl> &urls, const ConversionOptions &options,
                std::shared_ptr<void> keepAlive);
    void finishJob(qsizetype fileCount, const ConversionOptions &options,
                   const std::optional<ConversionResult> &result);
    // Processing with the files of every running job, or idle when none runs.
    Phase restingPhase() const;
    void scheduleReturnToIdle();
    static void call(const std::function<void()> &hook);

    ResizeSettings &m_settings;
    ConversionStatus &m_status;
    Collaborators m_collaborators;
    // The latest job's return to idle; an earlier one it replaced still runs.
    std::shared_ptr<ResetTask> m_feedbackResetTask;
    // Every pending return to idle; each removes itself when it fires.
    std::list<std::unique_ptr<Clock::Timer>> m_resetTimers;
    qsizetype m_runningFiles = 0;  // in jobs whose batch has not ended
    std::stop_source m_stopSource; // stops every batch of this driver
};
