#pragma once

// Only for the imaging layer: the steps libvips 8.14 takes to shrink an image, one axis at
// a time, for the scales that stand in for it (PremultipliedScale, ...).

#include <vips/vips8>

#include <cstdint>
#include <utility>
#include <vector>

namespace ResizePlan {

// One axis as libvips' resize takes it for a shrink: a box average over `box` pixels (the
// last box padded with the edge pixel), then a Lanczos3 reduce of what remains, with the
// mask, centring and edge handling of reduceh/reducev in libvips 8.14.
struct Axis
{
    int box = 1;
    int boxed = 0;  // pixels after the box average
    int output = 0; // pixels after the reduce
    int taps = 0;
    std::vector<int32_t> first;  // first boxed pixel of each output's window (may be < 0)
    std::vector<double> weights; // taps per output
};

// For an axis of `size` pixels and thumbnail()'s shrink factor for it.
Axis planAxis(int size, double shrink);

// thumbnail_image()'s shrink for each axis at size: down (never enlarging, never below
// one pixel).
std::pair<double, double> thumbnailShrinks(const vips::VImage &image, int maxPixelSize);

} // namespace ResizePlan
