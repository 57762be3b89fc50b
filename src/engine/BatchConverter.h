#pragma once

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

class Pasteboard;

// One named output: the file name it wants and the image to write under it.
struct NamedImage
{
    OutputFileName fileName;
    ResizedImage image;
    QUrl source;
};

// Optional hooks for callers that report per-file progress (the command line). All are
// called on the main thread.
struct BatchObserver
{
    std::function<void(qsizetype converted, qsizetype total)> progress;
    std::function<void(const QUrl &source, const QUrl &destination, const ResizedImage &)> written;
    std::function<void(const ImageResizerError &)> failed;
};

// Converts every source in parallel on a pool sized to the machine's cores, the costliest
// first (conversionOrder), then, on the main thread, names the outputs, creates the output
// folder (even for an empty batch), writes each output under a unique name and, when
// exactly one source was given and saved, puts it on the pasteboard (pass nullptr to leave the
// clipboard alone). The future resolves on the main thread to the four totals, or fails with a
// FileSystemError. Needs a running QCoreApplication.
QFuture<ConversionResult> convertImages(const QList<QUrl> &urls, const ConversionOptions &options,
                                        Pasteboard *pasteboard, const BatchObserver &observer = {});

// The order in which a batch starts converting urls (indices into it): the costliest
// first (ImageConverter::estimatedCost), so that no large file is left to run alone at
// the end; equal costs in the given order. Reads every header.
QList<qsizetype> conversionOrder(const QList<QUrl> &urls, const ConversionOptions &options);

// stem + "-" + maxPixelSize + "px." + the output type's preferred extension, where the stem
// is the source's own name bytes without its last extension.
OutputFileName outputFileName(const QUrl &source, qint64 maxPixelSize, const QMimeType &outputType);

// Writes every image into folder under a unique name, creating the folder first. Never
// replaces anything; a failed write leaves no file behind and throws; earlier outputs stay.
// A name too long for the folder's file system is shortened (its stem only).
QList<QUrl> writeImages(const QList<NamedImage> &named, const QUrl &folder);

// Replaces the clipboard with the encoded bytes under the image's type and the file's URL.
void copyImageToPasteboard(const ResizedImage &image, const QUrl &fileUrl, Pasteboard &pasteboard);
