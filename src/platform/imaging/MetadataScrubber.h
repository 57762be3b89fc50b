#pragma once

#include <QByteArray>
#include <QString>

// libvips writes a fresh EXIF block into JPEG, PNG and WebP files unless it strips every
// field, the colour profile included. Outputs keep their profile, so the EXIF block is
// taken out of the encoded file instead: JPEG APP1 "Exif" segments, the PNG eXIf chunk,
// the WebP EXIF chunk (and its flag).
namespace MetadataScrubber {

// The file without its EXIF block; bytes it cannot parse come back unchanged.
QByteArray withoutExif(const QByteArray &encoded, const QString &typeIdentifier);

} // namespace MetadataScrubber
