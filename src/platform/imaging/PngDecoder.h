#pragma once

// Only for the imaging layer: a faster read of the commonest PNGs.

#include <vips/vips8>

#include <cstdint>
#include <optional>

// libvips reads PNG through libpng, whose inflate is Debian's zlib: three quarters of the
// time of a large PNG's decode. This reads the plainest kind of PNG, 8-bit RGB or RGBA
// without interlacing, whole into memory, inflating its image data with libdeflate in half
// zlib's time, and gives the pixels and resolution that libvips' loader would.
//
// Anything else, and anything at all unusual, is left to libvips' loader, which then
// decides as it always has: other colour types and depths, interlacing, transparency or
// palette chunks, colour profiles, EXIF, animation, unknown critical chunks, chunks out of
// place, a bad checksum, image data that is short, long or damaged.
namespace PngDecoder {

// The image of the PNG open at fd as libvips' pngload gives its pixels, resolution and
// interpretation, in memory (the text and background colour it also reads are left out);
// nothing where the file is not of the plain kind or its pixels would take more than
// maxPixelBytes. Reads the file with pread, so the descriptor's offset is not used.
std::optional<vips::VImage> decodePlain(int fd, std::int64_t maxPixelBytes);

} // namespace PngDecoder
