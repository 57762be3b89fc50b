// Compiled once per SIMD target (Highway's dynamic dispatch): this file includes itself
// through foreach_target.h, so it stays out of the unity build.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/imaging/EightBitScale.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace EightBitScaleKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// sums[i] += samples[i] * copies, for `count` samples (read no further: they are the
// decoder's).
void addToBox(const uint8_t *samples, uint32_t *sums, size_t count, uint32_t copies)
{
    const hn::ScalableTag<uint32_t> d32;
    const hn::Rebind<uint8_t, decltype(d32)> d8;
    const auto times = hn::Set(d32, copies);
    size_t i = 0;
    for (; i + hn::Lanes(d32) <= count; i += hn::Lanes(d32)) {
        const auto added = hn::Mul(hn::PromoteTo(d32, hn::LoadU(d8, samples + i)), times);
        hn::StoreU(hn::Add(hn::LoadU(d32, sums + i), added), d32, sums + i);
    }
    for (; i < count; ++i)
        sums[i] += samples[i] * copies;
}

// libvips' shrink for 8 bits: out[i] = (sums[i] + box / 2) / box, rounding halves up; the
// sums start again from 0. In floats, which give the integer quotient exactly while the
// sums stay below 2^24 and the box at most 2^15.
void finishBox(uint32_t *sums, uint32_t box, uint8_t *out, size_t count)
{
    const hn::ScalableTag<int32_t> d32;
    const hn::Rebind<float, decltype(d32)> df;
    const hn::Rebind<uint8_t, decltype(d32)> d8;
    const auto half = hn::Set(d32, int32_t(box / 2));
    const auto divisor = hn::Set(df, float(box));
    auto *totals = reinterpret_cast<int32_t *>(sums);
    for (size_t i = 0; i < count; i += hn::Lanes(d32)) {
        const auto total = hn::ConvertTo(df, hn::Add(hn::LoadU(d32, totals + i), half));
        hn::StoreU(hn::DemoteTo(d8, hn::ConvertTo(d32, hn::Div(total, divisor))), d8, out + i);
        hn::StoreU(hn::Zero(d32), d32, totals + i);
    }
}

// libvips 8.14's reduce down for 8 bits, as its vector code (orc) computes it: weights in
// 1/64, a sum in 16 bits that starts from 32 for the rounding and saturates at every
// product added, then shifted down by 6 and saturated to 0..255. For `count` samples
// (rows padded to whole vectors).
void reduceColumns(const uint8_t *const *rows, const int16_t *weights, size_t taps, uint8_t *out,
                   size_t count)
{
    const hn::ScalableTag<int16_t> d16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const auto rounding = hn::Set(d16, 32);
    for (size_t i = 0; i < count; i += hn::Lanes(d16)) {
        auto sum = rounding;
        for (size_t t = 0; t < taps; ++t) {
            const auto samples = hn::PromoteTo(d16, hn::LoadU(d8, rows[t] + i));
            sum = hn::SaturatedAdd(sum, hn::Mul(samples, hn::Set(d16, weights[t])));
        }
        hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<6>(sum)), d8, out + i);
    }
}

// libvips 8.14's reduce across for 8 bits is plain C: weights in 1/4096, sums in 32 bits,
// (sum + 2048) >> 12 clipped to 0..255. Here each output pixel takes its window a step at
// a time: 16 bytes of the row, shuffled into 16-bit pairs of neighbouring taps, each pair
// multiplied by its two weights and added in one (pmaddwd). A 128-bit block holds two taps
// of 3 or 4 bands, four of 2, eight of 1; a step is one block, or two where vectors are
// 256 bits or more (16 bytes cover the taps of two blocks, no more).
#if HWY_TARGET == HWY_SCALAR

size_t arrangedWeightCount(size_t taps, size_t /*bands*/)
{
    return taps;
}

void arrangeWeights(const int16_t *weights, size_t taps, size_t /*bands*/, size_t outPixels,
                    int16_t *arranged)
{
    for (size_t i = 0; i < taps * outPixels; ++i)
        arranged[i] = weights[i];
}

