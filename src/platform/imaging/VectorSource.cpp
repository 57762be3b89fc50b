#include "platform/imaging/VectorSource.h"

#include "platform/files/FileDescriptor.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/HelperProcess.h"
#include "platform/imaging/Imaging.h"

#include <QFile>
#include <QList>
#include <QSize>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <gio/gio.h>

#include <fcntl.h>

using vips::VImage;

namespace {

// Larger SVG files are not drawings a person drops to shrink (compressed ones count as
// inflated).
constexpr qint64 maxDocumentBytes = 64 * 1024 * 1024;
// librsvg's own limit is a million elements, which takes it about 2 GB.
constexpr qint64 maxElements = 200000;
// Turbulence costs each pixel once per octave, and octaves past a couple of dozen add
// nothing visible; librsvg takes any count.
constexpr double maxTurbulenceOctaves = 24;
constexpr int rgbaBands = 4;
// The largest image cairo draws into.
constexpr int maxCanvasSide = 32767;
// The helper's first line: the canvas and the document's size, four numbers.
constexpr qsizetype maxHeaderBytes = 128;

template <typename T> struct GObjectDeleter
{
    void operator()(T *object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Compressed documents are inflated here, with the size limit applied to what comes out,
// so a small file cannot inflate into gigabytes inside librsvg.
QByteArray inflatedGzip(const QByteArray &compressed)
{
    GObjectPtr<GInputStream> raw(
        g_memory_input_stream_new_from_data(compressed.constData(), compressed.size(), nullptr));
    GObjectPtr<GZlibDecompressor> decompressor(
        g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP));
    GObjectPtr<GInputStream> stream(
        g_converter_input_stream_new(raw.get(), G_CONVERTER(decompressor.get())));
    QByteArray document;
    char buffer[64 * 1024];
    for (;;) {
        GError *error = nullptr;
        const gssize got =
            g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &error);
        if (got < 0) {
            const QString message = QString::fromUtf8(error ? error->message : "bad gzip data");
            g_clear_error(&error);
            throw ImagingError(message);
        }
        if (got == 0)
            return document;
        if (document.size() + got > maxDocumentBytes)
            throw ImagingError(QStringLiteral("SVG document too large"));
        document.append(buffer, got);
    }
}

// What librsvg would take too long or too much memory for. Only what the markup itself
// shows is checked; a document the scan cannot follow is left to librsvg.
std::optional<QString> documentProblem(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);
    qint64 elements = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (++elements > maxElements)
            return QStringLiteral("SVG document has too many elements");
        if (reader.name() == QLatin1String("feTurbulence")) {
            const double octaves =
                reader.attributes().value(QLatin1String("numOctaves")).toDouble();
            if (octaves > maxTurbulenceOctaves)
                return QStringLiteral("SVG turbulence with too many octaves");
        }
    }
    return std::nullopt;
}

// The drawing's RGBA rows, which start at offset in output, as a bitmap that owns them
// without a copy.
Bitmap bitmapOf(QByteArray output, qsizetype offset, QSize size)
{
    auto *owner = new QByteArray(std::move(output));
    VipsImage *image =
        vips_image_new_from_memory(owner->constData() + offset, size_t(owner->size() - offset),
                                   size.width(), size.height(), rgbaBands, VIPS_FORMAT_UCHAR);
    if (!image) {
        delete owner;
        const QString message = QString::fromUtf8(vips_error_buffer()).trimmed();
        vips_error_clear();
        throw ImagingError(message);
    }
    image->Type = VIPS_INTERPRETATION_sRGB;
    g_signal_connect(image, "postclose", G_CALLBACK(+[](VipsImage *, void *bytes) {
                         delete static_cast<QByteArray *>(bytes);
                     }),
                     owner);
    return makeBitmap(VImage(image));
}

