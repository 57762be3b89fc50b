#include "engine/UniqueFileWriter.h"

#include "engine/BatchConverter.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/LocalPath.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UniqueFileWriter {

namespace {

constexpr int maxCandidates = 100000;

[[noreturn]] void fail(const QByteArray &path, int error)
{
    const QString shown = LocalPath::display(path);
    throw FileSystemError(
        shown, error,
        QStringLiteral("%1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(error))));
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        cursor += written;
        left -= written;
    }
    return true;
}

// Gives the unnamed file `fd` a name in `dir`: the first free one of the sequence.
QByteArray linkUnnamed(int fd, int dir, const QByteArray &folder, const QByteArray &fileName)
{
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(fd);
    for (int n = 1; n <= maxCandidates; ++n) {
        const QByteArray name = candidateName(fileName, n);
        if (::linkat(AT_FDCWD, source.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return LocalPath::joined(folder, name);
        if (errno != EEXIST)
            fail(LocalPath::joined(folder, name), errno);
    }
    fail(LocalPath::joined(folder, fileName), EEXIST);
}

// Where unnamed files are not supported: create the name exclusively and write into it,
// removing it again if the write fails.
QByteArray writeExclusive(int dir, const QByteArray &folder, const QByteArray &fileName,
                          const QByteArray &data)
{
    for (int n = 1; n <= maxCandidates; ++n) {
        const QByteArray name = candidateName(fileName, n);
        FileDescriptor fd(::openat(dir, name.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            fail(LocalPath::joined(folder, name), errno);
        }
        if (!writeAll(fd.get(), data) || ::close(fd.release()) != 0) {
            const int error = errno;
            ::unlinkat(dir, name.constData(), 0);
            fail(LocalPath::joined(folder, name), error);
        }
        return LocalPath::joined(folder, name);
    }
    fail(LocalPath::joined(folder, fileName), EEXIST);
}

} // namespace

QByteArray candidateName(const QByteArray &fileName, int n)
{
    if (n <= 1)
        return fileName;
    const qsizetype dot = fileName.lastIndexOf('.');
    const QByteArray counter = ' ' + QByteArray::number(n);
    if (dot <= 0)
        return fileName + counter;
    return fileName.left(dot) + counter + fileName.mid(dot);
}

QByteArray write(const QByteArray &folder, const QByteArray &fileName, const QByteArray &data)
{
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        fail(folder, errno);

    // Naming an unnamed file goes through /proc; without it, or on file systems that have
    // no unnamed files, fall back to exclusive creation.
    static const bool procAvailable = ::access("/proc/self/fd", X_OK) == 0;
    if (!procAvailable)
        return writeExclusive(dir.get(), folder, fileName, data);
    FileDescriptor file(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return writeExclusive(dir.get(), folder, fileName, data);
        fail(folder, errno);
    }
    if (!writeAll(file.get(), data))
        fail(LocalPath::joined(folder, fileName), errno);
    return linkUnnamed(file.get(), dir.get(), folder, fileName);
}

} // namespace UniqueFileWriter
