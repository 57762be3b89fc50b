/*
 * Writes a batch's converted images to disk on the worker threads, keeping outputs of one stem in
 * source order. settle() records a finished source under m_mutex, then drains the stem's queue
 * unless another worker is already doing so. It calls write() with m_mutex released, and write()
 * holds m_writing, so sources can still be settled while a file is written. The first write that
 * fails sets m_stopped, after which images are only reported as not saved.
 */
#include "engine/BatchWriter.h"

#include "engine/BatchConverter.h"
#include "engine/FileSystemError.h"
#include "engine/UniqueFileWriter.h"
#include "platform/files/LocalPath.h"

#include <QMimeType>

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

namespace {

qint64 fileSize(const QUrl &url)
{
    struct stat status;
    const QByteArray path = LocalPath::fromUrl(url);
    return !path.isEmpty() && ::stat(path.constData(), &status) == 0 ? qint64(status.st_size) : 0;
}

// lstat does not follow a symbolic link, so a dangling link counts as existing.
bool exists(const QByteArray &path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0;
}

} // namespace

BatchWriter::BatchWriter(const QUrl &folder, const QList<QUrl> &sources, qint64 maxPixelSize,
                         Events events)
    : m_folder(LocalPath::fromUrl(folder))
    , m_maxPixelSize(maxPixelSize)
    , m_events(std::move(events))
    , m_keepsOnlyImage(sources.size() == 1)
{
    m_sources.reserve(size_t(sources.size()));
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // The output type is unknown before conversion, so an invalid one is passed and only the
        // stem is used.
        const QByteArray stem = outputFileName(sources[i], maxPixelSize, QMimeType()).stem;
        m_sources.push_back({sources[i], stem, false, std::nullopt});
        m_turns[stem].waiting.push_back(i);
    }
}

void createOutputFolder(const QByteArray &folder)
{
    if (folder.isEmpty())
        throw FileSystemError(QString(), ENOENT, QStringLiteral("No output folder"));
    // The error_code overload does not report failures as std::filesystem exceptions, so callers
    // see them as FileSystemError.
    std::error_code error;
    std::filesystem::create_directories(folder.toStdString(), error);
    if (error)
        throw FileSystemError(
            LocalPath::display(folder), error.value(),
            QStringLiteral("%1: %2").arg(LocalPath::display(folder),
                                         QString::fromStdString(error.message())));
}

void BatchWriter::createFolder()
{
    createOutputFolder(m_folder);
}

// With a.png (0) and a.jpg (1), both of stem "a", settling 1 first finds 0 unsettled at the front:
// the image is kept and the call returns false. Settling 0 then writes 0 and 1 and returns true.
bool BatchWriter::settle(qsizetype index, std::optional<ResizedImage> image)
{
    std::unique_lock lock(m_mutex);
    Source &settled = m_sources[size_t(index)];
    settled.settled = true;
    settled.image = std::move(image);
    Turns &turns = m_turns[settled.stem];
    // Another worker writes this stem's outputs: it takes this one too when its turn comes.
    if (turns.writing)
        return false;
    turns.writing = true;
    bool last = false;
    while (!turns.waiting.empty() && m_sources[size_t(turns.waiting.front())].settled) {
        Source &next = m_sources[size_t(turns.waiting.front())];
        turns.waiting.pop_front();
        std::optional<ResizedImage> ready = std::exchange(next.image, std::nullopt);
        if (ready) {
            // Other workers can settle sources during the write. next stays valid because
            // m_sources never grows after the constructor.
            lock.unlock();
            write(next, std::move(*ready));
            lock.lock();
        }
        // Sources without an image count too, and a written one counts only after write() returns.
        last = ++m_settledCount == qsizetype(m_sources.size());
    }
    // Cleared under the same lock as the loop's last check, so a source settled during a write is
    // not left behind.
    turns.writing = false;
    return last;
}

// Waits for a write in progress. Events callbacks run with m_writing held, so they must not call
// this.
QString BatchWriter::writeError() const
{
    const std::lock_guard lock(m_writing);
    return m_totals.writeError;
}

void BatchWriter::write(const Source &source, ResizedImage image)
{
    const std::lock_guard lock(m_writing);
    // Checked under m_writing, so a worker that waited out the failing write sees the stop.
    if (m_stopped) {
        if (m_events.notSaved)
            m_events.notSaved(source.url, QStringLiteral("not written after an earlier write "
                                                         "failed (%1)")
                                              .arg(m_totals.writeError));
        return;
    }
    if (m_events.beforeWriting)
        m_events.beforeWriting(m_totals.savedCount);
    const OutputFileName name = outputFileName(source.url, m_maxPixelSize, image.type);
    QByteArray path;
    try {
        try {
            path = UniqueFileWriter::write(m_folder, name, image.data);
        } catch (const FileSystemError &error) {
            // The folder was deleted while the batch ran: made again, as for the next batch.
            if (error.errorCode() != ENOENT || exists(m_folder))
                throw;
            createFolder();
            path = UniqueFileWriter::write(m_folder, name, image.data);
        }
    } catch (const FileSystemError &error) {
        m_stopped = true;
        m_totals.writeError = error.message();
        if (m_events.notSaved)
            m_events.notSaved(source.url, error.message());
        return;
    }

    // Built before image is moved from below.
    const WrittenImage written{source.url, LocalPath::toUrl(path), image.pixelSize,
                               image.data.size()};
    ++m_totals.savedCount;
    // Sizes from the file system; a size that cannot be read counts as 0.
    m_totals.originalBytes += fileSize(source.url);
    m_totals.outputBytes += written.bytes;
    if (m_keepsOnlyImage) {
        m_onlyImage = std::move(image);
        m_onlyDestination = written.destination;
    }
    if (m_events.written)
        m_events.written(written);
}
