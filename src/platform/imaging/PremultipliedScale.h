#pragma once

// Only for the imaging layer: the scaling step for 8-bit RGBA with transparency.

#include <vips/vips8>

// libvips' thumbnail() scales an image with alpha premultiplied, in four float bands, one
// operation after another (box shrinks, a Lanczos3 reduce down, another across, then the
// unpremultiply), each in plain C. This does the same arithmetic on 8-bit sRGB RGBA in one
// pass over the rows, with SIMD where the CPU has it, and gives the same pixels within one
// level per sample (libvips truncates where the arithmetic lands on a level, and so do we).
namespace PremultipliedScale {

// Whether thumbnail_image(maxPixelSize, size: down) would scale this image premultiplied
// and scaled() can stand in for it: 4-band 8-bit sRGB, smaller on both axes. libvips does
// not premultiply an image that keeps one of its sides (one pixel high or wide); those,
// and everything else, stay with libvips.
bool applies(const vips::VImage &image, int maxPixelSize);

// The image scaled as thumbnail_image(maxPixelSize, size: down) scales it, before any turn
// upright, with the input's metadata. Reads the input once, top to bottom, a strip at a
// time, so a sequential decode streams through. Throws vips::VError when decoding fails,
// std::invalid_argument for an image it does not apply to.
vips::VImage scaled(const vips::VImage &image, int maxPixelSize);

} // namespace PremultipliedScale
