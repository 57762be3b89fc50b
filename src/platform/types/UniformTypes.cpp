#include "platform/types/UniformTypes.h"

#include "platform/files/FileDescriptor.h"
#include "platform/files/LocalPath.h"

#include <QFile>
#include <QMimeDatabase>

#include <fcntl.h>
#include <sys/stat.h>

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
    return contentTypeOfFile(LocalPath::fromUrl(url));
}

QMimeType contentTypeOfData(const QByteArray &head)
{
    return QMimeDatabase().mimeTypeForData(head);
}

std::optional<QMimeType> contentTypeOfFile(const QByteArray &path)
{
    // What QMimeDatabase::mimeTypeForFile() does, on the path's bytes: Qt would open the
    // file by a QString name, which cannot hold every byte of a Linux file name.
    struct stat status;
    if (path.isEmpty() || ::stat(path.constData(), &status) != 0)
        return std::nullopt;
    const QMimeDatabase database;
    QMimeType type;
    if (S_ISDIR(status.st_mode)) {
        type = database.mimeTypeForName(QStringLiteral("inode/directory"));
    } else if (S_ISCHR(status.st_mode)) {
        type = database.mimeTypeForName(QStringLiteral("inode/chardevice"));
    } else if (S_ISBLK(status.st_mode)) {
        type = database.mimeTypeForName(QStringLiteral("inode/blockdevice"));
    } else if (S_ISFIFO(status.st_mode)) {
        type = database.mimeTypeForName(QStringLiteral("inode/fifo"));
    } else if (S_ISSOCK(status.st_mode)) {
        type = database.mimeTypeForName(QStringLiteral("inode/socket"));
    } else {
        // Bytes of the name that are not UTF-8 show as U+FFFD here; the extension that
        // name matching looks at stays intact.
        const QString name = LocalPath::display(path);
        // Non-blocking, so that a file swapped for a FIFO cannot hang the open.
        const FileDescriptor fd(
            ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        QFile file;
        if (fd.isOpen() && file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            type = database.mimeTypeForFileNameAndData(name, &file);
        else
            type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    }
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
