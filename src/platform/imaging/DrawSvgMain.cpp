// dropkiln-draw-svg LONGEST_SIDE CPU_SECONDS MEMORY_BYTES
//
// Reads an SVG document on standard input, measures it, and draws the whole of it so that
// its longest side is exactly LONGEST_SIDE pixels (the other side rounded half away from
// zero, never below one). Writes one line "WIDTH HEIGHT DOCUMENT_WIDTH DOCUMENT_HEIGHT"
// (the canvas in pixels, the document's size in points at 72 dpi) and then WIDTH x HEIGHT
// pixels of 8-bit RGBA, row after row, on standard output. On failure it writes one line
// on standard error and exits with 1.
//
// The imaging layer runs it as a child process for every drawing: librsvg cannot be
// interrupted once it parses, styles, measures or draws, and a hostile document can keep
// it busy for minutes or make it allocate gigabytes. Here the kernel ends it when it uses
// up its CPU time or address space, and nothing of the application goes with it; the
// application itself never runs librsvg. It links librsvg and cairo only, so that starting
// it costs little.
#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DROPKILN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DROPKILN_ADDRESS_SANITIZER 1
#endif

namespace {

constexpr double pointsPerInch = 72.0;
// The parent never sends more; anything longer is not its document.
constexpr std::size_t maxDocumentBytes = 64 * 1024 * 1024;
// The largest image cairo draws into.
constexpr long maxCanvasSide = 32767;
constexpr double minScale = 0.001;
constexpr double maxScale = 100000.0;
constexpr int rgbaBands = 4;

template <typename T> std::optional<T> number(std::string_view text)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

[[noreturn]] void fail(std::string_view message)
{
    std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    std::exit(1);
}

[[noreturn]] void failWith(std::string_view what, GError *error)
{
    fail(std::string(what) + ": " + (error ? error->message : "unknown error"));
}

void limit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit value{soft, hard};
    if (setrlimit(resource, &value) != 0)
        fail(std::string("cannot limit the drawing: ") + std::strerror(errno));
}

void limitResources(rlim_t cpuSeconds, rlim_t memoryBytes)
{
    limit(RLIMIT_CORE, 0, 0);
    // SIGXCPU at the soft limit ends the process; the hard one is a backstop.
    limit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1);
#if defined(DROPKILN_ADDRESS_SANITIZER)
    // AddressSanitizer reserves terabytes of shadow memory up front.
    (void)memoryBytes;
#else
    limit(RLIMIT_AS, memoryBytes, memoryBytes);
#endif
    // Few threads draw; fewer malloc arenas keep the address space small.
    mallopt(M_ARENA_MAX, 2);
}

std::vector<char> readAll(int fd)
{
    std::vector<char> bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(std::string("cannot read the document: ") + std::strerror(errno));
        if (got == 0)
            return bytes;
        if (bytes.size() + std::size_t(got) > maxDocumentBytes)
            fail("SVG document too large");
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

void writeAll(int fd, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            fail(std::string("cannot write the pixels: ") + std::strerror(errno));
        data += done;
        size -= std::size_t(done);
    }
}

struct Arguments
{
    int longestSide;
    rlim_t cpuSeconds;
    rlim_t memoryBytes;
};

Arguments parse(int argc, char **argv)
{
    if (argc != 4)
        fail("usage: dropkiln-draw-svg LONGEST_SIDE CPU_SECONDS MEMORY_BYTES");
    const auto longestSide = number<int>(argv[1]);
    const auto cpuSeconds = number<rlim_t>(argv[2]);
    const auto memoryBytes = number<rlim_t>(argv[3]);
    if (!longestSide || !cpuSeconds || !memoryBytes || *longestSide <= 0 ||
        *longestSide > maxCanvasSide)
        fail("bad arguments");
    return {*longestSide, *cpuSeconds, *memoryBytes};
}

struct Size
{
    double width;
    double height;
};

// The size librsvg gives the document at 72 dpi: its width and height when it has them,
// otherwise the extent of what it draws. The drawing is laid out in a viewport of this size
// and scaled from there.
Size intrinsicSize(RsvgHandle *handle)
{
    double width = 0;
    double height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
        return {width, height};

    // With a viewBox only, librsvg sizes the document by it; with nothing, by what it
    // draws, which takes laying all of it out.
    gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
    RsvgLength w{}, h{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox,
                                         &viewBox);
    if (hasViewBox)
        return {viewBox.width, viewBox.height};
    RsvgRectangle viewport{0, 0, 1, 1};
    RsvgRectangle ink{};
    RsvgRectangle logical{};
    GError *error = nullptr;
    if (!rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, &error))
        failWith("SVG document has no size", error);
    return {ink.x + ink.width, ink.y + ink.height};
}

