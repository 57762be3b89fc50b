/*
 * Reads size, band count and alpha from the shared libvips image.
 */
#include "platform/imaging/BitmapPrivate.h"

QSize Bitmap::size() const
{
    return {d->image.width(), d->image.height()};
}

int Bitmap::bands() const
{
    return d->image.bands();
}

bool Bitmap::hasAlpha() const
{
    return d->image.has_alpha();
}
