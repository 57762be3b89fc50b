#include "platform/imaging/PngDecoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <cerrno>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

namespace PngDecoder {

namespace {

using vips::VImage;

constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The largest width, height or length a PNG may give.
constexpr uint32_t largestPngInteger = 0x7fffffff;

// libpng's resolution when a file gives none: 72 dots per inch, in pixels per metre.
constexpr uint32_t defaultPixelsPerMetre = 2834;

uint32_t bigEndian32(const unsigned char *bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

// What the plain read does with a chunk.
enum class ChunkUse {
    header,
    imageData,
    end,
    resolution,
    skip,   // libvips' loader makes nothing of it that a conversion uses
    refuse, // it changes what libpng or libvips' loader hands over: theirs to read
};

ChunkUse useOf(std::string_view type)
{
    if (type == "IHDR")
        return ChunkUse::header;
    if (type == "IDAT")
        return ChunkUse::imageData;
    if (type == "IEND")
        return ChunkUse::end;
    if (type == "pHYs")
        return ChunkUse::resolution;
    // Gamma and chromaticities are not applied by libvips; text (XMP included) and the
    // background colour become metadata that no output carries; the time is dropped.
    constexpr std::string_view skipped[] = {"gAMA", "cHRM", "sRGB", "tIME",
                                            "tEXt", "zTXt", "iTXt", "bKGD"};
    if (std::find(std::begin(skipped), std::end(skipped), type) != std::end(skipped))
        return ChunkUse::skip;
    // Every other chunk libpng reads (PLTE, tRNS, eXIf, iCCP, sBIT, ...), animation, and
    // critical chunks it does not know (it fails on those).
    constexpr std::string_view known[] = {"PLTE", "tRNS", "eXIf", "hIST", "iCCP", "oFFs", "pCAL",
                                          "sBIT", "sCAL", "sPLT", "acTL", "fcTL", "fdAT"};
    const bool critical = (type[0] & 0x20) == 0;
    if (critical || std::find(std::begin(known), std::end(known), type) != std::end(known))
        return ChunkUse::refuse;
    return ChunkUse::skip;
}

bool isChunkName(const unsigned char *type)
{
    return std::all_of(type, type + 4, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

struct BufferDeleter
{
    void operator()(void *buffer) const { std::free(buffer); }
};

// A file's bytes, not zeroed first: they are read over at once.
struct FileBytes
{
    std::unique_ptr<unsigned char, BufferDeleter> bytes;
    size_t size = 0;
    unsigned char *data() { return bytes.get(); }
};

// The whole file, or nothing when it cannot be read whole or is larger than maxBytes.
std::optional<FileBytes> readFile(int fd, uint64_t maxBytes)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        uint64_t(status.st_size) > maxBytes)
        return std::nullopt;
    FileBytes file{std::unique_ptr<unsigned char, BufferDeleter>(static_cast<unsigned char *>(
                       std::malloc(std::max<size_t>(size_t(status.st_size), 1)))),
                   size_t(status.st_size)};
    if (!file.bytes)
        return std::nullopt;
    size_t filled = 0;
    while (filled < file.size) {
        const ssize_t count = ::pread(fd, file.data() + filled, file.size - filled, off_t(filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        filled += size_t(count);
    }
    return file;
}

struct Layout
{
    uint32_t width = 0;
    uint32_t height = 0;
    int bands = 0;
    uint32_t xPixelsPerUnit = defaultPixelsPerMetre;
    uint32_t yPixelsPerUnit = defaultPixelsPerMetre;
    bool perMetre = true;
};

bool readHeader(const unsigned char *data, uint32_t length, Layout &layout)
{
    if (length != 13)
        return false;
    layout.width = bigEndian32(data);
    layout.height = bigEndian32(data + 4);
    const int depth = data[8], colourType = data[9];
    const int compression = data[10], filter = data[11], interlace = data[12];
    layout.bands = colourType == 2 ? 3 : colourType == 6 ? 4 : 0;
    return layout.width >= 1 && layout.width <= largestPngInteger && layout.height >= 1 &&
           layout.height <= largestPngInteger && depth == 8 && layout.bands != 0 &&
           compression == 0 && filter == 0 && interlace == 0;
}

bool readResolution(const unsigned char *data, uint32_t length, Layout &layout)
{
    if (length != 9)
        return false;
    layout.xPixelsPerUnit = bigEndian32(data);
    layout.yPixelsPerUnit = bigEndian32(data + 4);
    const int unit = data[8];
    layout.perMetre = unit == 1;
    return unit <= 1 && layout.xPixelsPerUnit >= 1 && layout.yPixelsPerUnit >= 1 &&
           layout.xPixelsPerUnit <= largestPngInteger && layout.yPixelsPerUnit <= largestPngInteger;
}

// Walks the chunks up to IEND, checking each one's CRC, and moves the image data together
// to the start of `file` (it only ever moves towards the start). Returns the image data's
// length, or nothing where the file is not of the plain kind.
std::optional<size_t> gatherImageData(FileBytes &file, Layout &layout)
{
    if (file.size < sizeof signature || std::memcmp(file.data(), signature, 8) != 0)
        return std::nullopt;
    size_t at = sizeof signature;
    size_t gathered = 0;
    bool sawHeader = false, sawResolution = false;
    enum { before, inside, after } imageData = before;
    while (true) {
        if (file.size - at < 12)
            return std::nullopt; // no IEND
        unsigned char *chunk = file.data() + at;
        const uint32_t length = bigEndian32(chunk);
        if (length > largestPngInteger || file.size - at - 12 < length || !isChunkName(chunk + 4))
            return std::nullopt;
        unsigned char *data = chunk + 8;
        const uint32_t crc = libdeflate_crc32(libdeflate_crc32(0, chunk + 4, 4), data, length);
        if (crc != bigEndian32(data + length))
            return std::nullopt;
        const std::string_view type(reinterpret_cast<const char *>(chunk + 4), 4);
        const ChunkUse use = useOf(type);
        if (!sawHeader && use != ChunkUse::header)
            return std::nullopt;
        if (imageData == inside && use != ChunkUse::imageData)
            imageData = after;
        switch (use) {
        case ChunkUse::header:
            if (sawHeader || !readHeader(data, length, layout))
                return std::nullopt;
            sawHeader = true;
            break;
        case ChunkUse::resolution:
            // libpng ignores a second one, or one after the image data.
            if (sawResolution || imageData != before || !readResolution(data, length, layout))
                return std::nullopt;
            sawResolution = true;
            break;
        case ChunkUse::imageData:
            if (imageData == after)
                return std::nullopt;
            imageData = inside;
            std::memmove(file.data() + gathered, data, length);
            gathered += length;
            break;
        case ChunkUse::end:
            if (imageData == before || length != 0)
                return std::nullopt;
            return gathered;
        case ChunkUse::skip:
            break;
        case ChunkUse::refuse:
            return std::nullopt;
        }
        at += 12 + size_t(length);
    }
}

uint8_t paeth(int left, int above, int aboveLeft)
{
    const int towardsLeft = std::abs(above - aboveLeft);
    const int towardsAbove = std::abs(left - aboveLeft);
    const int towardsAboveLeft = std::abs(left + above - 2 * aboveLeft);
    if (towardsLeft <= towardsAbove && towardsLeft <= towardsAboveLeft)
        return uint8_t(left);
    return uint8_t(towardsAbove <= towardsAboveLeft ? above : aboveLeft);
}

#if defined(__SSE2__)
// The filters that read the pixel to the left, a pixel at a time in 16-bit lanes, as
// libpng's own SSE2 code does: three to four times as fast as byte by byte, which was a
// third of the decode of a photo whose rows are Paeth-filtered, as editors write them.

template <int bpp> __m128i loadPixel(const uint8_t *pixel)
{
    uint32_t bytes = 0;
    std::memcpy(&bytes, pixel, bpp);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bytes)), _mm_setzero_si128());
}

template <int bpp> void storePixel(uint8_t *pixel, __m128i lanes)
{
    const __m128i bytes = _mm_and_si128(lanes, _mm_set1_epi16(0xff));
    const uint32_t packed = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes)));
    std::memcpy(pixel, &packed, bpp);
}

