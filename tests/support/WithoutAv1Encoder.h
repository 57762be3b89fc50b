#pragma once

#include "platform/imaging/HeifEncoder.h"

// Stands in for a libheif built without an AV1 encoder, as some systems have, while it
// lives; HEVC stays.
class WithoutAv1Encoder
{
public:
    WithoutAv1Encoder()
    {
        HeifEncoder::setEncoderCheckForTesting(
            [](HeifEncoder::Codec codec) { return codec != HeifEncoder::Codec::av1; });
    }
    ~WithoutAv1Encoder() { HeifEncoder::setEncoderCheckForTesting(nullptr); }
    WithoutAv1Encoder(const WithoutAv1Encoder &) = delete;
    WithoutAv1Encoder &operator=(const WithoutAv1Encoder &) = delete;
};
