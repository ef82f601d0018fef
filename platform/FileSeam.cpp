// SPDX-License-Identifier: MIT
#include "FileSeam.h"

#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The system calls themselves. Wrappers where the system declaration is variadic or has a
// different shape from the table's entry.
int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// The kernel reads `mode` only when `flags` hold O_CREAT or O_TMPFILE, so other opens may pass any
// value.
int SystemOpenAt(int dirFd, const char* path, int flags, mode_t mode) {
    return ::openat(dirFd, path, flags, mode);
}
// `lock` is passed on as a pointer, so this entry fits commands that take a struct flock, not
// those that take an int, such as F_SETFD.
int SystemFcntl(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int SystemGetInodeFlags(int fd, int* flags) { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); }

FileSeam MakeSystemSeam() {
    // Starts with each entry null: a member added to FileSeam but not set below would crash at its
    // first call.
    FileSeam seam{};
    seam.Open = SystemOpen;
    seam.OpenAt = SystemOpenAt;
    seam.Read = ::read;
    seam.Write = ::write;
    seam.Close = ::close;
    seam.Fstat = ::fstat;
    seam.FstatAt = ::fstatat;
    seam.Fcntl = SystemFcntl;
    seam.Fsync = ::fsync;
    seam.Fchown = ::fchown;
    seam.Fchmod = ::fchmod;
    seam.RenameAt = ::renameat;
    seam.UnlinkAt = ::unlinkat;
    seam.LinkAt = ::linkat;
    seam.FdOpenDir = ::fdopendir;
    seam.ReadDir = ::readdir;
    seam.CloseDir = ::closedir;
    seam.StatFs = ::statfs;
    seam.ListXattr = ::flistxattr;
    seam.GetXattr = ::fgetxattr;
    seam.SetXattr = ::fsetxattr;
    seam.RemoveXattr = ::fremovexattr;
    seam.GetInodeFlags = SystemGetInodeFlags;
    return seam;
}

}  // namespace

FileSeam& Seam() {
    // Built once, at the first call, so code running during static initialization also finds a
    // filled table; later writes through the reference are not synchronized between threads.
    static FileSeam seam = MakeSystemSeam();
    return seam;
}
