#pragma once

#include <QByteArray>

#include <vips/vips8>

#include <optional>

// PNG through libdeflate rather than libpng's zlib: on photographs and cut-outs at the
// usual output sizes it deflates in half the time, into files no larger (see bench/).
// The file is the one libvips writes, chunk for chunk: IHDR, the ICC profile if the image
// has one, the resolution, the pixels unfiltered, nothing else.
namespace PngEncoder {

// An 8- or 16-bit image of one to four bands (grey, grey and alpha, RGB, RGBA). Nothing,
// for an image this encoder does not take (another format or band count, or more than
// 64 MiB of pixels, which it would hold whole): libvips' own saver writes those. Throws
// vips::VError when the pixels cannot be computed, ImagingError when the encoder fails.
std::optional<QByteArray> encode(const vips::VImage &image);

} // namespace PngEncoder
