#pragma once

#include <QFileSystemWatcher>
#include <QObject>

class JsonFileDefaults;

// Keeps a settings store up to date with its file while the program runs: a change that
// another program makes (an editor, a second process) is taken in as soon as the file
// changes, not only at the store's next write. It watches the folder too, since writers
// replace the file by renaming a new one over it.
class SettingsFileWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SettingsFileWatcher(JsonFileDefaults &store, QObject *parent = nullptr);

private:
    void takeInChanges();

    JsonFileDefaults &m_store;
    QFileSystemWatcher m_watcher;
};
