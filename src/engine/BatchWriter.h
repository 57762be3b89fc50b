#pragma once

#include "engine/ResizedImage.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// One output on disk, for reports.
struct WrittenImage
{
    QUrl source;
    QUrl destination;
    QSize pixelSize;
    qint64 bytes = 0;
};

// Creates folder with its parents; an existing folder is no error. Throws FileSystemError.
void createOutputFolder(const QByteArray &folder);

// Writes the outputs of one batch into its folder as they are converted, from the worker
// threads, so that no output waits in memory for the rest of the batch and an interrupted
// batch keeps what it finished.
//
// Names come out as if every output were written in drop order: outputs that want the same
// name ("photo-1280px.jpeg", "photo-1280px 2.jpeg") are written in the order of their
// sources, whatever order their conversions finish in. An output whose turn has not come
// (an earlier source of the same stem still converts) waits, and is written by the worker
// that finishes the earlier one. Outputs of other stems never wait for each other.
//
// One write at a time. The first write that fails stops writing: that output and every later
// one count as not saved, and the outputs written before stay (none is ever partial).
class BatchWriter
{
public:
    // All called on the worker that writes, one at a time.
    struct Events
    {
        std::function<void(const WrittenImage &)> written;
        std::function<void(const QUrl &source, const QString &reason)> notSaved;
        std::function<void(qsizetype writtenSoFar)> beforeWriting;
    };

    struct Totals
    {
        qint64 savedCount = 0;
        qint64 originalBytes = 0; // sizes of the saved sources
        qint64 outputBytes = 0;   // sizes of the written outputs
        QString writeError;       // why writing stopped; empty when it never did
    };

    BatchWriter(const QUrl &folder, const QList<QUrl> &sources, qint64 maxPixelSize, Events events);

    // Creates the output folder with its parents; an existing folder is no error. Throws
    // FileSystemError.
    void createFolder();

    // Source `index` is done: converted to image, or failed, or never converted (no image).
    // Writes every output whose turn has come by it. Returns true for the call that settles
    // the batch's last source: only then are the totals complete. Any thread.
    bool settle(qsizetype index, std::optional<ResizedImage> image);

    // A write failed: later outputs will not be written.
    bool hasStopped() const { return m_stopped.load(); }
    QString writeError() const;

    // Only once settle() returned true.
    Totals totals() const { return m_totals; }
    // The output of a batch of one source, kept for the clipboard once it is written.
    const std::optional<ResizedImage> &onlyImage() const { return m_onlyImage; }
    QUrl onlyDestination() const { return m_onlyDestination; }

private:
    struct Source
    {
        QUrl url;
        QByteArray stem; // outputs of the same stem may want the same name
        bool settled = false;
        std::optional<ResizedImage> image; // only while it waits for its turn
    };
    // The sources of one stem that are not written yet, in drop order.
    struct Turns
    {
        std::deque<qsizetype> waiting;
        bool writing = false; // a worker is writing this stem's outputs
    };

    void write(const Source &source, ResizedImage image);

    const QByteArray m_folder;
    const qint64 m_maxPixelSize;
    const Events m_events;
    const bool m_keepsOnlyImage;

    std::mutex m_mutex; // guards the sources, the turns and the count below
    std::vector<Source> m_sources;
    std::map<QByteArray, Turns> m_turns;
    qsizetype m_settledCount = 0;

    mutable std::mutex m_writing; // one write at a time; guards the totals and the kept image
    std::atomic<bool> m_stopped{false};
    Totals m_totals;
    std::optional<ResizedImage> m_onlyImage;
    QUrl m_onlyDestination;
};
