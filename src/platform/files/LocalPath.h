#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Local file paths are bytes, and on Linux they need not be valid UTF-8. A QString path
// loses such bytes (Qt decodes them to U+FFFD, and the file can no longer be found), so
// paths travel as their bytes, and file URLs carry those bytes percent-encoded, as file
// managers put them into text/uri-list.
namespace LocalPath {

// The working directory, as bytes; empty when it cannot be read.
QByteArray currentDirectory();

// The path of a local file URL as the file system's bytes; empty when url is no local file,
// or names none because its path holds a NUL byte.
QByteArray fromUrl(const QUrl &url);

// A file URL for a path's bytes; fromUrl() gives the same bytes back. For valid UTF-8 it
// equals QUrl::fromLocalFile().
QUrl toUrl(const QByteArray &path);

// The last component of path.
QByteArray fileName(const QByteArray &path);

// name inside folder.
QByteArray joined(const QByteArray &folder, const QByteArray &name);

// Absolute and without "." and ".." components or doubled slashes; relative paths are
// taken from the current directory.
QByteArray absoluteClean(const QByteArray &path);

// The running program's own path (/proc/self/exe); empty where it cannot be read.
QByteArray runningProgram();

// For people: the path as text, with bytes that are not UTF-8 shown as U+FFFD.
QString display(const QByteArray &path);

} // namespace LocalPath
