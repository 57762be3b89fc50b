#include "platform/files/LocalPath.h"

#include <QDir>

#include <cerrno>
#include <vector>

#include <unistd.h>

namespace LocalPath {

namespace {

bool isUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace

QByteArray currentDirectory()
{
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

QByteArray fromUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // The encoded path keeps every byte; the decoded one would not.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    if (!host.isEmpty()) // as QUrl::toLocalFile() gives it: //host/path
        path.prepend("//" + host.toUtf8());
    // The system would see only the part before a NUL (%00 in the URL): another file.
    if (path.contains('\0'))
        return {};
    return path;
}

QUrl toUrl(const QByteArray &path)
{
    if (isUtf8(path))
        return QUrl::fromLocalFile(QString::fromUtf8(path));
    const QByteArray scheme = path.startsWith('/') ? "file://" : "file:";
    return QUrl::fromEncoded(scheme + path.toPercentEncoding("/"), QUrl::StrictMode);
}

QByteArray fileName(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    if (folder.isEmpty() || folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

QByteArray absoluteClean(const QByteArray &path)
{
    const QByteArray absolute = path.startsWith('/') ? path : currentDirectory() + '/' + path;
    // Latin-1 maps each byte to one character and back, so cleaning, which looks only at
    // '/' and '.', cannot change any other byte.
    return QDir::cleanPath(QString::fromLatin1(absolute)).toLatin1();
}

QByteArray runningProgram()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (size_t(length) < buffer.size())
            return QByteArray(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

QString display(const QByteArray &path)
{
    return QString::fromUtf8(path);
}

} // namespace LocalPath
