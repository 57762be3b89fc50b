#pragma once

// The calls some file systems lack, refused for the rest of the calling process as those
// file systems refuse them, so that tests on tmpfs or ext4 take the ways the writer takes
// on vfat, NFS or FUSE. An error of 0 leaves that call working. Irreversible: call it in
// a child process (a death test).
struct FileSystemLimits
{
    int unnamedFileError = 0;     // open(O_TMPFILE)
    int linkError = 0;            // linkat()
    int renameNoReplaceError = 0; // renameat2(RENAME_NOREPLACE)
};

// False where the kernel does not let a process filter its own calls.
bool imposeFileSystemLimits(const FileSystemLimits &limits);
