#include "platform/imaging/ResizePlan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// libvips' masks are sampled at 1/64 of a pixel (VIPS_TRANSFORM_SCALE).
constexpr int maskSteps = 64;

// Lanczos3 at distance xp (in output pixels).
double lanczos3(double xp)
{
    constexpr double a = 3.0;
    constexpr double pi = std::numbers::pi;
    if (xp == 0.0)
        return 1.0;
    if (xp < -a || xp > a)
        return 0.0;
    return a * std::sin(pi * xp) * std::sin(pi * xp / a) / (pi * pi * xp * xp);
}

} // namespace

namespace ResizePlan {

Axis planAxis(int size, double shrink, int regionLength)
{
    Axis plan;
    // vips_resize(): scale = 1 / shrink, never below one pixel; vips_reduce[hv]() with a
    // gap of 2: the output size rounds to nearest, a box shrink takes the integer part
    // that still leaves a factor of two, the reduce the rest.
    const double scale = std::max(1.0 / shrink, 1.0 / size);
    double factor = 1.0 / scale;
    plan.output = int(size / factor + 0.5);
    double extra = plan.output * factor - size;
    plan.box = std::max(1, int(std::floor(double(size) / plan.output / 2.0)));
    plan.boxed = plan.box > 1 ? (size + plan.box - 1) / plan.box : size;
    if (plan.box > 1) {
        factor /= plan.box;
        extra /= plan.box;
    }
    // reduce[hv] pass a factor of 1 through.
    if (factor == 1.0)
        return plan;
    plan.taps = 2 * int(std::rint(3.0 * factor)) + 1;
    // Pixels dropped (or invented) by rounding the size are shared between both ends.
    const double offset = (1.0 + extra) / 2.0 - 1.0;
    double position = 0;
    plan.first.reserve(size_t(plan.output));
    plan.weights.reserve(size_t(plan.output) * size_t(plan.taps));
    // libvips builds a mask for each 1/64 step once; so do we, as steps come up.
    std::vector<std::vector<double>> masks(maskSteps + 1);
    const auto maskFor = [&](int step) -> const std::vector<double> & {
        std::vector<double> &mask = masks[size_t(step)];
        if (mask.empty()) {
            const double fraction = double(float(step) / float(maskSteps));
            const double half = fraction + plan.taps / 2.0 - 1.0;
            double sum = 0;
            for (int t = 0; t < plan.taps; ++t) {
                mask.push_back(lanczos3((t - half) / factor));
                sum += mask.back();
            }
            for (double &weight : mask)
                weight /= sum;
        }
        return mask;
    };
    for (int i = 0; i < plan.output; ++i) {
        if (regionLength ? i % regionLength == 0 : i == 0)
            position = (i + 0.5) * factor - 0.5 - offset;
        const int whole = int(position);
        const int step = ((int(position * maskSteps * 2) & (maskSteps * 2 - 1)) + 1) >> 1;
        const std::vector<double> &mask = maskFor(step);
        plan.weights.insert(plan.weights.end(), mask.begin(), mask.end());
        plan.first.push_back(whole - plan.taps / 2);
        position += factor;
    }
    return plan;
}

bool windowReady(const Axis &axis, int output, int available)
{
    const int first = axis.first[size_t(output)];
    return std::min(first + axis.taps - 1, axis.boxed - 1) <= available;
}

int windowPixel(const Axis &axis, int output, int tap)
{
    return std::clamp(axis.first[size_t(output)] + tap, 0, axis.boxed - 1);
}

int reduceRegionRows(const vips::VImage &image, const Axis &across)
{
    // vips_sequential(tile_height: 10) in reducev; vips_shrinkh() prepares a line at a time;
    // vips_get_tile_size() for a thin-strip image: fatstrip height unless over 10000 wide.
    if (vips_image_is_sequential(image.get_image()))
        return 10;
    if (across.box > 1 || across.output > 10000)
        return 1;
    return 16;
}

std::pair<double, double> thumbnailShrinks(const vips::VImage &image, int maxPixelSize)
{
    const double shrink =
        std::max(double(image.width()) / maxPixelSize, double(image.height()) / maxPixelSize);
    return {std::max(1.0, std::min(shrink, double(image.width()))),
            std::max(1.0, std::min(shrink, double(image.height())))};
}

} // namespace ResizePlan
