#pragma once

#include <QIODevice>
#include <QString>

#include <optional>

// Quick walks over a container's structure, done before a decoder sees the file, for what
// the decoders trust too much.
namespace ContainerProbe {

// libpng allocates a chunk's full claimed length before reading it, so a tiny file can
// make it take gigabytes. Nothing when every chunk up to IEND lies within the file and no
// chunk but image data is larger than maxAncillaryChunkBytes; otherwise what is wrong.
std::optional<QString> pngStructureProblem(QIODevice &file);
inline constexpr qint64 maxAncillaryChunkBytes = 64 * 1024 * 1024;

// Number of images (directories) of a TIFF file, counting no further than limit + 1: libvips
// walks every directory on each open, so a file of tiny directories takes very long.
// Nothing when the structure cannot be read (the decoder then judges the file itself).
std::optional<qint64> tiffPageCount(QIODevice &file, qint64 limit);

} // namespace ContainerProbe
