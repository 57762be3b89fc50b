#include "engine/UniqueFileWriter.h"

#include "engine/FileSystemError.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/LocalPath.h"

#include <algorithm>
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

// Length of the valid UTF-8 sequence that starts at bytes[i]; 0 when none does.
qsizetype utf8SequenceLength(const QByteArray &bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return quint8(bytes[k]); };
    const quint8 lead = at(i);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint8 low = 0x80;  // the second byte's range, narrower after some leads
    quint8 high = 0xbf; // (no overlong forms, no surrogates, nothing past U+10FFFF)
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (i + length > bytes.size() || at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xbf)
            return 0;
    }
    return length;
}

// The longest start of stem that takes at most room bytes and ends between two characters.
// Bytes that are not part of valid UTF-8 count as characters of their own, so a name that
// is not UTF-8 is cut between bytes without splitting a valid sequence inside it.
QByteArray shortened(const QByteArray &stem, qsizetype room)
{
    qsizetype end = 0;
    while (end < stem.size()) {
        const qsizetype next = end + std::max<qsizetype>(1, utf8SequenceLength(stem, end));
        if (next > room)
            break;
        end = next;
    }
    return stem.left(end);
}

// The n-th candidate, or the file system's error when even an empty stem cannot fit.
QByteArray fittingName(const QByteArray &folder, const OutputFileName &fileName, int n,
                       qsizetype nameMax)
{
    const std::optional<QByteArray> name = candidateName(fileName, n, nameMax);
    if (!name)
        fail(LocalPath::joined(folder, fileName.whole()), ENAMETOOLONG);
    return *name;
}

// Gives the unnamed file `fd` a name in `dir`: the first free one of the sequence.
QByteArray linkUnnamed(int fd, int dir, const QByteArray &folder, const OutputFileName &fileName,
                       qsizetype nameMax)
{
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(fd);
    for (int n = 1; n <= maxCandidates; ++n) {
        const QByteArray name = fittingName(folder, fileName, n, nameMax);
        if (::linkat(AT_FDCWD, source.constData(), dir, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return LocalPath::joined(folder, name);
        if (errno != EEXIST)
            fail(LocalPath::joined(folder, name), errno);
    }
    fail(LocalPath::joined(folder, fileName.whole()), EEXIST);
}

// Where unnamed files are not supported: create the name exclusively and write into it,
// removing it again if the write fails.
QByteArray writeExclusive(int dir, const QByteArray &folder, const OutputFileName &fileName,
                          qsizetype nameMax, const QByteArray &data)
{
    for (int n = 1; n <= maxCandidates; ++n) {
        const QByteArray name = fittingName(folder, fileName, n, nameMax);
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
    fail(LocalPath::joined(folder, fileName.whole()), EEXIST);
}

qsizetype limitOf(long pathconfValue)
{
    // -1: no limit (or none known); the kernel still says so if a name is too long.
    return pathconfValue > 0 ? qsizetype(pathconfValue) : std::numeric_limits<qsizetype>::max();
}

} // namespace

std::optional<QByteArray> candidateName(const OutputFileName &fileName, int n, qsizetype nameMax)
{
    const QByteArray counter = n > 1 ? ' ' + QByteArray::number(n) : QByteArray();
    const QByteArray kept = fileName.tag + counter + fileName.extension;
    if (kept.size() > nameMax)
        return std::nullopt;
    return shortened(fileName.stem, nameMax - kept.size()) + kept;
}

qsizetype nameMax(const QByteArray &folder)
{
    return limitOf(::pathconf(folder.constData(), _PC_NAME_MAX));
}

QByteArray write(const QByteArray &folder, const OutputFileName &fileName, const QByteArray &data)
{
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        fail(folder, errno);
    const qsizetype nameMax = limitOf(::fpathconf(dir.get(), _PC_NAME_MAX));

    // Naming an unnamed file goes through /proc; without it, or on file systems that have
    // no unnamed files, fall back to exclusive creation.
    static const bool procAvailable = ::access("/proc/self/fd", X_OK) == 0;
    if (!procAvailable)
        return writeExclusive(dir.get(), folder, fileName, nameMax, data);
    FileDescriptor file(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return writeExclusive(dir.get(), folder, fileName, nameMax, data);
        fail(folder, errno);
    }
    if (!writeAll(file.get(), data))
        fail(LocalPath::joined(folder, fileName.whole()), errno);
    return linkUnnamed(file.get(), dir.get(), folder, fileName, nameMax);
}

} // namespace UniqueFileWriter
