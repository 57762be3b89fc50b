#pragma once

#include "engine/BatchWriter.h"
#include "engine/ConversionOptions.h"
#include "engine/ConversionResult.h"
#include "engine/FileSystemError.h"
#include "engine/OutputFileName.h"
#include "engine/ResizedImage.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <stop_token>

class Pasteboard;

// One named output: the file name it wants and the image to write under it.
struct NamedImage
{
    OutputFileName fileName;
    ResizedImage image;
    QUrl source;
};

// Optional hooks for callers that report per-file progress (the command line). All but
// beforeWriting are called on the main thread.
struct BatchObserver
{
    std::function<void(qsizetype converted, qsizetype total)> progress;
    std::function<void(const WrittenImage &)> written;
    std::function<void(const ImageResizerError &)> failed;
    // A source that was not saved because writing stopped: its own write failed (the
    // reason says why), or an earlier one did.
    std::function<void(const QUrl &source, const QString &reason)> notSaved;
    // On the worker that writes, just before each write, with the number of outputs written
    // so far: lets tests change the file system at a known point of a batch.
    std::function<void(qsizetype writtenSoFar)> beforeWriting;
};

// Converts every source in parallel on a pool sized to the machine's cores, the costliest
// first (conversionOrder). The output folder is created first (even for an empty batch);
// each output is written under a unique name as soon as it is converted, on the worker
// that converted it, and leaves memory then (BatchWriter: names as if written in drop
// order). When exactly one source was given and saved, it goes on the pasteboard (pass
// nullptr to leave the clipboard alone) on the main thread.
//
// A later batch's files start before the files an earlier batch still has waiting, so a
// small drop is not held up behind a long one.
//
// The future resolves to the four totals; a write that fails stops the writing, and the
// files not saved by then count as failed (ConversionResult::writeError says why). It
// fails with a FileSystemError only when the output folder cannot be created (nothing is
// converted then). Once `stop` is requested no further file starts converting: those in
// progress finish and are written, the rest count as failed, and the future resolves as
// usual. Needs a running QCoreApplication.
QFuture<ConversionResult> convertImages(const QList<QUrl> &urls, const ConversionOptions &options,
                                        Pasteboard *pasteboard, const BatchObserver &observer = {},
                                        std::stop_token stop = {});

// Blocks until no worker of any batch runs (stop them first, or it waits for the whole
// batch). Before the process ends: a worker must never outlive main().
void waitForBatchWorkers();

// The order in which a batch starts converting urls (indices into it): the costliest
// first (ImageConverter::estimatedCost), so that no large file is left to run alone at
// the end; equal costs in the given order. Reads every header; once stop is requested, the
// files not yet looked at keep their given order.
QList<qsizetype> conversionOrder(const QList<QUrl> &urls, const ConversionOptions &options,
                                 std::stop_token stop = {});

// stem + "-" + maxPixelSize + "px." + the output type's preferred extension, where the stem
// is the source's own name bytes without its last extension.
OutputFileName outputFileName(const QUrl &source, qint64 maxPixelSize, const QMimeType &outputType);

// Writes every image into folder under a unique name, creating the folder first. Never
// replaces anything; a failed write leaves no file behind and throws; earlier outputs stay.
// A name too long for the folder's file system is shortened (its stem only).
QList<QUrl> writeImages(const QList<NamedImage> &named, const QUrl &folder);

// Replaces the clipboard with the encoded bytes under the image's type and the file's URL.
void copyImageToPasteboard(const ResizedImage &image, const QUrl &fileUrl, Pasteboard &pasteboard);
