#pragma once

#include <QByteArray>
#include <QUrl>

#include <optional>

// Remembering a folder the user chose across restarts.
//
// A bookmark is an opaque, versioned blob that records the folder's absolute path and the
// device and inode it had when the bookmark was made. Resolving finds the folder again by
// its path; when the folder there is no longer the same one (it was removed and made
// again, or lives on another device now) the bookmark is stale and should be renewed.
namespace FolderBookmarks {

struct Resolution
{
    QUrl folder;          // a local file URL
    bool isStale = false; // the folder at the path is not the one that was bookmarked
};

// Nothing when the URL is not a local, absolute path to an existing folder (a path with a
// NUL character names none).
std::optional<QByteArray> create(const QUrl &folder);

// Nothing when the blob is damaged or of an unknown version, or when its path no longer
// exists or is no folder, or holds a NUL byte.
std::optional<Resolution> resolve(const QByteArray &bookmark);

} // namespace FolderBookmarks
