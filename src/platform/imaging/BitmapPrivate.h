#pragma once

// Only for the imaging layer's own sources: the libvips image behind a Bitmap.

#include "platform/imaging/Bitmap.h"

#include <vips/vips8>

struct Bitmap::Data
{
    vips::VImage image;
};

inline Bitmap makeBitmap(vips::VImage image)
{
    return Bitmap(std::make_shared<const Bitmap::Data>(Bitmap::Data{std::move(image)}));
}
