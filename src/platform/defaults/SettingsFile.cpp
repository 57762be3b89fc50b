#include "platform/defaults/SettingsFile.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace SettingsFile {

namespace {

constexpr int maxNumberedCopies = 99;

Identity identityOf(const struct stat &status)
{
    return Identity{quint64(status.st_dev), quint64(status.st_ino)};
}

// rename() that fails with EEXIST instead of replacing to. File systems without
// RENAME_NOREPLACE get link() and unlink(), which never replace either.
int renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

Contents read(const QString &path, qint64 maxBytes)
{
    Contents contents;
    const FileDescriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen()) {
        contents.state = errno == ENOENT || errno == ENOTDIR ? Contents::State::missing
                                                             : Contents::State::unreadable;
        return contents;
    }
    contents.state = Contents::State::unreadable;
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0)
        return contents;
    contents.identity = identityOf(status);
    if (!S_ISREG(status.st_mode) || status.st_size > maxBytes)
        return contents;

    // The size can change while reading: read one byte past the bound to notice.
    QByteArray bytes(maxBytes + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return contents;
        if (got == 0)
            break;
        total += got;
    }
    if (total > maxBytes)
        return contents;
    bytes.truncate(total);
    contents.bytes = bytes;
    contents.state = Contents::State::readable;
    return contents;
}

Lock::Lock(const QString &lockPath, int waitMilliseconds)
    : m_fd(::open(QFile::encodeName(lockPath).constData(),
                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600))
{
    if (!m_fd.isOpen())
        return;
    // Polled rather than blocking: a writer that hangs while holding the lock must not
    // hang this one (the tray's settings are written from its user interface).
    const QDeadlineTimer deadline(waitMilliseconds);
    while (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            return;
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    m_locked = true;
}

std::optional<QString> moveAside(const QString &path, const Identity &found)
{
    const QByteArray from = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(from.constData(), &status) != 0)
        return errno == ENOENT ? std::optional(QString()) : std::nullopt;
    // Replaced since it was read (by a writer that does not lock): not the file to keep.
    if (identityOf(status) != found)
        return std::nullopt;

    for (int number = 0; number <= maxNumberedCopies; ++number) {
        QString to = path + QLatin1String(".unreadable");
        if (number > 0)
            to += QLatin1Char('.') + QString::number(number);
        const int error = renameWithoutReplacing(from, QFile::encodeName(to));
        if (error == 0)
            return to;
        if (error != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace SettingsFile
