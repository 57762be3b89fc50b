/*
 * Starts libvips, caps glibc's malloc arenas and finds out which image types can be encoded. The
 * type list starts libvips itself and then runs a real encode per candidate, so its first call is
 * slow and later ones return the stored list.
 */
#include "platform/imaging/Imaging.h"

#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/ImageEncoder.h"

#include <vips/vips8>

#include <algorithm>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Imaging {

void initialize()
{
    static std::once_flag once;
    // If the lambda throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        if (VIPS_INIT("dropkiln"))
            throw ImagingError(QStringLiteral("libvips could not start"));
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
    });
}

void limitMallocArenas(int arenas)
{
#ifdef __GLIBC__
    // Zero would tell glibc to choose the limit itself, so anything below 1 becomes 1.
    mallopt(M_ARENA_MAX, std::max(1, arenas));
#else
    Q_UNUSED(arenas)
#endif
}

const QStringList &writableTypeIdentifiers()
{
    static const QStringList writable = [] {
        initialize();
        const QStringList candidates{
            QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
            QStringLiteral("image/webp"), QStringLiteral("image/gif"),
            QStringLiteral("image/tiff"), QStringLiteral("image/heic"),
            QStringLiteral("image/avif"), QStringLiteral("image/jp2"),
            QStringLiteral("image/jxl"),
        };
        // An encoder counts only if it really produces a file here: libheif, for one, may
        // be built without an AV1 encoder.
        const Bitmap probe = makeBitmap(
            vips::VImage::black(16, 16, vips::VImage::option()->set("bands", 3))
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
        QStringList found;
        for (const QString &type : candidates) {
            try {
                // The bytes are dropped; only whether it throws ImagingError matters. Any other
                // exception leaves the list unbuilt, and the next call probes afresh.
                ImageEncoder::encode(probe, type, 0.5);
                found.append(type);
            } catch (const ImagingError &) {
            }
        }
        return found;
    }();
    return writable;
}

} // namespace Imaging
