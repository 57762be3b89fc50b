#pragma once

// Only for the imaging layer's own sources (and the benchmarks that measure them).

#include <QByteArray>

#include <vips/vips8>

// The image encoded by one of libvips' buffer savers ("jpegsave_buffer", ...) with the
// given options; throws vips::VError.
inline QByteArray savedToBuffer(const vips::VImage &image, const char *saver,
                                vips::VOption *options)
{
    // The vips8 C++ API hands buffers back as a VipsBlob.
    VipsBlob *blob = nullptr;
    vips::VImage::call(saver, options->set("in", image)->set("buffer", &blob));
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}