QByteArray readDocument(const QByteArray &path)
{
    const FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.isOpen())
        throw ImagingError(QString::fromLocal8Bit(std::strerror(errno)));
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw ImagingError(file.errorString());
    if (!file.isSequential() && file.size() > maxDocumentBytes)
        throw ImagingError(QStringLiteral("SVG document too large"));
    QByteArray document = file.read(maxDocumentBytes + 1);
    if (document.size() > maxDocumentBytes)
        throw ImagingError(QStringLiteral("SVG document too large"));
    if (document.isEmpty())
        throw ImagingError(QStringLiteral("empty file"));
    if (document.startsWith("\x1f\x8b"))
        document = inflatedGzip(document);
    if (const auto problem = documentProblem(document))
        throw ImagingError(*problem);
    return document;
}

struct Header
{
    QSize canvas;
    QSizeF document;
    qsizetype length; // with its line end
};

// The helper's first line, when it is one it could have written for longestSide.
std::optional<Header> headerOf(const QByteArray &output, int longestSide)
{
    const qsizetype end = output.indexOf('\n');
    if (end < 0 || end >= maxHeaderBytes)
        return std::nullopt;
    const QList<QByteArray> fields = output.first(end).split(' ');
    if (fields.size() != 4)
        return std::nullopt;
    bool ok[4] = {};
    const QSize canvas(fields[0].toInt(&ok[0]), fields[1].toInt(&ok[1]));
    const QSizeF document(fields[2].toDouble(&ok[2]), fields[3].toDouble(&ok[3]));
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || canvas.isEmpty() ||
        std::max(canvas.width(), canvas.height()) != longestSide)
        return std::nullopt;
    return Header{canvas, document, end + 1};
}

} // namespace

VectorSource VectorSource::open(const QString &path)
{
    return open(QFile::encodeName(path));
}

VectorSource VectorSource::open(const QByteArray &path)
{
    Imaging::initialize();
    return VectorSource(readDocument(path));
}

VectorDrawing VectorSource::draw(int longestSide, DrawingLimits limits) const
{
    if (longestSide <= 0 || longestSide > maxCanvasSide)
        throw ImagingError(QStringLiteral("SVG document cannot be drawn at this size"));
    // No side is longer than the longest one, and the helper refuses a canvas that would
    // not fit in its memory.
    const qint64 largestCanvas =
        std::min(qint64(longestSide) * longestSide * rgbaBands, limits.memoryBytes);
    const QStringList arguments{QString::number(longestSide),
                                QString::number(std::max<qint64>(limits.cpuTime.count(), 1)),
                                QString::number(limits.memoryBytes)};
    // Waiting for a core on a busy machine does not count against the drawing.
    const auto timeLimit = 2 * limits.cpuTime + std::chrono::seconds(5);
    HelperRun run = HelperProcess::run(HelperProcess::path("dropkiln-draw-svg"), arguments,
                                       m_document, maxHeaderBytes + largestCanvas, timeLimit);
    switch (run.ending) {
    case HelperRun::Ending::exited:
        if (run.code == 0) {
            const std::optional<Header> header = headerOf(run.output, longestSide);
            if (!header || run.output.size() - header->length !=
                               qint64(header->canvas.width()) * header->canvas.height() * rgbaBands)
                throw ImagingError(QStringLiteral("SVG drawing ended early"));
            return {bitmapOf(std::move(run.output), header->length, header->canvas),
                    header->document};
        }
        if (!run.errors.trimmed().isEmpty())
            throw ImagingError(QString::fromUtf8(run.errors.trimmed().split('\n').constLast()));
        throw ImagingError(QStringLiteral("SVG drawing ended early"));
    case HelperRun::Ending::signalled:
        if (run.code == SIGXCPU || run.code == SIGKILL)
            throw ImagingError(QStringLiteral("SVG drawing took too long"));
        throw ImagingError(QStringLiteral("SVG drawing failed (%1); it may need too much memory")
                               .arg(QString::fromLocal8Bit(strsignal(run.code))));
    case HelperRun::Ending::timedOut:
        throw ImagingError(QStringLiteral("SVG drawing took too long"));
    case HelperRun::Ending::overflowed:
        break;
    }
    throw ImagingError(QStringLiteral("SVG drawing gave more pixels than asked for"));
}
