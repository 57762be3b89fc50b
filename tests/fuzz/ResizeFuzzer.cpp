// libFuzzer entry point for the decode, thumbnail and encode path: the fuzzer's bytes are
// written to a file and handed to ImageConverter::resizeImage like any dropped file.
//
// Each input picks its output format and size bound from a hash of its bytes, so the
// corpus as a whole goes through every format and a replay always takes the same path.
// Besides crashes, leaks and hangs, it aborts when a conversion that reports success
// does not hold: the bytes must decode as the type they claim, at the size reported,
// within the bound.
#include "engine/ImageConverter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeType>
#include <QUrl>

#include <vips/vips.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef DROPKILN_FUZZ_FILE_NAME
#error "DROPKILN_FUZZ_FILE_NAME names the file the fuzzer's bytes are written to"
#endif

namespace {

struct Choice
{
    OutputFormat format;
    qint64 maxPixelSize;
};

// FNV-1a: cheap, and stable across runs so a reproducer replays the same way.
quint64 hashOf(const uint8_t *data, size_t size)
{
    quint64 hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

Choice choose(const uint8_t *data, size_t size)
{
    constexpr std::array formats{OutputFormat::original, OutputFormat::jpeg, OutputFormat::png,
                                 OutputFormat::heic, OutputFormat::tiff};
    // Small bounds keep encoding cheap; 1 is the degenerate edge.
    constexpr std::array sizes{qint64(1), qint64(64), qint64(320)};
    const quint64 hash = hashOf(data, size);
    return {formats[hash % formats.size()], sizes[(hash / formats.size()) % sizes.size()]};
}

const char *expectedLoader(const QString &mimeName)
{
    if (mimeName == QLatin1String("image/jpeg"))
        return "jpegload_buffer";
    if (mimeName == QLatin1String("image/png"))
        return "pngload_buffer";
    if (mimeName == QLatin1String("image/heic") || mimeName == QLatin1String("image/avif"))
        return "heifload_buffer";
    if (mimeName == QLatin1String("image/tiff"))
        return "tiffload_buffer";
    if (mimeName == QLatin1String("image/webp"))
        return "webpload_buffer";
    if (mimeName == QLatin1String("image/gif"))
        return "gifload_buffer";
    return nullptr;
}

[[noreturn]] void violated(const char *what, const ResizedImage &image)
{
    std::fprintf(stderr, "resizeImage broke its contract: %s (type %s, %dx%d, %lld bytes)\n", what,
                 qPrintable(image.type.name()), image.pixelSize.width(), image.pixelSize.height(),
                 static_cast<long long>(image.data.size()));
    std::abort();
}

void checkResult(const ResizedImage &image, const Choice &choice, bool vector)
{
    if (image.data.isEmpty())
        violated("no bytes", image);
    if (image.pixelSize.isEmpty())
        violated("empty pixel size", image);
    const qint64 longest = std::max(image.pixelSize.width(), image.pixelSize.height());
    if (longest > choice.maxPixelSize)
        violated("larger than the bound", image);
    // A drawing is rasterised to exactly the bound, enlarged if need be.
    if (vector && longest != choice.maxPixelSize)
        violated("drawing not at exactly the bound", image);
    const char *typeName =
        vips_foreign_find_load_buffer(image.data.constData(), size_t(image.data.size()));
    const char *loader = typeName ? vips_nickname_find(g_type_from_name(typeName)) : nullptr;
    const char *expected = expectedLoader(image.type.name());
    if (!loader || (expected && std::strcmp(loader, expected) != 0)) {
        vips_error_clear();
        violated("bytes are not of the type claimed", image);
    }
    VipsImage *decoded =
        vips_image_new_from_buffer(image.data.constData(), size_t(image.data.size()), "", nullptr);
    if (!decoded) {
        vips_error_clear();
        violated("bytes do not decode", image);
    }
    const QSize size(vips_image_get_width(decoded), vips_image_get_height(decoded));
    g_object_unref(decoded);
    if (size != image.pixelSize)
        violated("decoded size differs from the reported size", image);
}

QString sourcePath()
{
    // One file per process, rewritten for every input.
    static const QString path = [] {
        const QString folder = QDir::temp().filePath(
            QStringLiteral("dropkiln-fuzz-%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(folder);
        return QDir(folder).filePath(QStringLiteral(DROPKILN_FUZZ_FILE_NAME));
    }();
    return path;
}

void removeSource()
{
    QFile::remove(sourcePath());
    QDir().rmdir(QFileInfo(sourcePath()).path());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Failures are expected here; libvips' warnings about them are noise.
    setenv("VIPS_WARNING", "0", 1);
    // The path's own destructor must run after the clean-up: make it first.
    sourcePath();
    std::atexit(removeSource);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(sourcePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(sourcePath()));
            std::abort();
        }
    }
    const Choice choice = choose(data, size);
    ConversionOptions options;
    options.format = choice.format;
    options.maxPixelSize = choice.maxPixelSize;
    options.quality = 0.5;
    const QUrl url = QUrl::fromLocalFile(sourcePath());
    try {
        checkResult(ImageConverter::resizeImage(url, options), choice, ImageConverter::isSVG(url));
    } catch (const ImageResizerError &) {
        // Unreadable or unencodable input is an expected outcome.
    }
    return 0;
}
