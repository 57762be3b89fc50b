#pragma once

#include "platform/files/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The careful file work under JsonFileDefaults: reading a file that may be anything,
// locking out other writers, and keeping a broken file without losing an older one.
namespace SettingsFile {

struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const Identity &, const Identity &) = default;
};

struct Contents
{
    enum class State { missing, readable, unreadable };
    State state = State::missing;
    QByteArray bytes;  // when readable
    Identity identity; // of what was opened, when not missing
};

// The bytes of path (links followed) when it is a regular file of at most maxBytes; opens
// without blocking, so a FIFO or device is never waited on or read. A path that does not
// exist (or whose folder does not) is missing; anything else is unreadable.
Contents read(const QString &path, qint64 maxBytes);

// An exclusive advisory lock on lockPath (made when missing), held while it lives. Not
// locked when the lock file cannot be made, or when another holder keeps the lock for
// longer than waitMilliseconds.
class Lock
{
public:
    Lock(const QString &lockPath, int waitMilliseconds);
    bool isLocked() const { return m_locked; }

private:
    FileDescriptor m_fd;
    bool m_locked = false;
};

// Renames path to the first free name of path + ".unreadable", then path + ".unreadable.1"
// to ".99", never replacing anything there, but only while path is still the file with
// identity found. The name it went to; nothing when it could not be moved or when path is
// another file now. An empty string when path is gone already.
std::optional<QString> moveAside(const QString &path, const Identity &found);

} // namespace SettingsFile
