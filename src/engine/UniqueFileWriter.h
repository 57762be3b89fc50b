#pragma once

#include "engine/OutputFileName.h"

#include <QByteArray>

#include <limits>
#include <optional>

// Writes new files that never replace anything, even when another program creates files in
// the same folder at the same moment.
//
// The bytes go to an unnamed file in the folder first; the file then gets its name with
// link(), which fails instead of replacing an existing entry (a dangling symbolic link
// included, which is never followed). On "exists" the next name of the sequence is tried.
// A write that fails leaves no file behind.
//
// Names are made to fit the folder's file system (NAME_MAX bytes, 255 on most): the stem
// is shortened, on a character boundary, as far as it must be.
namespace UniqueFileWriter {

// Paths are the file system's bytes; they need not be UTF-8.

// The n-th name of the sequence for fileName, at most nameMax bytes long: n = 1 is
// fileName itself, then "stem 2.ext", "stem 3.ext", ... Nothing when even an empty stem
// would not fit.
std::optional<QByteArray> candidateName(const OutputFileName &fileName, int n,
                                        qsizetype nameMax = std::numeric_limits<qsizetype>::max());

// The longest name the folder's file system holds; the largest qsizetype when it sets no
// limit.
qsizetype nameMax(const QByteArray &folder);

// Writes data into folder under the first free name of fileName's sequence and returns the
// path written. Throws FileSystemError.
QByteArray write(const QByteArray &folder, const OutputFileName &fileName, const QByteArray &data);

} // namespace UniqueFileWriter