void reduceRow(const uint8_t *in, const int32_t *first, const int16_t *arranged, size_t taps,
               size_t bands, uint8_t *out, size_t outPixels)
{
    for (size_t x = 0; x < outPixels; ++x) {
        const uint8_t *window = in + ptrdiff_t(first[x]) * ptrdiff_t(bands);
        const int16_t *weights = arranged + x * taps;
        for (size_t band = 0; band < bands; ++band) {
            int32_t sum = 0;
            for (size_t t = 0; t < taps; ++t)
                sum += int32_t(weights[t]) * window[t * bands + band];
            const int32_t level = (sum + 2048) >> 12;
            out[x * bands + band] = uint8_t(level < 0 ? 0 : level > 255 ? 255 : level);
        }
    }
}

#else

using Pairs = hn::CappedTag<int16_t, 16>;

// 32-bit lanes of a block that hold one band each, and taps per block.
constexpr size_t bandLanes(size_t bands)
{
    return bands >= 3 ? 4 : bands;
}
constexpr size_t tapsPerBlock(size_t bands)
{
    return 8 / bandLanes(bands);
}

size_t tapsPerStep(size_t bands)
{
    return tapsPerBlock(bands) * (hn::Lanes(Pairs()) / 8);
}

size_t arrangedWeightCount(size_t taps, size_t bands)
{
    const size_t steps = (taps + tapsPerStep(bands) - 1) / tapsPerStep(bands);
    return steps * hn::Lanes(Pairs());
}

// For 16-bit lane `lane` of a step: the tap within the step and the band it multiplies,
// or no band (a lane of 3 bands' fourth).
struct Lane
{
    size_t tap;
    size_t band;
    bool used;
};

Lane laneOf(size_t lane, size_t bands)
{
    const size_t block = lane / 8;
    const size_t wide = lane % 8 / 2; // its 32-bit lane in the block
    const size_t band = wide % bandLanes(bands);
    const size_t pair = wide / bandLanes(bands);
    return {block * tapsPerBlock(bands) + 2 * pair + lane % 2, band, band < bands};
}

void arrangeWeights(const int16_t *weights, size_t taps, size_t bands, size_t outPixels,
                    int16_t *arranged)
{
    const size_t lanes = hn::Lanes(Pairs());
    const size_t perPixel = arrangedWeightCount(taps, bands);
    for (size_t x = 0; x < outPixels; ++x) {
        for (size_t i = 0; i < perPixel; ++i) {
            const Lane lane = laneOf(i % lanes, bands);
            const size_t tap = i / lanes * tapsPerStep(bands) + lane.tap;
            arranged[x * perPixel + i] = lane.used && tap < taps ? weights[x * taps + tap] : 0;
        }
    }
}

template <size_t bands>
void reduceRowOf(const uint8_t *in, const int32_t *first, const int16_t *arranged, size_t taps,
                 uint8_t *out, size_t outPixels)
{
    const Pairs d16;
    const hn::Repartition<uint8_t, Pairs> d8;
    const hn::Repartition<int32_t, Pairs> d32;
    const hn::Full128<int32_t> d4;
    const hn::Rebind<uint8_t, decltype(d4)> dOut;
    const size_t lanes = hn::Lanes(d16);
    const size_t stepBytes = tapsPerStep(bands) * bands;
    const size_t perPixel = arrangedWeightCount(taps, bands);

    // Which byte of the step's 16 goes to each 16-bit lane (its low byte; the high byte,
    // and an unused lane, from an index with the top bit set, which gives 0).
    alignas(64) uint8_t indices[32] = {};
    for (size_t lane = 0; lane < lanes; ++lane) {
        const Lane of = laneOf(lane, bands);
        indices[2 * lane] = of.used ? uint8_t(of.tap * bands + of.band) : 0x80;
        indices[2 * lane + 1] = 0x80;
    }
    const auto shuffle = hn::Load(d8, indices);
    const auto rounding = hn::Set(d4, 2048);

    for (size_t x = 0; x < outPixels; ++x) {
        const uint8_t *window = in + ptrdiff_t(first[x]) * ptrdiff_t(bands);
        const int16_t *weights = arranged + x * perPixel;
        auto sum = hn::Zero(d32);
        auto odd = hn::Zero(d32);
        for (size_t i = 0; i < perPixel; i += lanes, window += stepBytes) {
            const auto pairs =
                hn::BitCast(d16, hn::TableLookupBytesOr0(hn::LoadDup128(d8, window), shuffle));
            sum = hn::ReorderWidenMulAccumulate(d32, pairs, hn::LoadU(d16, weights + i), sum, odd);
        }
        sum = hn::RearrangeToOddPlusEven(sum, odd);
#if HWY_CAP_GE256
        auto total = hn::Add(hn::LowerHalf(d4, sum), hn::UpperHalf(d4, sum));
#else
        auto total = sum;
#endif
        // Lane k holds band k % bandLanes: add the lanes of each band together.
        if constexpr (bandLanes(bands) <= 2)
            total = hn::Add(total, hn::Shuffle1032(total));
        if constexpr (bandLanes(bands) == 1)
            total = hn::Add(total, hn::Shuffle2301(total));
        // Four bytes, of which the next pixel overwrites those past this one's bands.
        hn::StoreU(hn::DemoteTo(dOut, hn::ShiftRight<12>(hn::Add(total, rounding))), dOut,
                   out + x * bands);
    }
}

