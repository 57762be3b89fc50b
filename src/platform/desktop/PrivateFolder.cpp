#include "platform/desktop/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<PrivateFolder> PrivateFolder::open(const QByteArray &path)
{
    if (!path.startsWith('/'))
        return std::nullopt;
    // O_NOFOLLOW: a symbolic link planted under the name would lead anywhere.
    FileDescriptor fd(
        ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat status;
    if (!fd.isOpen() || ::fstat(fd.get(), &status) != 0)
        return std::nullopt;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    return PrivateFolder{path, std::move(fd)};
}

std::optional<PrivateFolder> PrivateFolder::forRuntimeFiles(const QByteArray &fallbackName)
{
    if (auto runtime = open(qgetenv("XDG_RUNTIME_DIR")))
        return runtime;
    // A fixed name in a folder everybody writes: someone may have taken it first, which
    // open() refuses (another owner, a mode others can write, a link).
    QByteArray temporary = QFile::encodeName(QDir::tempPath());
    while (temporary.size() > 1 && temporary.endsWith('/'))
        temporary.chop(1);
    const QByteArray path =
        temporary + '/' + fallbackName + '-' + QByteArray::number(quint64(::geteuid()));
    ::mkdir(path.constData(), 0700);
    return open(path);
}
