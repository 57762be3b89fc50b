#pragma once

#include <QString>
#include <QUrl>

class UserDefaults;

// Keeps the output folder the user chose, as a folder bookmark under one key of the user
// defaults store, and turns it back into a folder at start. Without a usable bookmark the
// output goes to defaultFolder().
struct OutputFolderStore
{
    UserDefaults *defaults = nullptr;
    QString key;

    // The user's Downloads folder with symbolic links resolved, plus "Dropkiln". Computed
    // once per process; the folder is not created here (the batch does that when it
    // first writes).
    static QUrl defaultFolder();

    // defaultFolder() for a given Downloads folder.
    static QUrl defaultFolderIn(const QString &downloadsPath);

    // The folder to write to; never fails. A bookmark that no longer resolves stays stored
    // (it is tried again next time); a stale one is renewed at once.
    QUrl load() const;

    // Stores a bookmark of folder. When none can be made, removes the stored one instead,
    // so that the next start falls back to defaultFolder().
    void save(const QUrl &folder) const;

    void clear() const;
};
