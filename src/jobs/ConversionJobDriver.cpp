/*
 * Carries each drop or paste through beginJob, a queued runJob and finishJob. The batch's future
 * is watched from the main thread, and its outcome, or nothing on failure, becomes the phase
 * shown. The jobs share m_runningFiles, so each beginJob must be matched by one finishJob with the
 * same count, on the failure paths too; otherwise the status would rest on processing after the
 * last job. They also share one stop source and the list of pending returns to idle.
 */
#include "jobs/ConversionJobDriver.h"

#include "jobs/ConversionStatus.h"
#include "jobs/ResultMessages.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/logging/LogCategories.h"
#include "settings/ResizeSettings.h"

#include <QFile>
#include <QFutureWatcher>
#include <QTemporaryDir>

namespace {

// The totals of a finished batch, or nothing when it failed. A batch that ends without a
// result (cancelled, abandoned) counts as failed too, so the status never stays on
// processing.
std::optional<ConversionResult> outcomeOf(QFuture<ConversionResult> batch)
{
    try {
        batch.waitForFinished(); // already finished; rethrows the batch's failure
        // A cancelled future can finish without throwing and hold no result, and result() may only
        // be called when there is one.
        if (batch.resultCount() > 0)
            return batch.result();
    } catch (const FileSystemError &error) {
        // The user sees only that the images were not saved; the reason goes to the log.
        qCWarning(lcJobs, "Batch failed: %s (%s)", qUtf8Printable(error.message()),
                  qUtf8Printable(error.path()));
    } catch (const std::exception &error) {
        qCWarning(lcJobs, "Batch failed unexpectedly: %s", error.what());
    } catch (...) {
        qCWarning(lcJobs, "Batch failed unexpectedly");
    }
    return std::nullopt;
}

} // namespace

