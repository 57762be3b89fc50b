#include "platform/types/UniformTypes.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace UniformTypes {

namespace {

bool isImageName(const QString &name)
{
    return name.startsWith(QLatin1String("image/"));
}

} // namespace

QMimeType typeForIdentifier(const QString &identifier)
{
    return QMimeDatabase().mimeTypeForName(identifier);
}

std::optional<QMimeType> contentType(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists())
        return std::nullopt;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type;
}

bool conformsTo(const QMimeType &type, const QString &identifier)
{
    if (!type.isValid())
        return false;
    if (identifier == image) {
        if (isImageName(type.name()))
            return true;
        const QStringList ancestors = type.allAncestors();
        return std::any_of(ancestors.begin(), ancestors.end(), isImageName);
    }
    return type.inherits(identifier);
}

QString preferredExtension(const QMimeType &type)
{
    // shared-mime-info prefers the three-letter forms; outputs carry the long ones.
    if (type.name() == jpeg)
        return QStringLiteral("jpeg");
    if (type.name() == tiff)
        return QStringLiteral("tiff");
    return type.preferredSuffix();
}

} // namespace UniformTypes