__m128i absolute(__m128i lanes)
{
    return _mm_max_epi16(lanes, _mm_sub_epi16(_mm_setzero_si128(), lanes));
}

// `choose` where mask is set, else `otherwise`.
__m128i select(__m128i mask, __m128i choose, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(mask, choose), _mm_andnot_si128(mask, otherwise));
}

template <int bpp>
void unfilterLeftward(int filter, const uint8_t *raw, const uint8_t *prior, uint8_t *out,
                      size_t length)
{
    __m128i left = _mm_setzero_si128(), aboveLeft = _mm_setzero_si128();
    for (size_t x = 0; x < length; x += bpp) {
        const __m128i above = loadPixel<bpp>(prior + x);
        __m128i predicted;
        if (filter == 1) {
            predicted = left;
        } else if (filter == 3) {
            predicted = _mm_srli_epi16(_mm_add_epi16(left, above), 1);
        } else {
            const __m128i towardsLeft = _mm_sub_epi16(above, aboveLeft);
            const __m128i towardsAbove = _mm_sub_epi16(left, aboveLeft);
            const __m128i towardsAboveLeft = absolute(_mm_add_epi16(towardsLeft, towardsAbove));
            const __m128i fromLeft = absolute(towardsLeft);
            const __m128i fromAbove = absolute(towardsAbove);
            predicted = select(_mm_cmpgt_epi16(fromAbove, towardsAboveLeft), aboveLeft, above);
            predicted =
                select(_mm_cmpgt_epi16(fromLeft, _mm_min_epi16(fromAbove, towardsAboveLeft)),
                       predicted, left);
        }
        left =
            _mm_and_si128(_mm_add_epi16(loadPixel<bpp>(raw + x), predicted), _mm_set1_epi16(0xff));
        storePixel<bpp>(out + x, left);
        aboveLeft = above;
    }
}
#endif

