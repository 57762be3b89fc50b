// Compiled once per SIMD target (Highway's dynamic dispatch): this file includes itself
// through foreach_target.h, so it stays out of the unity build.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/imaging/PremultipliedScale.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace PremultipliedScaleKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One row of RGBA premultiplied, as floats. c * a / 255 rather than c * (a / 255): white
// (255) then gives exactly a, so a white shape keeps exactly its alpha in every band
// through the reduce, and comes out white again.
void premultiplyRow(const uint8_t *in, float *out, size_t pixels)
{
#if HWY_TARGET == HWY_SCALAR
    for (size_t x = 0; x < pixels; ++x) {
        const float alpha = in[4 * x + 3];
        for (size_t band = 0; band < 3; ++band)
            out[4 * x + band] = float(in[4 * x + band]) * alpha / 255.0f;
        out[4 * x + 3] = alpha;
    }
#else
    const hn::Full128<float> d;
    const hn::Full128<int32_t> di;
    const hn::Full32<uint8_t> d8;
    const auto isAlpha = hn::RebindMask(d, hn::Iota(di, 0) == hn::Set(di, 3));
    const auto maxAlpha = hn::Set(d, 255.0f);
    for (size_t x = 0; x < pixels; ++x) {
        const auto samples = hn::ConvertTo(d, hn::PromoteTo(di, hn::LoadU(d8, in + 4 * x)));
        hn::StoreU(hn::IfThenElse(isAlpha, samples, samples * hn::Broadcast<3>(samples) / maxAlpha),
                   d, out + 4 * x);
    }
#endif
}

// The sums libvips' reduce takes for floats: in doubles, tap by tap, stored as floats.

// out[i] = sum over t of rows[t][i] * weights[t], for `count` floats (rows are padded to
// whole vectors).
void reduceColumns(const float *const *rows, const double *weights, size_t taps, float *out,
                   size_t count)
{
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const size_t lanes = hn::Lanes(dd);
    for (size_t i = 0; i < count; i += lanes) {
        auto sum = hn::Zero(dd);
        for (size_t t = 0; t < taps; ++t)
            sum = hn::MulAdd(hn::Set(dd, weights[t]), hn::PromoteTo(dd, hn::LoadU(df, rows[t] + i)),
                             sum);
        hn::StoreU(hn::DemoteTo(df, sum), df, out + i);
    }
}

// Each output pixel a weighted sum of `taps` neighbours from `in`, which is padded so that
// every window lies inside it.
void reduceRow(const float *in, const int32_t *first, const double *weights, size_t taps,
               float *out, size_t outPixels)
{
#if HWY_TARGET == HWY_SCALAR
    for (size_t x = 0; x < outPixels; ++x) {
        const float *window = in + 4 * ptrdiff_t(first[x]);
        const double *w = weights + x * taps;
        for (size_t band = 0; band < 4; ++band) {
            double sum = 0.0;
            for (size_t i = 0; i < taps; ++i)
                sum += w[i] * double(window[4 * i + band]);
            out[4 * x + band] = float(sum);
        }
    }
#else
    // Two bands at a time in doubles.
    const hn::Full128<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    for (size_t x = 0; x < outPixels; ++x) {
        const float *window = in + 4 * ptrdiff_t(first[x]);
        const double *w = weights + x * taps;
        auto low = hn::Zero(dd);
        auto high = hn::Zero(dd);
        for (size_t i = 0; i < taps; ++i) {
            const auto weight = hn::Set(dd, w[i]);
            low = hn::MulAdd(weight, hn::PromoteTo(dd, hn::LoadU(df, window + 4 * i)), low);
            high = hn::MulAdd(weight, hn::PromoteTo(dd, hn::LoadU(df, window + 4 * i + 2)), high);
        }
        hn::StoreU(hn::DemoteTo(df, low), df, out + 4 * x);
        hn::StoreU(hn::DemoteTo(df, high), df, out + 4 * x + 2);
    }
#endif
}

} // namespace HWY_NAMESPACE
} // namespace PremultipliedScaleKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "platform/imaging/PremultipliedScale.h"
#include "platform/imaging/ResizePlan.h"
#include "platform/imaging/VipsRows.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace PremultipliedScaleKernels {
HWY_EXPORT(premultiplyRow);
HWY_EXPORT(reduceRow);
HWY_EXPORT(reduceColumns);
} // namespace PremultipliedScaleKernels

using ResizePlan::planAxis;
using ResizePlan::thumbnailShrinks;
using vips::VImage;

namespace {

// Rows of floats, each padded to whole SIMD vectors (and by `pad` pixels on both ends).
struct RowBuffer
{
    RowBuffer(size_t pixels, size_t pad, size_t rows = 1)
        : stride(((pixels + 2 * pad) * 4 + 64) / 16 * 16)
        , padPixels(pad)
        , data(stride * rows, 0.0f)
    {}
    float *row(size_t index = 0) { return data.data() + index * stride + 4 * padPixels; }
    size_t stride;
    size_t padPixels;
    std::vector<float> data;
};

} // namespace

