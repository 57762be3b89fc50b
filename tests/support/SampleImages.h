#pragma once

// Images the tests make for themselves, one for each property a real-world file would
// bring: colour profiles, orientations, pages and frames, bit depths, damaged bytes.
// They are small, made in a moment, and the same on every run.

#include <QByteArray>
#include <QString>

#include <vips/vips8>

namespace Fixtures {

// An sRGB picture with detail at every scale and no symmetry, so that a turn, a flip or a
// lower quality shows; bands 1 to 4 (the fourth a varying alpha).
vips::VImage picture(int width, int height, int bands = 3);

// `count` different pictures of the same size stacked as the pages of one image (frames of
// an animation), as libvips' savers want them.
vips::VImage pages(int width, int height, int count, int bands = 3);

// The pixels a camera stores for `upright` when it tags them with an EXIF orientation
// (2 to 8), with that tag set in an EXIF block: a viewer that applies the tag shows
// `upright`.
vips::VImage storedWithOrientation(const vips::VImage &upright, int orientation);

// Turned into a wide-gamut colour space (Display P3) and tagged with its profile. With
// `d65Header` the profile's header names the illuminant a few makers write, a hair off
// D50, which libpng refuses.
vips::VImage inDisplayP3(const vips::VImage &srgb, bool d65Header = false);

// Grey pixels tagged with a grey ICC profile of the given gamma (a plain 2.2 is near
// sRGB; 1.0 is far from it), as scanners and editors save black-and-white pictures.
vips::VImage withGreyProfile(const vips::VImage &grey, double gamma);

// Turned into print inks with libvips' CMYK profile; `keepProfile` false drops the profile
// afterwards, as many cameras and scanners write CMYK.
vips::VImage inCmyk(const vips::VImage &srgb, bool keepProfile = true);

// Saves by the suffix of path with libvips, `options` as libvips reads them in a file
// name ("Q=90,interlace"); false when it cannot be written.
bool save(const vips::VImage &image, const QString &path, const QString &options = {});

// Saves a picture with Qt's writers (BMP, ICO), which libvips has none of. `format`: a
// QImage::Format for the bits per pixel.
bool saveWithQt(const QString &path, int width, int height, int format);

// The bytes of a PNG file, made by hand: the signature, and chunks with a right checksum
// unless a length is claimed.
QByteArray pngSignature();
QByteArray pngChunk(const char *type, const QByteArray &data);
QByteArray pngChunk(const char *type, const QByteArray &data, quint32 claimedLength);
QByteArray pngHeader(quint32 width, quint32 height, char depth, char colourType, char interlace);
quint32 crc32(const QByteArray &bytes);

// A PNG that claims width x height 8-bit RGB and holds the data of only a few rows.
QByteArray pngClaiming(quint32 width, quint32 height);

// bytes in a gzip stream, as .svgz files and compressed SVG documents are.
QByteArray gzip(const QByteArray &bytes);

} // namespace Fixtures