// Undoes one row's filter (PNG 9.2) from `raw` into `out`, with `prior` the row above as
// it was unfiltered (zeros above the first row).
template <int bpp>
bool unfilterRow(int filter, const uint8_t *__restrict raw, const uint8_t *__restrict prior,
                 uint8_t *__restrict out, size_t length)
{
#if defined(__SSE2__)
    if (filter == 1 || filter == 3 || filter == 4) {
        unfilterLeftward<bpp>(filter, raw, prior, out, length);
        return true;
    }
#endif
    switch (filter) {
    case 0:
        std::memcpy(out, raw, length);
        return true;
    case 1:
        std::memcpy(out, raw, bpp);
        for (size_t i = bpp; i < length; ++i)
            out[i] = uint8_t(raw[i] + out[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < length; ++i)
            out[i] = uint8_t(raw[i] + prior[i]);
        return true;
    case 3:
        for (size_t i = 0; i < bpp; ++i)
            out[i] = uint8_t(raw[i] + prior[i] / 2);
        for (size_t i = bpp; i < length; ++i)
            out[i] = uint8_t(raw[i] + (out[i - bpp] + prior[i]) / 2);
        return true;
    case 4:
        for (size_t i = 0; i < bpp; ++i)
            out[i] = uint8_t(raw[i] + prior[i]);
        for (size_t i = bpp; i < length; ++i)
            out[i] = uint8_t(raw[i] + paeth(out[i - bpp], prior[i], prior[i - bpp]));
        return true;
    default:
        return false;
    }
}

// Unfilters the rows of `buffer` (each a filter byte and `stride` bytes) into packed rows
// at the start of the same buffer. Row y moves to y * stride, below where its filtered
// bytes were, so each row is copied out before it is written back.
bool unfilterInPlace(uint8_t *buffer, uint32_t height, size_t stride, int bands)
{
    std::vector<uint8_t> raw(stride);
    const std::vector<uint8_t> zeros(stride, 0);
    const auto unfilter = bands == 3 ? unfilterRow<3> : unfilterRow<4>;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *filtered = buffer + y * (stride + 1);
        const int filter = filtered[0];
        std::memcpy(raw.data(), filtered + 1, stride);
        uint8_t *out = buffer + y * stride;
        const uint8_t *prior = y == 0 ? zeros.data() : out - stride;
        if (!unfilter(filter, raw.data(), prior, out, stride))
            return false;
    }
    return true;
}