// Halves away from zero, and never below one pixel.
long pixelCount(double points)
{
    return std::max(1L, std::lround(points));
}

struct Canvas
{
    int width;
    int height;
    double scale;
};

// The canvas the document is drawn on, or a failure when it cannot be drawn at this size.
Canvas canvasFor(const Size &size, const Arguments &arguments)
{
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) ||
        !std::isfinite(size.height))
        fail("SVG document has no positive size");
    // The longest side decides the scale; the other side follows it.
    const double scale = arguments.longestSide / std::max(size.width, size.height);
    // cairo draws in 24.8 fixed-point coordinates: a drawing scaled much further than this
    // loses its shapes, and what comes out would pass off a wrong picture as the drawing.
    if (!(scale >= minScale && scale <= maxScale))
        fail("SVG document cannot be drawn at this size");
    const long width =
        size.width >= size.height ? arguments.longestSide : pixelCount(size.width * scale);
    const long height =
        size.height >= size.width ? arguments.longestSide : pixelCount(size.height * scale);
    // The canvas alone would not fit in the memory the drawing may take.
    if (width > maxCanvasSide || height > maxCanvasSide ||
        rlim_t(width) * rlim_t(height) * rgbaBands >= arguments.memoryBytes)
        fail("SVG document cannot be drawn at this size");
    return {int(width), int(height), scale};
}

// cairo keeps premultiplied ARGB in native-endian words; the caller wants straight RGBA.
void toStraightRgba(const std::uint32_t *source, std::uint8_t *row, int width)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = source[x];
        const std::uint32_t alpha = pixel >> 24;
        std::uint8_t *out = row + 4 * x;
        if (alpha == 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
        }
        for (int channel = 0; channel < 3; ++channel) {
            const std::uint32_t value = (pixel >> (16 - 8 * channel)) & 0xff;
            out[channel] =
                std::uint8_t(std::min<std::uint32_t>(255, (value * 255 + alpha / 2) / alpha));
        }
        out[3] = std::uint8_t(alpha);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Nothing the parent had open is ours to keep, and nothing outlives the parent.
    close_range(3, ~0U, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        return 1;
    const Arguments arguments = parse(argc, argv);
    limitResources(arguments.cpuSeconds, arguments.memoryBytes);

    const std::vector<char> document = readAll(STDIN_FILENO);
    GInputStream *stream =
        g_memory_input_stream_new_from_data(document.data(), gssize(document.size()), nullptr);
    GError *error = nullptr;
    // No base location: references to other files or addresses are left out.
    RsvgHandle *handle =
        rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    if (!handle)
        failWith("not an SVG document", error);
    rsvg_handle_set_dpi(handle, pointsPerInch);
    const Size size = intrinsicSize(handle);
    const Canvas canvas = canvasFor(size, arguments);

    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvas.width, canvas.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        fail(std::string("cannot make the canvas: ") +
             cairo_status_to_string(cairo_surface_status(surface)));
    cairo_t *cairo = cairo_create(surface);
    cairo_scale(cairo, canvas.scale, canvas.scale);
    const RsvgRectangle viewport{0, 0, size.width, size.height};
    if (!rsvg_handle_render_document(handle, cairo, &viewport, &error))
        failWith("cannot draw the SVG document", error);
    if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS)
        fail(std::string("cannot draw the SVG document: ") +
             cairo_status_to_string(cairo_status(cairo)));
    cairo_destroy(cairo);
    g_object_unref(handle);
    cairo_surface_flush(surface);

    char header[128];
    const int headerLength = std::snprintf(header, sizeof header, "%d %d %.17g %.17g\n",
                                           canvas.width, canvas.height, size.width, size.height);
    writeAll(STDOUT_FILENO, reinterpret_cast<const std::uint8_t *>(header),
             std::size_t(headerLength));
    const unsigned char *pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> row(std::size_t(canvas.width) * rgbaBands);
    for (int y = 0; y < canvas.height; ++y) {
        toStraightRgba(reinterpret_cast<const std::uint32_t *>(pixels + std::ptrdiff_t(y) * stride),
                       row.data(), canvas.width);
        writeAll(STDOUT_FILENO, row.data(), row.size());
    }
    cairo_surface_destroy(surface);
    return 0;
}
