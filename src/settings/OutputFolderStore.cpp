/*
 * Maps between a stored bookmark and the folder that output goes to. Loading ends at the default
 * folder when a step yields nothing, and it can write to the store although it is const. The
 * defaults pointer must be set before load(), save() or clear() is called.
 */
#include "settings/OutputFolderStore.h"

#include "platform/bookmarks/FolderBookmarks.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Resolves the links of the part of path that exists; the rest (folders not made yet) is
// appended unchanged.
QString resolvingSymlinks(const QString &path)
{
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    // Climbs to the nearest existing ancestor: if only /a exists, /a/x/y leaves missing as x, y,
    // prepended to keep their order.
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        // The root is its own parent, so without this exit the loop would not end.
        if (parent == existing)
            return QDir::cleanPath(path);
        missing.prepend(QFileInfo(existing).fileName());
        existing = parent;
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    for (const QString &name : std::as_const(missing))
        resolved = QDir(resolved).filePath(name);
    return resolved;
}

} // namespace

QUrl OutputFolderStore::defaultFolderIn(const QString &downloadsPath)
{
    return QUrl::fromLocalFile(
        QDir(resolvingSymlinks(downloadsPath)).filePath(QStringLiteral("Dropkiln")));
}

QUrl OutputFolderStore::defaultFolder()
{
    static const QUrl folder =
        defaultFolderIn(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    return folder;
}

QUrl OutputFolderStore::load() const
{
    const auto bookmark = defaults->data(key);
    if (!bookmark)
        return defaultFolder();
    const auto resolution = FolderBookmarks::resolve(*bookmark);
    if (!resolution)
        return defaultFolder();
    // If no new bookmark can be made, save() removes the old one; this call still returns the
    // resolved folder.
    if (resolution->isStale)
        save(resolution->folder);
    return resolution->folder;
}

void OutputFolderStore::save(const QUrl &folder) const
{
    if (const auto bookmark = FolderBookmarks::create(folder))
        defaults->setData(key, *bookmark);
    else
        defaults->remove(key);
}

void OutputFolderStore::clear() const
{
    defaults->remove(key);
}
