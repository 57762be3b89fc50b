#pragma once

#include "platform/defaults/UserDefaults.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>

// The user's settings as one JSON object in a file, shared by every process of the user.
//
// The file is read when the store is made, on reload() (SettingsFileWatcher calls it when
// the file changes) and again, under a lock, before every write:
// the store writes what it found on disk with its own unsaved changes on top, so a change
// another writer made meanwhile (a second process, or the user editing the file) is kept,
// and the store takes it in and reports it through the changed-elsewhere handler. The lock
// is an advisory lock on "settings.json.lock" beside the file; a writer that does not take
// it (an editor) can still race with a write, but the file is never left half-written:
// every write goes to a temporary file in the same folder, flushed to disk, renamed over
// the old one. Kinds survive a round trip: bools and strings are stored as themselves,
// integers as JSON integers, data as {"$data": "<base64>"} and doubles as
// {"$double": <number>}. Keys this version does not know, and values of unexpected kinds,
// are kept as they are.
//
// Only a regular file of at most maxFileBytes that holds a JSON object is readable. It is
// opened without blocking, so a FIFO or a device in its place never hangs the program and
// is not read from. A file that exists but is not readable is never overwritten: the write
// that finds it moves that very file (same device and inode) aside, to
// "settings.json.unreadable", or when that name is taken to the first free one of
// "settings.json.unreadable.1" to ".99"; an earlier kept copy is never replaced. Reads
// meanwhile see only this session's values. When a write fails (a full disk, or contents
// that would make a file larger than maxFileBytes) the previous file stays as it was and
// the change is kept in memory and written with the next one.
class JsonFileDefaults final : public UserDefaults
{
public:
    static constexpr qint64 maxFileBytes = 1024 * 1024;
    // How long a write waits for another writer's lock before it fails (and is kept in
    // memory for the next one).
    static constexpr int lockWaitMilliseconds = 5000;

    // $XDG_CONFIG_HOME/dropkiln/settings.json, with ~/.config when the variable is unset.
    static QString standardFilePath();

    explicit JsonFileDefaults(const QString &filePath);

    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

    QString filePath() const { return m_filePath; }

    // Takes in what the file holds now, with this store's unsaved changes on top, and
    // reports each key that changed through the changed-elsewhere handler. A missing or
    // unreadable file (an editor halfway through writing it) changes nothing.
    void reload();

    // Whether the file read at start was present but unreadable.
    bool foundUnreadableFile() const { return m_foundUnreadableFile; }

    // Where the last unreadable file this store moved aside went; empty when none.
    QString keptAsidePath() const { return m_keptAsidePath; }

    // Whether the most recent change reached the disk; true before any change.
    bool lastWriteSucceeded() const { return m_lastWriteSucceeded; }

private:
    void save();
    bool write(QStringList *changedElsewhere);

    QString m_filePath;
    QJsonObject m_contents;
    // Changes not on disk yet; nothing: removed.
    QHash<QString, std::optional<QJsonValue>> m_unsaved;
    QString m_keptAsidePath;
    bool m_foundUnreadableFile = false;
    bool m_lastWriteSucceeded = true;
};
