#pragma once

// Only for the imaging layer: images read and written a row at a time, for the scales that
// stand in for libvips' own (PremultipliedScale, EightBitScale).

#include <vips/vips8>

#include <cstdint>
#include <functional>

namespace VipsRows {

// Calls `row` with the samples of each row of `image`, top to bottom, decoding a strip of
// rows at a time: a sequential decode streams through, and only a strip is held. Throws
// vips::VError when decoding fails.
void forEach(const vips::VImage &image, const std::function<void(const uint8_t *samples)> &row);

// A new image in memory of width x height pixels, with the bands, format, interpretation,
// resolution and metadata of `source`, as libvips' resize carries them over. Its rows are
// written in order with write(); it is ready once the last one is.
vips::VImage newLike(const vips::VImage &source, int width, int height);

// Writes row y of an image made by newLike(). Throws vips::VError.
void write(vips::VImage &image, int y, const uint8_t *samples);

} // namespace VipsRows
