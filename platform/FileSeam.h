// SPDX-License-Identifier: MIT
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

// Every file-system call of the platform layer goes through this table, so that tests can make
// one call fail at an exact point. The defaults are the system calls. Tests replace entries and
// put them back (FileSeamGuard); production code never changes it.
struct FileSeam {
    int (*Open)(const char* path, int flags, mode_t mode);
    int (*OpenAt)(int dirFd, const char* path, int flags, mode_t mode);
    ssize_t (*Read)(int fd, void* buffer, size_t count);
    ssize_t (*Write)(int fd, const void* buffer, size_t count);
    int (*Close)(int fd);
    int (*Fstat)(int fd, struct stat* st);
    int (*FstatAt)(int dirFd, const char* path, struct stat* st, int flags);
    int (*Fcntl)(int fd, int command, struct flock* lock);
    int (*Fsync)(int fd);
    int (*Fchown)(int fd, uid_t owner, gid_t group);
    int (*Fchmod)(int fd, mode_t mode);
    int (*RenameAt)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath);
    int (*UnlinkAt)(int dirFd, const char* path, int flags);
    int (*LinkAt)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, int flags);
    DIR* (*FdOpenDir)(int fd);
    struct dirent* (*ReadDir)(DIR* dir);
    int (*CloseDir)(DIR* dir);
    int (*StatFs)(const char* path, struct statfs* info);
    ssize_t (*ListXattr)(int fd, char* list, size_t size);
    ssize_t (*GetXattr)(int fd, const char* name, void* value, size_t size);
    int (*SetXattr)(int fd, const char* name, const void* value, size_t size, int flags);
    int (*RemoveXattr)(int fd, const char* name);
    // The inode flags of `fd` (FS_IOC_GETFLAGS: append-only, immutable, ...).
    int (*GetInodeFlags)(int fd, int* flags);
};

FileSeam& Seam();

// Restores the whole table when it goes out of scope.
class FileSeamGuard {
public:
    FileSeamGuard() : Saved(Seam()) {}
    ~FileSeamGuard() { Seam() = Saved; }
    FileSeamGuard(const FileSeamGuard&) = delete;
    FileSeamGuard& operator=(const FileSeamGuard&) = delete;

private:
    FileSeam Saved;
};