void reduceRow(const uint8_t *in, const int32_t *first, const int16_t *arranged, size_t taps,
               size_t bands, uint8_t *out, size_t outPixels)
{
    switch (bands) {
    case 1:
        return reduceRowOf<1>(in, first, arranged, taps, out, outPixels);
    case 2:
        return reduceRowOf<2>(in, first, arranged, taps, out, outPixels);
    case 3:
        return reduceRowOf<3>(in, first, arranged, taps, out, outPixels);
    default:
        return reduceRowOf<4>(in, first, arranged, taps, out, outPixels);
    }
}

#endif

} // namespace HWY_NAMESPACE
} // namespace EightBitScaleKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "platform/imaging/EightBitScale.h"
#include "platform/imaging/ResizePlan.h"
#include "platform/imaging/VipsRows.h"

#include <vips/vector.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace EightBitScaleKernels {
HWY_EXPORT(addToBox);
HWY_EXPORT(finishBox);
HWY_EXPORT(reduceColumns);
HWY_EXPORT(arrangedWeightCount);
HWY_EXPORT(arrangeWeights);
HWY_EXPORT(reduceRow);
} // namespace EightBitScaleKernels

using vips::VImage;

namespace {

// The largest box whose average finishBox() computes exactly.
constexpr int maxFloatBox = 1 << 15;

// reducev's weights for its vector code: a mask in 1/64, each weight rounded with a scale
// chosen so that they still add up to the mask's sum in 1/64, any remainder spread over
// the first (vips_reducev_vector_to_fixed_point in libvips 8.14).
void toSixtyFourths(const double *mask, int taps, int16_t *out)
{
    constexpr int scale = 64;
    double maskSum = 0.0;
    for (int i = 0; i < taps; ++i)
        maskSum += mask[i];
    const int target = int(std::rint(maskSum * scale));
    double high = scale + (taps + 1) / 2;
    double low = scale - (taps + 1) / 2;
    std::vector<int> weights(size_t(taps), 0);
    int sum = 0;
    do {
        const double guess = (high + low) / 2.0;
        sum = 0;
        for (int i = 0; i < taps; ++i) {
            weights[size_t(i)] = int(std::rint(mask[i] * guess));
            sum += weights[size_t(i)];
        }
        if (sum == target)
            break;
        if (sum < target)
            low = guess;
        if (sum > target)
            high = guess;
    } while (high - low > 0.01);
    if (sum != target) {
        const int each = (target - sum) / taps;
        const int extra = (target - sum) % taps;
        for (int i = 0; i < taps; ++i)
            weights[size_t(i)] += each + (i < std::abs(extra) ? (extra > 0 ? 1 : -1) : 0);
    }
    for (int i = 0; i < taps; ++i)
        out[i] = int16_t(weights[size_t(i)]);
}

// The weights of the reduce down, per output row.
std::vector<int16_t> weightsDown(const ResizePlan::Axis &down)
{
    std::vector<int16_t> weights(down.weights.size());
    for (size_t row = 0; row < down.first.size(); ++row)
        toSixtyFourths(down.weights.data() + row * size_t(down.taps), down.taps,
                       weights.data() + row * size_t(down.taps));
    return weights;
}

// The weights of the reduce across, laid out for reduceRow(): reduceh's 1/4096,
// truncated as it truncates them.
std::vector<int16_t> weightsAcross(const ResizePlan::Axis &across, int bands)
{
    using namespace EightBitScaleKernels;
    std::vector<int16_t> weights(across.weights.size());
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = int16_t(across.weights[i] * 4096);
    const size_t perPixel = HWY_DYNAMIC_DISPATCH(arrangedWeightCount)(size_t(across.taps), bands);
    std::vector<int16_t> arranged(perPixel * size_t(across.output));
    HWY_DYNAMIC_DISPATCH(arrangeWeights)
    (weights.data(), size_t(across.taps), size_t(bands), size_t(across.output), arranged.data());
    return arranged;
}

// Rows of `samples` bytes, each padded for whole SIMD vectors.
struct ByteRows
{
    ByteRows(size_t samples, size_t rows)
        : stride((samples + 64 + 63) / 64 * 64)
        , data(stride * std::max<size_t>(rows, 1))
    {}
    uint8_t *row(size_t index) { return data.data() + index * stride; }
    size_t stride;
    std::vector<uint8_t> data;
};

// libvips' shrinkh for 8 bits: each `box` pixels averaged, halves rounded up, the last box
// padded with the edge pixel.
void boxAcross(const uint8_t *row, int width, int bands, int box, uint8_t *out, int boxed)
{
    for (int x = 0; x < boxed; ++x) {
        for (int band = 0; band < bands; ++band) {
            uint32_t sum = 0;
            for (int i = 0; i < box; ++i)
                sum += row[std::min(x * box + i, width - 1) * bands + band];
            out[x * bands + band] = uint8_t((sum + uint32_t(box) / 2) / uint32_t(box));
        }
    }
}

} // namespace

