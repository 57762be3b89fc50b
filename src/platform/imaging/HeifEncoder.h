#pragma once

#include <QByteArray>

#include <vips/vips8>

// HEIC (HEVC through x265) and AVIF (AV1 through libaom), written through libheif itself:
// libvips 8.14 cannot pick x265's preset, and libheif runs it at "slow", which takes two
// and a half times as long as x265's own default, "medium", for files about 2% smaller at
// the same quality. Both take the same chroma rule and write the ICC profile and nothing
// else besides the pixels.
namespace HeifEncoder {

enum class Codec { hevc, av1 };

// Whether the local libheif can encode codec: Debian's may be built without an AV1
// encoder, or with decoders only.
bool canEncode(Codec codec);

// Tests stand in for libheif's answer with their own (nullptr: ask libheif again), to
// check what happens on a system that lacks an encoder.
using EncoderCheck = bool (*)(Codec codec);
void setEncoderCheckForTesting(EncoderCheck check);

// libaom's speed, 0 (slowest) to 9. At 6, libheif's own default, a 1280 px photo takes
// about two thirds of the time of HEIC at x265's "medium"; 5 takes five times as long for
// files 0.4% smaller (bench/README.md).
inline constexpr int defaultAv1Speed = 6;

// An 8-bit sRGB image with three or four bands (alpha kept); its ICC profile, if any, is
// written with it and nothing else. quality is 1 to 100; av1Speed only for bench/. Throws
// ImagingError, with a message that names the missing encoder where the system has none.
QByteArray encode(const vips::VImage &image, int quality, Codec codec,
                  int av1Speed = defaultAv1Speed);

} // namespace HeifEncoder
