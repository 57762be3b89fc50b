#pragma once

#include <QByteArray>

#include <vips/vips8>

// HEIC through libheif and x265, because libvips 8.14 cannot pick the x265 preset: libheif
// defaults to "slow", which takes two and a half times as long as x265's own default,
// "medium", for files about 2% smaller at the same quality (see bench/).
namespace HevcEncoder {

// An 8-bit sRGB image with three or four bands (alpha kept); its ICC profile, if any, is
// written with it and nothing else. quality is 1 to 100. Throws ImagingError.
QByteArray encode(const vips::VImage &image, int quality);

} // namespace HevcEncoder
