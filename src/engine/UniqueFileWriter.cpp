#include "engine/UniqueFileWriter.h"

#include "engine/FileSystemError.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/LocalPath.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <stdio.h> // renameat2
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

// Data on the disk before a name points at it: a power cut must not leave a named output
// that is empty or short.
void writeDurably(int fd, const QByteArray &data, const QByteArray &path)
{
    if (!writeAll(fd, data) || ::fsync(fd) != 0)
        fail(path, errno);
}

// A hidden file in the output folder that holds the data until it has its name. It goes
// again on every path but a kill: then it stays, hidden, and never under an output's name.
class TemporaryFile
{
public:
    // Creates ".<name>.XXXXXX" next to where fileName goes; never replaces anything.
    TemporaryFile(int dir, const QByteArray &folder, const OutputFileName &fileName,
                  qsizetype nameMax)
        : m_dir(dir)
    {
        const QByteArray output = LocalPath::joined(folder, fileName.whole());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = hiddenName(fileName.whole(), nameMax);
            m_fd.reset(::openat(dir, name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (m_fd.isOpen()) {
                m_name = name;
                return;
            }
            if (errno != EEXIST)
                fail(output, errno);
        }
        fail(output, EEXIST);
    }
    ~TemporaryFile()
    {
        if (!m_name.isEmpty())
            ::unlinkat(m_dir, m_name.constData(), 0);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const QByteArray &name() const { return m_name; }
    int fd() const { return m_fd.get(); }
    // Closing reports errors that a network file system only learns of then.
    bool close() { return ::close(m_fd.release()) == 0; }
    // It was renamed: its name is an output's now.
    void renamed() { m_name.clear(); }

private:
    static QByteArray hiddenName(const QByteArray &outputName, qsizetype nameMax)
    {
        static constexpr char letters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QByteArray suffix(".XXXXXX");
        for (qsizetype i = 1; i < suffix.size(); ++i)
            suffix[i] = letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
        const qsizetype room = std::max<qsizetype>(0, nameMax - 1 - suffix.size());
        return '.' + shortened(outputName, room) + suffix;
    }

    int m_dir;
    FileDescriptor m_fd;
    QByteArray m_name;
};

// Gives the temporary file the name `name` where that is free, with `naming` or, where the
// file system has no such call, the next one after it. True when it was named, false when
// the name is taken.
bool giveName(TemporaryFile &temporary, int dir, const QByteArray &name, Naming &naming,
              const QByteArray &path)
{
    const char *from = temporary.name().constData();
    if (naming == Naming::temporaryLinked) {
        // Linked: its hidden name goes with `temporary`, at the end of the write.
        if (::linkat(dir, from, dir, name.constData(), 0) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        // vfat, exFAT and some SMB servers have no hard links.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
            fail(path, errno);
        naming = Naming::temporaryRenamed;
    }
    if (naming == Naming::temporaryRenamed) {
        if (::renameat2(dir, from, dir, name.constData(), RENAME_NOREPLACE) == 0) {
            temporary.renamed();
            return true;
        }
        if (errno == EEXIST)
            return false;
        // NFS and FUSE file systems may refuse the flag.
        if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS)
            fail(path, errno);
        naming = Naming::temporaryOverPlaceholder;
    }
    // Neither call exists: take the name with an empty file, exclusively, then rename the
    // data over it in one step. Only a program that deletes that empty file and puts its
    // own there in the moment between can lose its file; a kill in that moment leaves the
    // empty file; never a part of the data under the name.
    FileDescriptor placeholder(::openat(
        dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!placeholder.isOpen()) {
        if (errno == EEXIST)
            return false;
        fail(path, errno);
    }
    placeholder.reset();
    if (::renameat(dir, from, dir, name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(dir, name.constData(), 0);
        fail(path, error);
    }
    temporary.renamed();
    return true;
}

// Where unnamed files are not supported: the data goes into a hidden file in the folder
// first, which then gets the first free name of the sequence.
QByteArray writeThroughTemporary(int dir, const QByteArray &folder, const OutputFileName &fileName,
                                 qsizetype nameMax, const QByteArray &data, Naming naming)
{
    TemporaryFile temporary(dir, folder, fileName, nameMax);
    const QByteArray output = LocalPath::joined(folder, fileName.whole());
    writeDurably(temporary.fd(), data, output);
    if (!temporary.close())
        fail(output, errno);
    for (int n = 1; n <= maxCandidates; ++n) {
        const QByteArray name = fittingName(folder, fileName, n, nameMax);
        const QByteArray path = LocalPath::joined(folder, name);
        if (giveName(temporary, dir, name, naming, path))
            return path;
    }
    fail(output, EEXIST);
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
    return write(folder, fileName, data, Naming::unnamedFile);
}

QByteArray write(const QByteArray &folder, const OutputFileName &fileName, const QByteArray &data,
                 Naming from)
{
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        fail(folder, errno);
    const qsizetype nameMax = limitOf(::fpathconf(dir.get(), _PC_NAME_MAX));

    // Naming an unnamed file goes through /proc; without it, or on file systems that have
    // no unnamed files, a hidden temporary file takes its place.
    static const bool procAvailable = ::access("/proc/self/fd", X_OK) == 0;
    if (!procAvailable && from == Naming::unnamedFile)
        from = Naming::temporaryLinked;
    if (from != Naming::unnamedFile)
        return writeThroughTemporary(dir.get(), folder, fileName, nameMax, data, from);
    FileDescriptor file(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return writeThroughTemporary(dir.get(), folder, fileName, nameMax, data,
                                         Naming::temporaryLinked);
        fail(folder, errno);
    }
    writeDurably(file.get(), data, LocalPath::joined(folder, fileName.whole()));
    return linkUnnamed(file.get(), dir.get(), folder, fileName, nameMax);
}

} // namespace UniqueFileWriter