namespace PremultipliedScale {

bool applies(const VImage &image, int maxPixelSize)
{
    if (maxPixelSize <= 0 || image.bands() != 4 || image.format() != VIPS_FORMAT_UCHAR ||
        image.coding() != VIPS_CODING_NONE || image.interpretation() != VIPS_INTERPRETATION_sRGB ||
        !image.has_alpha())
        return false;
    const auto [hshrink, vshrink] = thumbnailShrinks(image, maxPixelSize);
    return hshrink != 1.0 && vshrink != 1.0;
}

VImage scaled(const VImage &image, int maxPixelSize)
{
    using namespace PremultipliedScaleKernels;
    if (!applies(image, maxPixelSize))
        throw std::invalid_argument("PremultipliedScale: not 8-bit RGBA to shrink");
    const auto [hshrink, vshrink] = thumbnailShrinks(image, maxPixelSize);
    const ResizePlan::Axis across = planAxis(image.width(), hshrink);
    const ResizePlan::Axis down =
        planAxis(image.height(), vshrink, ResizePlan::reduceRegionRows(image, across));
    const size_t width = size_t(image.width());

    // In libvips' order, so that the floats between the steps round as there: a box down,
    // the reduce down, a box across, the reduce across, the unpremultiply.
    RowBuffer premultiplied(width, 0);
    std::vector<double> boxSums(width * 4);
    // The last `taps` rows boxed down, in a ring, for the reduce down.
    RowBuffer ring(width, 0, size_t(down.taps));
    RowBuffer reducedDown(width, 0);
    // Each row boxed across carries `taps` copies of its edge pixels on both ends, as
    // libvips clamps its windows to the edge; a window starts at most taps/2 outside.
    const int pad = across.taps;
    RowBuffer boxedAcross(size_t(across.boxed), size_t(pad));
    RowBuffer reducedAcross(size_t(across.output), 0);
    const size_t outputRow = size_t(across.output) * 4;
    std::vector<uint8_t> output(outputRow);
    VImage result = VipsRows::newLike(image, across.output, down.output);

    std::vector<const float *> windowRows(size_t(down.taps));
    int nextOutput = 0;
    const auto scaleAcross = [&](const float *row, uint8_t *out) {
        float *boxed = boxedAcross.row();
        if (across.box == 1) {
            std::copy_n(row, width * 4, boxed);
        } else {
            for (size_t x = 0; x < size_t(across.boxed); ++x) {
                for (size_t band = 0; band < 4; ++band) {
                    double sum = 0.0;
                    for (size_t i = 0; i < size_t(across.box); ++i)
                        sum += row[4 * std::min(x * size_t(across.box) + i, width - 1) + band];
                    boxed[4 * x + band] = float(sum / across.box);
                }
            }
        }
        for (int i = 1; i <= pad; ++i) {
            std::copy_n(boxed, 4, boxed - 4 * i);
            std::copy_n(boxed + 4 * (across.boxed - 1), 4, boxed + 4 * (across.boxed - 1 + i));
        }
        HWY_DYNAMIC_DISPATCH(reduceRow)
        (boxed, across.first.data(), across.weights.data(), size_t(across.taps),
         reducedAcross.row(), size_t(across.output));
        // libvips 8.14's unpremultiply: colour times 255 / alpha, none where alpha is within
        // 0.01 of 0, alpha clipped to 0..255; then its cast to 8 bits, which truncates.
        // Where the colour equals alpha (white) it is 255, which the float product can miss.
        const float *sums = reducedAcross.row();
        const auto toByte = [](float value) { return uint8_t(std::clamp(value, 0.0f, 255.0f)); };
        for (size_t x = 0; x < outputRow; x += 4) {
            const float alpha = sums[x + 3];
            const bool clear = std::abs(double(alpha)) < 0.01;
            const float factor = clear ? 0.0f : 255.0f / alpha;
            for (size_t band = 0; band < 3; ++band)
                out[x + band] = clear                     ? 0
                                : sums[x + band] == alpha ? 255
                                                          : toByte(factor * sums[x + band]);
            out[x + 3] = toByte(alpha);
        }
    };
    const auto emitReady = [&](int available) {
        // Output rows whose windows (clamped to the image) end at or before row `available`.
        while (nextOutput < down.output && ResizePlan::windowReady(down, nextOutput, available)) {
            for (int t = 0; t < down.taps; ++t) {
                const int row = ResizePlan::windowPixel(down, nextOutput, t);
                windowRows[size_t(t)] = ring.row(size_t(row % down.taps));
            }
            HWY_DYNAMIC_DISPATCH(reduceColumns)
            (windowRows.data(), down.weights.data() + size_t(nextOutput) * size_t(down.taps),
             size_t(down.taps), reducedDown.row(), width * 4);
            scaleAcross(reducedDown.row(), output.data());
            VipsRows::write(result, nextOutput, output.data());
            ++nextOutput;
        }
    };

    int rowsInBox = 0;
    int boxedRow = 0;
    int y = 0;
    VipsRows::forEach(image, [&](const uint8_t *samples) {
        const bool lastRow = y++ == image.height() - 1;
        float *target = ring.row(size_t(boxedRow % down.taps));
        if (down.box == 1) {
            HWY_DYNAMIC_DISPATCH(premultiplyRow)(samples, target, width);
        } else {
            // The last box down is padded with copies of the last row.
            HWY_DYNAMIC_DISPATCH(premultiplyRow)(samples, premultiplied.row(), width);
            const int copies = lastRow ? down.box - rowsInBox : 1;
            const float *row = premultiplied.row();
            for (size_t i = 0; i < width * 4; ++i)
                boxSums[i] = (rowsInBox ? boxSums[i] : 0.0) + double(row[i]) * copies;
            rowsInBox += copies;
            if (rowsInBox < down.box)
                return;
            rowsInBox = 0;
            for (size_t i = 0; i < width * 4; ++i)
                target[i] = float(boxSums[i] / down.box);
        }
        emitReady(boxedRow);
        ++boxedRow;
    });
    return result;
}

} // namespace PremultipliedScale

#endif // HWY_ONCE
