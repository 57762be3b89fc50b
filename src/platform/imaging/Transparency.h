#pragma once

// Only for the imaging layer: how transparency meets an output that has none.

#include <vips/vips8>

#include <vector>

// Composites transparent pixels onto white, in the image's own range (8 or 16 bits).
inline vips::VImage flattenOntoWhite(const vips::VImage &image)
{
    if (!image.has_alpha())
        return image;
    const double white = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
    return image.flatten(vips::VImage::option()->set("background", std::vector<double>{white}));
}
