#pragma once

#include "platform/imaging/Bitmap.h"

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// A raster image file, opened by its contents (the name does not matter). Opening reads
// the header only; pixels are decoded by thumbnail(), at reduced size where the format
// allows it (JPEG, WebP), and only for the first image of an animation or multi-page file.
//
// Truncated files fail instead of decoding into a half-blank picture: an image that ends
// early would otherwise be saved as if nothing were wrong, and a tiny file claiming
// billions of pixels would take half a minute to turn into a black square.
class RasterSource
{
public:
    // Throws ImagingError when no trusted decoder recognises the file.
    static RasterSource open(const QByteArray &path); // the file system's bytes
    static RasterSource open(const QString &path);

    // Pixel width and height of the first image as stored (before orientation); nothing
    // when the header gives no positive size.
    std::optional<QSize> pixelSize() const;

    // The container's MIME name ("image/jpeg", "image/heic", ...), if known.
    std::optional<QString> typeIdentifier() const;

    // How many pixels the decoder makes for thumbnail(maxPixelSize): fewer than stored
    // where it decodes at reduced size. From the header alone.
    qint64 decodedPixelCount(int maxPixelSize) const;

    // The first image, upright, scaled so that its longest side is maxPixelSize (never
    // more than the image's own). Embedded previews are never used. Throws ImagingError.
    //
    // Limits for files from anywhere, each failing as unreadable, judged by what the decode
    // for this maxPixelSize costs: at most 16383 x 16383 pixels decoded (a baseline JPEG is
    // decoded at 1/2, 1/4 or 1/8 of each side where that still leaves a factor of two to
    // scale; everything else at full size); where the decoder holds the whole first image
    // at once (GIF, WebP, HEIF, JPEG 2000, JPEG XL, interlaced PNG, progressive JPEG,
    // ImageMagick's formats) at most 512 MiB for it. open() already refuses a TIFF of more
    // than 10000 pages and a PNG whose chunks claim more than the file holds.
    //
    // With flattenOntoWhite, transparency is composited onto white, for outputs that
    // cannot keep it. For PNG, GIF, TIFF and HEIF that happens before scaling, which is
    // faster and gives the same picture; the encoder flattens anything else.
    //
    // A 16-bit PNG or TIFF, or a HEIC or AVIF of more than 8 bits (grey or RGB, with or
    // without alpha), comes out 16-bit, for the outputs that carry 16 bits (PNG, TIFF);
    // everything else comes out 8-bit.
    // CMYK comes out as 8-bit sRGB (through its profile, else libvips' CMYK profile); it
    // is scaled before its colours are turned, at a third of the cost. A PNG or TIFF whose
    // alpha is opaque everywhere keeps its alpha but is scaled as plain 8-bit bands.
    Bitmap thumbnail(int maxPixelSize, Transparency transparency = Transparency::keep) const;

private:
    struct Data;
    explicit RasterSource(std::shared_ptr<const Data> data)
        : d(std::move(data))
    {}
    std::shared_ptr<const Data> d;
};
