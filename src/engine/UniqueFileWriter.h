#pragma once

#include "engine/OutputFileName.h"

#include <QByteArray>

#include <limits>
#include <optional>

// Writes new files that never replace anything, even when another program creates files in
// the same folder at the same moment.
//
// The bytes go to an unnamed file in the folder first and are flushed to the disk; the file
// then gets its name with link(), which fails instead of replacing an existing entry (a
// dangling symbolic link included, which is never followed). On "exists" the next name of
// the sequence is tried. A write that fails leaves no file behind. No output's name ever
// shows a part of the data, not after a kill nor after a power cut; a killed write may leave
// a hidden temporary file where the file system has no unnamed files (see Naming).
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

// How a written file gets its name, soundest first. write() takes the first one the output
// folder's file system supports. The others are for file systems without unnamed files
// (vfat, NFS, SMB, sshfs): the data goes into a hidden ".name.XXXXXX" in the folder first.
enum class Naming {
    unnamedFile,      // an unnamed file, linked to its name
    temporaryLinked,  // the hidden file, linked to its name, then removed
    temporaryRenamed, // the hidden file, renamed where the name is free (no hard links: vfat)
    // The name taken with an empty file, then the hidden file renamed over it (neither
    // call above: some FUSE file systems). A program that deletes that empty file and
    // writes its own in the moment before the rename loses its file.
    temporaryOverPlaceholder,
};

// write() starting at `from` instead of the first: lets tests take the way other file
// systems take.
QByteArray write(const QByteArray &folder, const OutputFileName &fileName, const QByteArray &data,
                 Naming from);

} // namespace UniqueFileWriter
