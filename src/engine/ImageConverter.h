#pragma once

#include "engine/ConversionOptions.h"
#include "engine/ResizedImage.h"
#include "platform/imaging/Bitmap.h"

#include <QList>
#include <QMimeType>
#include <QUrl>

#include <optional>

class DragData;
class RasterSource;

// Turns one source file into a downscaled, re-encoded image in memory, and decides what
// counts as an image file when files arrive by drag and drop. Stateless: every function may
// run on many worker threads at once.
namespace ImageConverter {

// Decodes url at reduced size and encodes it as options ask. Throws ImageResizerError.
ResizedImage resizeImage(const QUrl &url, const ConversionOptions &options);

struct Thumbnail
{
    Bitmap bitmap;
    std::optional<QString> sourceTypeIdentifier; // absent for SVG sources
};

// Raster sources: the first image, upright, longest side min(own, maxPixelSize).
// SVG sources: rasterised with the longest side exactly maxPixelSize.
// transparency: flattenOntoWhite when the output cannot keep it (a shortcut for raster
// sources; the encoder flattens whatever still has alpha).
// Throws ImageResizerError::unreadable.
Thumbnail makeThumbnail(const QUrl &url, qint64 maxPixelSize,
                        Transparency transparency = Transparency::keep);

// A rough measure of what converting url costs, for starting the costliest files of a
// batch first: the pixels its decoder makes, weighted by the decoder's cost per pixel.
// 0 for a file that cannot be opened (it fails at once). Reads the header only.
qint64 estimatedCost(const QUrl &url, const ConversionOptions &options);

// True when the file's content type is SVG (plain or gzip-compressed).
bool isSVG(const QUrl &url);

std::optional<Bitmap> renderSVG(const QUrl &url, qint64 maxPixelSize);

std::optional<qint64> longestPixelSide(const RasterSource &source);

// The type to encode as: the fixed formats' own types, or for `original` the source's type
// when this machine can write it, else PNG.
QMimeType resolveOutputType(OutputFormat format,
                            const std::optional<QString> &sourceTypeIdentifier);

// The local files among urls whose content type is an image, in their order.
QList<QUrl> imageFileURLs(const QList<QUrl> &urls);

// The image files a drag or clipboard offers, in its order; empty when it offers none.
QList<QUrl> pasteboardImageURLs(const DragData &pasteboard);

} // namespace ImageConverter
