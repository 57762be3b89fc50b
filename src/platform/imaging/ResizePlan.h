#pragma once

// Only for the imaging layer: the steps libvips 8.14 takes to shrink an image, one axis at
// a time, for the scales that stand in for it (PremultipliedScale, EightBitScale).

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
    int boxed = 0;               // pixels after the box average
    int output = 0;              // pixels after the reduce
    int taps = 0;                // 0: no reduce (a factor of 1)
    std::vector<int32_t> first;  // first boxed pixel of each output's window (may be < 0)
    std::vector<double> weights; // taps per output
};

// For an axis of `size` pixels and thumbnail()'s shrink factor for it. libvips steps from
// one output pixel's position to the next by adding the factor, and starts again from the
// first pixel of every region it is asked for; where the sum rounds differently, a window
// moves by a pixel. `regionLength` 0: one region for the whole axis.
Axis planAxis(int size, double shrink, int regionLength = 0);

// Whether the window of output pixel `output`, clamped to the axis, ends at or before
// boxed pixel `available`: the scales emit each output row as soon as its rows are in.
bool windowReady(const Axis &axis, int output, int available);

// The boxed pixel that tap `tap` of output pixel `output` reads: edges repeat, as libvips
// clamps its windows to the image.
int windowPixel(const Axis &axis, int output, int tap);

// The rows of each region reducev computes when thumbnail() scales `image`, which shrinks
// across by `across` afterwards: 10 on a sequential decode, those of the line cache reducev
// puts behind itself; one where a box shrink across follows, which asks for single rows;
// otherwise those of each strip copy_memory() asks for (16; one past 10000 pixels wide).
int reduceRegionRows(const vips::VImage &image, const Axis &across);

// thumbnail_image()'s shrink for each axis at size: down (never enlarging, never below
// one pixel).
std::pair<double, double> thumbnailShrinks(const vips::VImage &image, int maxPixelSize);

} // namespace ResizePlan
