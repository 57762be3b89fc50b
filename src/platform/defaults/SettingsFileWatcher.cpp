#include "platform/defaults/SettingsFileWatcher.h"

#include "platform/defaults/JsonFileDefaults.h"

#include <QDir>
#include <QFileInfo>

SettingsFileWatcher::SettingsFileWatcher(JsonFileDefaults &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    const QString folder = QFileInfo(m_store.filePath()).absolutePath();
    // The folder may not exist before the first setting is saved.
    QDir().mkpath(folder);
    m_watcher.addPath(folder);
    m_watcher.addPath(m_store.filePath());
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &SettingsFileWatcher::takeInChanges);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this,
            &SettingsFileWatcher::takeInChanges);
}

void SettingsFileWatcher::takeInChanges()
{
    // A file renamed into place is a new file: watch that one, not the one it replaced.
    m_watcher.removePath(m_store.filePath());
    m_watcher.addPath(m_store.filePath());
    m_store.reload();
}
