#pragma once

#include <QByteArray>

// Writes new files that never replace anything, even when another program creates files in
// the same folder at the same moment.
//
// The bytes go to an unnamed file in the folder first; the file then gets its name with
// link(), which fails instead of replacing an existing entry (a dangling symbolic link
// included, which is never followed). On "exists" the next name of the sequence is tried.
// A write that fails leaves no file behind.
namespace UniqueFileWriter {

// Names and paths are the file system's bytes; they need not be UTF-8.

// The n-th name of the sequence for fileName: n = 1 is fileName itself, then
// "stem 2.ext", "stem 3.ext", ...
QByteArray candidateName(const QByteArray &fileName, int n);

// Writes data into folder under the first free name of fileName's sequence and returns the
// path written. Throws FileSystemError.
QByteArray write(const QByteArray &folder, const QByteArray &fileName, const QByteArray &data);

} // namespace UniqueFileWriter