struct DecompressorDeleter
{
    void operator()(libdeflate_decompressor *decompressor) const
    {
        libdeflate_free_decompressor(decompressor);
    }
};

void freeBuffer(VipsImage *, gpointer buffer)
{
    std::free(buffer);
}

} // namespace

std::optional<VImage> decodePlain(int fd, std::int64_t maxPixelBytes)
{
    if (maxPixelBytes <= 0)
        return std::nullopt;
    // A plain PNG's image data is rarely larger than its pixels: deflate adds 5 bytes in
    // 64 KiB at worst. Leave room for ancillary chunks besides.
    const uint64_t maxFileBytes = uint64_t(maxPixelBytes) + uint64_t(maxPixelBytes) / 8 + (1 << 20);
    std::optional<FileBytes> file = readFile(fd, maxFileBytes);
    if (!file)
        return std::nullopt;
    Layout layout;
    const std::optional<size_t> compressed = gatherImageData(*file, layout);
    if (!compressed)
        return std::nullopt;
    const size_t stride = size_t(layout.width) * size_t(layout.bands);
    const uint64_t pixelBytes = uint64_t(stride) * layout.height;
    if (pixelBytes > uint64_t(maxPixelBytes))
        return std::nullopt;
    const size_t filteredBytes = size_t(pixelBytes) + layout.height;

    std::unique_ptr<uint8_t, BufferDeleter> pixels(
        static_cast<uint8_t *>(std::malloc(filteredBytes)));
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!pixels || !decompressor)
        return std::nullopt;
    // Exactly the rows, from exactly the image data: a stream that ends early, runs on or
    // is damaged is libpng's to report.
    size_t consumed = 0, produced = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(decompressor.get(), file->data(), *compressed, pixels.get(),
                                      filteredBytes, &consumed, &produced);
    file.reset();
    if (result != LIBDEFLATE_SUCCESS || consumed != *compressed || produced != filteredBytes)
        return std::nullopt;
    if (!unfilterInPlace(pixels.get(), layout.height, stride, layout.bands))
        return std::nullopt;

    VipsImage *image =
        vips_image_new_from_memory(pixels.get(), size_t(pixelBytes), int(layout.width),
                                   int(layout.height), layout.bands, VIPS_FORMAT_UCHAR);
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    g_signal_connect(image, "postclose", G_CALLBACK(freeBuffer), pixels.release());
    // As libvips' loader: sRGB, and the resolution in pixels per millimetre where the file
    // gives it per metre (or gives none), else as the file's numbers stand.
    image->Type = VIPS_INTERPRETATION_sRGB;
    const double perUnit = layout.perMetre ? 1000.0 : 1.0;
    image->Xres = layout.xPixelsPerUnit / perUnit;
    image->Yres = layout.yPixelsPerUnit / perUnit;
    // Read top to bottom, as the loader's is: libvips' resize then takes its rows in the
    // same regions, and so lands on the same bytes. And named by its format as every
    // loaded image is.
    vips_image_set_int(image, VIPS_META_SEQUENTIAL, 1);
    vips_image_set_string(image, VIPS_META_LOADER, "pngload");
    return VImage(image);
}

} // namespace PngDecoder
