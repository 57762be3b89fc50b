#pragma once

#include "platform/files/FileDescriptor.h"

#include <QByteArray>

#include <optional>

// A folder that only this user owns and can write, held open: nobody else can put a file,
// a socket or a symbolic link into it, nor swap it for another while it is in use.
struct PrivateFolder
{
    QByteArray path; // the file system's bytes
    FileDescriptor fd;

    // The session's runtime folder ($XDG_RUNTIME_DIR) where it is private; else, as without
    // a session, a folder "<fallbackName>-<uid>" of our own in the temporary folder, created
    // when missing. Nothing when neither is private (someone else made the second first).
    static std::optional<PrivateFolder> forRuntimeFiles(const QByteArray &fallbackName);

    // path itself, when it is a folder (not a symbolic link to one) owned by this user and
    // writable by no one else.
    static std::optional<PrivateFolder> open(const QByteArray &path);
};
