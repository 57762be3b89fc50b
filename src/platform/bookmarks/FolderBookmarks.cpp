#include "platform/bookmarks/FolderBookmarks.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>

#include <sys/stat.h>

namespace FolderBookmarks {

namespace {

constexpr quint32 magic = 0x444b424d; // "DKBM"
constexpr quint16 currentVersion = 1;
constexpr auto streamVersion = QDataStream::Qt_6_0;

struct FolderIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
};

// Follows symbolic links, like every later use of the path does.
std::optional<FolderIdentity> folderIdentity(const QByteArray &path)
{
    // The system would see only the part before a NUL: another folder than the one named.
    if (path.contains('\0'))
        return std::nullopt;
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return FolderIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

} // namespace

std::optional<QByteArray> create(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return std::nullopt;
    const QString path = QDir::cleanPath(folder.toLocalFile());
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    // The raw bytes of the name, so that names in any encoding come back exactly.
    const QByteArray encodedPath = QFile::encodeName(path);
    const auto identity = folderIdentity(encodedPath);
    if (!identity)
        return std::nullopt;

    QByteArray bookmark;
    QDataStream stream(&bookmark, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << magic << currentVersion << encodedPath << identity->device << identity->inode;
    return bookmark;
}

std::optional<Resolution> resolve(const QByteArray &bookmark)
{
    QDataStream stream(bookmark);
    stream.setVersion(streamVersion);
    quint32 readMagic = 0;
    quint16 version = 0;
    stream >> readMagic >> version;
    if (stream.status() != QDataStream::Ok || readMagic != magic || version != currentVersion)
        return std::nullopt;

    QByteArray encodedPath;
    FolderIdentity bookmarked;
    stream >> encodedPath >> bookmarked.device >> bookmarked.inode;
    if (stream.status() != QDataStream::Ok || !stream.atEnd() || !encodedPath.startsWith('/'))
        return std::nullopt;

    const auto current = folderIdentity(encodedPath);
    if (!current)
        return std::nullopt;
    const bool isStale = current->device != bookmarked.device || current->inode != bookmarked.inode;
    return Resolution{QUrl::fromLocalFile(QFile::decodeName(encodedPath)), isStale};
}

} // namespace FolderBookmarks
