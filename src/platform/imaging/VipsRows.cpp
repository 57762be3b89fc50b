#include "platform/imaging/VipsRows.h"

#include <algorithm>
#include <memory>
#include <string_view>

using vips::VImage;

namespace {

// Header fields every image has; everything else is metadata libvips carries over.
bool isHeaderField(std::string_view name)
{
    constexpr std::string_view fields[] = {
        "width",   "height",  "bands",    "format", "coding", "xres",   "yres",
        "xoffset", "yoffset", "filename", "mode",   "scale",  "offset", "interpretation"};
    return std::find(std::begin(fields), std::end(fields), name) != std::end(fields);
}

void copyMetadata(const VImage &from, VipsImage *to)
{
    gchar **fields = vips_image_get_fields(from.get_image());
    for (gchar **field = fields; *field; ++field) {
        if (isHeaderField(*field))
            continue;
        GValue value{};
        if (!vips_image_get(from.get_image(), *field, &value)) {
            vips_image_set(to, *field, &value);
            g_value_unset(&value);
        }
    }
    g_strfreev(fields);
}

struct RegionDeleter
{
    void operator()(VipsRegion *region) const { g_object_unref(region); }
};

} // namespace

namespace VipsRows {

void forEach(const VImage &image, const std::function<void(const uint8_t *samples)> &row)
{
    std::unique_ptr<VipsRegion, RegionDeleter> region(vips_region_new(image.get_image()));
    if (!region)
        throw vips::VError();
    constexpr int stripHeight = 64;
    for (int top = 0; top < image.height(); top += stripHeight) {
        VipsRect strip{0, top, image.width(), std::min(stripHeight, image.height() - top)};
        if (vips_region_prepare(region.get(), &strip))
            throw vips::VError();
        for (int y = top; y < top + strip.height; ++y)
            row(reinterpret_cast<const uint8_t *>(region->data) +
                size_t(y - region->valid.top) * size_t(region->bpl));
    }
}

VImage newLike(const VImage &source, int width, int height)
{
    VImage image(vips_image_new_memory());
    vips_image_init_fields(image.get_image(), width, height, source.bands(), VIPS_FORMAT_UCHAR,
                           VIPS_CODING_NONE, source.interpretation(), source.xres(), source.yres());
    copyMetadata(source, image.get_image());
    if (vips_image_write_prepare(image.get_image()))
        throw vips::VError();
    return image;
}

void write(VImage &image, int y, const uint8_t *samples)
{
    if (vips_image_write_line(image.get_image(), y, const_cast<VipsPel *>(samples)))
        throw vips::VError();
}

} // namespace VipsRows