namespace EightBitScale {

bool applies(const VImage &image)
{
    return image.format() == VIPS_FORMAT_UCHAR && image.coding() == VIPS_CODING_NONE &&
           image.bands() >= 1 && image.bands() <= 4 && vips_vector_isenabled();
}

bool thumbnailOnlyResizes(const VImage &image)
{
    if (!applies(image) || image.has_alpha())
        return false;
    const VipsInterpretation interpretation = image.interpretation();
    return (image.bands() == 3 && interpretation == VIPS_INTERPRETATION_sRGB) ||
           (image.bands() == 1 && interpretation == VIPS_INTERPRETATION_B_W);
}

VImage scaled(const VImage &image, double hshrink, double vshrink)
{
    using namespace EightBitScaleKernels;
    if (!applies(image) || !(hshrink >= 1.0 && hshrink <= image.width()) ||
        !(vshrink >= 1.0 && vshrink <= image.height()))
        throw std::invalid_argument("EightBitScale: not 8-bit bands to shrink");
    const int bands = image.bands();
    const int width = image.width();
    const size_t rowSamples = size_t(width) * size_t(bands);
    const ResizePlan::Axis across = ResizePlan::planAxis(width, hshrink);
    const ResizePlan::Axis down =
        ResizePlan::planAxis(image.height(), vshrink, ResizePlan::reduceRegionRows(image, across));
    const std::vector<int16_t> downWeights = weightsDown(down);
    const std::vector<int16_t> acrossWeights = weightsAcross(across, bands);

    // In libvips' order, each step rounding to 8 bits as there: a box down, the reduce
    // down, a box across, the reduce across.
    std::vector<uint32_t> boxSums(down.box > 1 ? rowSamples + 64 : 0, 0);
    // The last `taps` rows boxed down, in a ring, for the reduce down.
    ByteRows ring(rowSamples, size_t(down.taps));
    ByteRows reducedDown(rowSamples, 1);
    // Each row boxed across carries `taps` copies of its edge pixels on both ends, as
    // libvips clamps its windows to the edge, and room for the last step to read past.
    const size_t pad = size_t(across.taps) + 48;
    std::vector<uint8_t> boxedRow((size_t(across.boxed) + 2 * pad) * size_t(bands));
    uint8_t *boxed = boxedRow.data() + pad * size_t(bands);
    std::vector<uint8_t> output(size_t(across.output) * size_t(bands) + 4);
    VImage result = VipsRows::newLike(image, across.output, down.output);

    const auto scaleAcross = [&](const uint8_t *row, int y) {
        if (across.box > 1)
            boxAcross(row, width, bands, across.box, boxed, across.boxed);
        else if (row != boxed)
            std::memcpy(boxed, row, rowSamples);
        if (!across.taps) {
            VipsRows::write(result, y, boxed);
            return;
        }
        const uint8_t *last = boxed + size_t(across.boxed - 1) * size_t(bands);
        for (int i = 1; i <= across.taps; ++i) {
            std::memcpy(boxed - size_t(i) * size_t(bands), boxed, size_t(bands));
            std::memcpy(boxed + size_t(across.boxed - 1 + i) * size_t(bands), last, size_t(bands));
        }
        HWY_DYNAMIC_DISPATCH(reduceRow)
        (boxed, across.first.data(), acrossWeights.data(), size_t(across.taps), size_t(bands),
         output.data(), size_t(across.output));
        VipsRows::write(result, y, output.data());
    };

    std::vector<const uint8_t *> windowRows(size_t(down.taps));
    int nextOutput = 0;
    const auto emitReady = [&](int available) {
        // Output rows whose windows (clamped to the image) end at or before row `available`.
        while (nextOutput < down.output && ResizePlan::windowReady(down, nextOutput, available)) {
            for (int t = 0; t < down.taps; ++t) {
                const int row = ResizePlan::windowPixel(down, nextOutput, t);
                windowRows[size_t(t)] = ring.row(size_t(row % down.taps));
            }
            // Without a box across, straight into the row the reduce across reads.
            uint8_t *reduced = across.box > 1 ? reducedDown.row(0) : boxed;
            HWY_DYNAMIC_DISPATCH(reduceColumns)
            (windowRows.data(), downWeights.data() + size_t(nextOutput) * size_t(down.taps),
             size_t(down.taps), reduced, rowSamples);
            scaleAcross(reduced, nextOutput);
            ++nextOutput;
        }
    };

    int rowsInBox = 0;
    int boxedRows = 0;
    int y = 0;
    VipsRows::forEach(image, [&](const uint8_t *samples) {
        const bool lastRow = y++ == image.height() - 1;
        if (!down.taps) {
            // A factor of 1 down: libvips passes the rows through.
            scaleAcross(samples, boxedRows++);
            return;
        }
        uint8_t *target = ring.row(size_t(boxedRows % down.taps));
        if (down.box == 1) {
            std::memcpy(target, samples, rowSamples);
        } else {
            // The last box down is padded with copies of the last row.
            const int copies = lastRow ? down.box - rowsInBox : 1;
            HWY_DYNAMIC_DISPATCH(addToBox)(samples, boxSums.data(), rowSamples, uint32_t(copies));
            rowsInBox += copies;
            if (rowsInBox < down.box)
                return;
            rowsInBox = 0;
            if (down.box <= maxFloatBox) {
                HWY_DYNAMIC_DISPATCH(finishBox)
                (boxSums.data(), uint32_t(down.box), target, rowSamples);
            } else {
                for (size_t i = 0; i < rowSamples; ++i) {
                    target[i] = uint8_t((boxSums[i] + uint32_t(down.box) / 2) / uint32_t(down.box));
                    boxSums[i] = 0;
                }
            }
        }
        emitReady(boxedRows);
        ++boxedRows;
    });
    return result;
}

VImage thumbnail(const VImage &image, int maxPixelSize)
{
    if (maxPixelSize <= 0 || !thumbnailOnlyResizes(image))
        throw std::invalid_argument("EightBitScale: not an image thumbnail() only resizes");
    const auto [hshrink, vshrink] = ResizePlan::thumbnailShrinks(image, maxPixelSize);
    return scaled(image, hshrink, vshrink);
}

} // namespace EightBitScale

#endif // HWY_ONCE
