#pragma once

#include <QMimeType>
#include <QString>
#include <QUrl>

#include <optional>

// File types, named by their MIME names ("image/jpeg") from the shared-mime-info database.
// Conformance is MIME inheritance; "an image" is any image/* type or one inheriting one.
namespace UniformTypes {

inline const QString jpeg = QStringLiteral("image/jpeg");
inline const QString png = QStringLiteral("image/png");
inline const QString heic = QStringLiteral("image/heic");
inline const QString tiff = QStringLiteral("image/tiff");
inline const QString webp = QStringLiteral("image/webp");
inline const QString avif = QStringLiteral("image/avif");
inline const QString jxl = QStringLiteral("image/jxl");
inline const QString svg = QStringLiteral("image/svg+xml");
inline const QString svgCompressed = QStringLiteral("image/svg+xml-compressed");
inline const QString image = QStringLiteral("image/*");

// The type registered under a MIME name (aliases resolved); invalid when unknown.
QMimeType typeForIdentifier(const QString &identifier);

// The content type of a local file, judged by its name and its contents. Nothing for
// URLs that are no local file, do not exist, or whose type nobody knows.
std::optional<QMimeType> contentType(const QUrl &url);

// The same for a path given as the file system's bytes.
std::optional<QMimeType> contentTypeOfFile(const QByteArray &path);

// The type that a file's first bytes show, by the database's signatures alone, without a
// name: application/octet-stream when none matches.
QMimeType contentTypeOfData(const QByteArray &head);

// True when type is identifier or inherits from it. "image/*" matches any image type.
bool conformsTo(const QMimeType &type, const QString &identifier);

// The file name extension that names files of this type (without the dot); empty when
// the type has none. JPEG and TIFF get their long forms, "jpeg" and "tiff".
QString preferredExtension(const QMimeType &type);

} // namespace UniformTypes
