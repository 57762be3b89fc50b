#pragma once

// Only for the imaging layer: the scaling step for 8-bit images scaled band by band.

#include <vips/vips8>

// libvips 8.14 resizes 8-bit bands in integers, one operation after another: box shrinks
// down and across (rounded averages), a Lanczos3 reduce down in its vector code (weights
// of 1/64, sums that saturate at 16 bits) and one across in plain C (weights of 1/4096).
// This does the same arithmetic in one pass over the rows, with SIMD where the CPU has it,
// and gives the same bytes. Alpha, if any, is scaled as one more band, as resize() does.
namespace EightBitScale {

// Whether scaled() can stand in for vips_resize() on this image: 8 bits, 1 to 4 bands,
// and libvips' vector code on (its plain C reduce down rounds differently).
bool applies(const vips::VImage &image);

// Whether thumbnail_image(size: down) does nothing to this image but resize it (and turn
// it upright): 8-bit sRGB or grey without alpha, which it neither premultiplies nor
// turns into another colour space.
bool thumbnailOnlyResizes(const vips::VImage &image);

// The image as vips_resize(1 / hshrink, vscale: 1 / vshrink) makes it, in a pipeline that
// copies it to memory, with the input's metadata. Each shrink at least 1 and at most the
// image's size on its axis. Reads the input once, top to bottom, a strip at a time, so a
// sequential decode streams through. Throws vips::VError when decoding fails,
// std::invalid_argument for an image or shrink it does not apply to.
vips::VImage scaled(const vips::VImage &image, double hshrink, double vshrink);

// thumbnail_image(maxPixelSize, size: down) of an image it only resizes (see above),
// before any turn upright.
vips::VImage thumbnail(const vips::VImage &image, int maxPixelSize);

} // namespace EightBitScale
