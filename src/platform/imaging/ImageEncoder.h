#pragma once

#include "platform/imaging/Bitmap.h"

#include <QByteArray>
#include <QString>

// Encodes a bitmap as one complete file in memory.
//
// Nothing of the source's metadata is written (EXIF, XMP, IPTC, comments, orientation),
// except its ICC profile, which stays with the pixels it describes. JPEG has no alpha:
// transparent pixels are flattened onto white.
namespace ImageEncoder {

// quality is 0.0 to 1.0; formats without a quality setting ignore it. Throws ImagingError
// when there is no encoder for the type or the encoder fails.
QByteArray encode(const Bitmap &bitmap, const QString &typeIdentifier, double quality);

} // namespace ImageEncoder
