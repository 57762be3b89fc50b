#pragma once

#include "platform/defaults/UserDefaults.h"

#include <QJsonObject>

// The user's settings as one JSON object in a file, read once when the store is made.
//
// Every change rewrites the whole file atomically (a temporary file in the same folder,
// flushed to disk, renamed over the old one), so a crash, a full disk or a second process
// writing at the same moment never leaves a half-written file. Kinds survive a round trip:
// bools and strings are stored as themselves, integers as JSON integers, data as
// {"$data": "<base64>"} and doubles as {"$double": <number>}. Keys this version does not
// know, and values of unexpected kinds, are kept as they are.
//
// A file that exists but cannot be read as a JSON object is never overwritten: before the
// first write it is moved aside to "settings.json.unreadable" (the reads meanwhile see an
// empty store). When a write fails the previous file stays as it was and the new value is
// kept in memory for the rest of the session.
class JsonFileDefaults final : public UserDefaults
{
public:
    // $XDG_CONFIG_HOME/dropkiln/settings.json, with ~/.config when the variable is unset.
    static QString standardFilePath();

    explicit JsonFileDefaults(const QString &filePath);

    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

    QString filePath() const { return m_filePath; }

    // Whether the file read at start was present but unreadable (and will be moved aside
    // before the first write).
    bool foundUnreadableFile() const { return m_foundUnreadableFile; }

    // Whether the most recent change reached the disk; true before any change.
    bool lastWriteSucceeded() const { return m_lastWriteSucceeded; }

private:
    void read();
    void save();
    bool write();
    bool moveUnreadableFileAside();

    QString m_filePath;
    QJsonObject m_contents;
    bool m_foundUnreadableFile = false;
    bool m_unreadableFileMovedAside = false;
    bool m_lastWriteSucceeded = true;
};
