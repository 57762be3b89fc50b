// libFuzzer target for the plain PNG reader, against libvips' loader: whatever the reader
// takes, libvips' loader must read too, to the same pixels and resolution. The reader
// leaving a file to libvips is always allowed.
#include "platform/imaging/PngDecoder.h"

#include <vips/vips8>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using vips::VImage;

// The reader's limit in the app is 128 MiB; the fuzzer's inputs are small.
constexpr std::int64_t maxPixelBytes = std::int64_t(16) << 20;

[[noreturn]] void differs(const char *what)
{
    std::fprintf(stderr, "the PNG reader and libvips' loader differ: %s\n", what);
    std::abort();
}

bool writeAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    if (VIPS_INIT((*argv)[0]))
        return 1;
    vips_cache_set_max(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = ::memfd_create("fuzzed.png", MFD_CLOEXEC);
    if (fd < 0 || !writeAll(fd, data, size))
        std::abort();
    const auto ours = PngDecoder::decodePlain(fd, maxPixelBytes);
    ::close(fd);
    if (!ours)
        return 0;
    VipsBlob *blob = vips_blob_new(nullptr, data, size);
    VImage theirs;
    try {
        theirs = VImage::pngload_buffer(blob, VImage::option()->set("fail_on",
                                                                    VIPS_FAIL_ON_TRUNCATED))
                     .copy_memory();
    } catch (const vips::VError &) {
        differs("libvips' loader refuses a file the reader took");
    }
    vips_area_unref(VIPS_AREA(blob));
    if (ours->width() != theirs.width() || ours->height() != theirs.height() ||
        ours->bands() != theirs.bands() || ours->format() != theirs.format())
        differs("layout");
    if (ours->xres() != theirs.xres() || ours->yres() != theirs.yres())
        differs("resolution");
    if (ours->interpretation() != theirs.interpretation())
        differs("interpretation");
    const size_t bytes = size_t(theirs.width()) * size_t(theirs.height()) * size_t(theirs.bands());
    if (std::memcmp(ours->data(), theirs.data(), bytes) != 0)
        differs("pixels");
    return 0;
}
