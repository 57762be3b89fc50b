#include "platform/imaging/VipsRows.h"

#include <algorithm>
#include <memory>

using vips::VImage;

namespace {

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
    // As libvips' own operations make their output: every field copied as it is (setting
    // them one by one would parse EXIF afresh, and could bring in an orientation the
    // source does not have), then the new size.
    VImage image(vips_image_new_memory());
    if (vips_image_pipelinev(image.get_image(), VIPS_DEMAND_STYLE_THINSTRIP, source.get_image(),
                             nullptr))
        throw vips::VError();
    image.get_image()->Xsize = width;
    image.get_image()->Ysize = height;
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
