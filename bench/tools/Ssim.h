#pragma once

// Mean SSIM of the luminance (Gaussian window of sigma 1.5, the usual 11x11), as every
// program in bench/ measures a picture against its reference.

#include <vips/vips8>

#include <cmath>

inline vips::VImage ssimLuminance(const vips::VImage &rgb)
{
    return rgb.colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_FLOAT).copy_memory();
}

inline double ssim(const vips::VImage &a8, const vips::VImage &b8)
{
    using vips::VImage;
    const VImage a = ssimLuminance(a8), b = ssimLuminance(b8);
    const auto blur = [](const VImage &x) {
        return x.gaussblur(1.5, VImage::option()->set("precision", VIPS_PRECISION_FLOAT))
            .copy_memory();
    };
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    const VImage mu1 = blur(a), mu2 = blur(b);
    const VImage s11 = blur(a * a) - mu1 * mu1;
    const VImage s22 = blur(b * b) - mu2 * mu2;
    const VImage s12 = blur(a * b) - mu1 * mu2;
    const VImage map =
        ((mu1 * mu2 * 2 + c1) * (s12 * 2 + c2)) / ((mu1 * mu1 + mu2 * mu2 + c1) * (s11 + s22 + c2));
    return map.avg();
}