ConversionJobDriver::ConversionJobDriver(ResizeSettings &settings, ConversionStatus &status,
                                         Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_status(status)
    , m_collaborators(std::move(collaborators))
{}

ConversionJobDriver::~ConversionJobDriver()
{
    // Workers still converting would outlive the objects they use.
    stopJobs();
}

void ConversionJobDriver::stopJobs()
{
    // The stop source is never renewed, so a batch started after this receives a token that is
    // already stopped.
    m_stopSource.request_stop();
    call(m_collaborators.waitForBatches);
}

void ConversionJobDriver::handleDrop(const QList<QUrl> &urls)
{
    beginJob(urls.size());
    const ConversionOptions options = m_settings.conversionOptions();
    // Queued, so the drop handler returns before the conversion starts. The options were copied
    // above, so a settings change in between does not reach this job, and Qt discards the call if
    // the driver is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, urls, options] { runJob(urls, options, nullptr); }, Qt::QueuedConnection);
}

void ConversionJobDriver::handlePastedImage(const QByteArray &encoded)
{
    beginJob(1);
    ConversionOptions options = m_settings.conversionOptions();
    // Data has no file type of its own to keep.
    if (options.format == OutputFormat::original)
        options.format = OutputFormat::png;
    // Private to this user (0700), and gone with the job.
    auto folder = std::make_shared<QTemporaryDir>();
    QFile file(folder->isValid() ? folder->filePath(pastedImageName) : QString());
    // The checks run in order, so an invalid folder never gets as far as opening the file. write()
    // may only fill QFile's buffer; flush() brings out a failure such as a full disk while it can
    // still be reported.
    if (!folder->isValid() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(encoded) != encoded.size() || !file.flush()) {
        qCWarning(lcJobs, "Cannot keep the pasted image in a temporary file: %s",
                  qUtf8Printable(folder->isValid() ? file.errorString() : folder->errorString()));
        // Balances beginJob(1) from the event loop, as a real batch would, instead of replacing
        // the processing phase within this same call.
        QMetaObject::invokeMethod(
            this, [this, options] { finishJob(1, options, std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    file.close();
    const QList<QUrl> urls{QUrl::fromLocalFile(file.fileName())};
    QMetaObject::invokeMethod(
        this, [this, urls, options, folder] { runJob(urls, options, folder); },
        Qt::QueuedConnection);
}

void ConversionJobDriver::beginJob(qsizetype fileCount)
{
    // The result on display must not reset the job that replaces it.
    if (m_feedbackResetTask)
        m_feedbackResetTask->cancelled = true;
    // The count covers all running jobs: a drop of 2 files while 3 are converting shows processing
    // with 5.
    m_runningFiles += fileCount;
    setPhase(Phase::processing(m_runningFiles));
}

void ConversionJobDriver::setPhase(const Phase &phase)
{
    m_status.setPhase(phase);
    // Called even when the phase equals the previous one, in which case the status itself emits
    // nothing.
    call(m_collaborators.updateStatusIcon);
    if (phase.isIdle())
        call(m_collaborators.dismissResult);
}

void ConversionJobDriver::runJob(const QList<QUrl> &urls, const ConversionOptions &options,
                                 std::shared_ptr<void> keepAlive)
{
    QFuture<ConversionResult> batch;
    try {
        // Starting the batch can itself throw. No watcher exists yet at that point, so the
        // handlers below finish the job directly.
        batch = m_collaborators.convertImages(urls, options, m_stopSource.get_token());
    } catch (const std::exception &error) {
        qCWarning(lcJobs, "Batch could not start: %s", error.what());
        finishJob(urls.size(), options, std::nullopt);
        return;
    } catch (...) {
        qCWarning(lcJobs, "Batch could not start");
        finishJob(urls.size(), options, std::nullopt);
        return;
    }

    auto *watcher = new QFutureWatcher<ConversionResult>(this);
    connect(
        watcher, &QFutureWatcherBase::finished, this,
        [this, watcher, options, count = urls.size(), keepAlive = std::move(keepAlive)]() mutable {
            watcher->deleteLater();
            // The batch has ended, so the pasted image's folder can go now rather than when the
            // watcher is deleted. For a drop this pointer is null.
            keepAlive.reset();
            finishJob(count, options, outcomeOf(watcher->future()));
        });
    // Set only after connecting, so that the signal of a batch that finishes quickly is not
    // missed.
    watcher->setFuture(batch);
}

void ConversionJobDriver::finishJob(qsizetype fileCount, const ConversionOptions &options,
                                    const std::optional<ConversionResult> &result)
{
    // Subtracted first, so that the later return to rest counts only the other jobs: with 5 files
    // running and 2 of them done, it goes back to processing with 3.
    m_runningFiles -= fileCount;
    const Phase phase = result ? resultPhase(*result) : Phase::failed(couldNotSaveMessage());
    if (phase.kind() == Phase::Kind::failed)
        call(m_collaborators.beep);
    setPhase(phase);
    if (m_collaborators.resultShown)
        m_collaborators.resultShown(phase, options);
    scheduleReturnToIdle();
}

void ConversionJobDriver::scheduleReturnToIdle()
{
    // Shared between the member and the timer's callback, so beginJob can mark it while the timer
    // runs. The timers sit in a std::list because slot must stay valid while other entries come
    // and go.
    auto task = std::make_shared<ResetTask>();
    m_feedbackResetTask = task;
    // The timers die with the driver, so a return to idle never outlives it.
    const auto slot = m_resetTimers.emplace(m_resetTimers.end());
    *slot = m_collaborators.clock->startTimer(resultDisplayTime, [this, task, slot] {
        m_resetTimers.erase(slot);
        if (!task->cancelled)
            setPhase(restingPhase());
    });
}

Phase ConversionJobDriver::restingPhase() const
{
    return m_runningFiles > 0 ? Phase::processing(m_runningFiles) : Phase::idle();
}

void ConversionJobDriver::call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

QFuture<ConversionResult> ConversionJobDriver::convertOnGeneralPasteboard(
    const QList<QUrl> &urls, const ConversionOptions &options, std::stop_token stop)
{
    return convertImages(urls, options, &Pasteboard::general(), {}, std::move(stop));
}
