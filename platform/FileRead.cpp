// SPDX-License-Identifier: MIT
#include "FileRead.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>

#include "CodePage.h"
#include "Exception.h"
#include "FileSeam.h"
#include "KernelFileSystem.h"
#include "PathOpen.h"

namespace {

bool LockingUnsupported(int error) {
    return error == ENOLCK || error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// Closes a descriptor through the seam.
class OpenFile {
public:
    explicit OpenFile(int fd) : Fd(fd) {}
    ~OpenFile() {
        if (Fd >= 0) Seam().Close(Fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Get() const { return Fd; }

private:
    int Fd;
};

}  // namespace

int LockWholeFile(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    if (Seam().Fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    int error = errno;
    return LockingUnsupported(error) ? 0 : error;
}

FolderCache::~FolderCache() {
    if (FolderFd >= 0) Seam().Close(FolderFd);
}

int FolderCache::Open(const std::string& path, int flags) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return OpenPathAt(AT_FDCWD, path, flags);
    const std::string_view folder(path.data(), slash + 1);
    if (FolderFd < 0 || folder != Folder) {
        // O_PATH: only a handle to look names up in; it needs no read permission on the folder.
        constexpr int HoldFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        int held = -1;
        // A folder too long for one system call is reached from the held one where it lies
        // below it (a walk's files come level by level), by its whole path otherwise.
        const std::string_view below =
            FolderFd >= 0 && folder.size() >= PATH_MAX && folder.starts_with(Folder)
                ? folder.substr(Folder.size())
                : std::string_view();
        if (!below.empty() && below.front() != '/')
            held = OpenPathAt(FolderFd, below, HoldFlags);
        else
            held = OpenPathAt(AT_FDCWD, folder, HoldFlags);
        if (FolderFd >= 0) Seam().Close(FolderFd);
        FolderFd = held;
        Folder.clear();
        // A folder that cannot be held: the whole path gives the same answer and its reason.
        if (FolderFd < 0) return OpenPathAt(AT_FDCWD, path, flags);
        Folder.assign(folder);
    }
    return Seam().OpenAt(FolderFd, path.c_str() + slash + 1, flags, 0);
}

namespace {

std::string_view ReadOpened(const std::string& pathBytes, std::string& buffer, int opened,
                            std::int64_t sizeLimit) {
    OpenFile fd(opened);
    if (fd.Get() < 0) FailFileWith(pathBytes, "cannot open", errno);
    struct stat st {};
    if (Seam().Fstat(fd.Get(), &st) != 0) FailFileWith(pathBytes, "cannot examine", errno);
    if (!S_ISREG(st.st_mode)) FailFile(pathBytes, "not a regular file");
    // Compared as signed 64-bit numbers, as the walk compares them: a negative limit refuses
    // every file. A file that grew past the limit since the walk is refused here, unread.
    if (st.st_size > sizeLimit) FailFile(pathBytes, "larger than the size limit");
    int lockError = LockWholeFile(fd.Get(), F_RDLCK);
    if (lockError == EAGAIN || lockError == EACCES) FailFile(pathBytes, "locked by a writer");
    if (lockError != 0) FailFileWith(pathBytes, "cannot lock", lockError);

    // No more than the limit plus one byte is ever asked for: that one byte tells a file that
    // holds more than the limit (it grew while it was read, or reported less than it yields, as
    // files under /proc do) from one that ends at the limit.
    const std::size_t bound =
        static_cast<std::uint64_t>(sizeLimit) >= std::numeric_limits<std::size_t>::max()
            ? std::numeric_limits<std::size_t>::max()
            : static_cast<std::size_t>(sizeLimit) + 1;
    // One more than the reported size, so that the read which finds the end needs no growth.
    const std::size_t reported = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    const std::size_t hint = std::min<std::size_t>(reported > 0 ? reported + 1 : 4096, bound);
    if (buffer.size() < hint) buffer.resize(hint);
    std::size_t used = 0;
    for (;;) {
        // The buffer may be larger than the bound (it keeps its size from earlier files).
        std::size_t room = std::min(buffer.size(), bound);
        if (used == room) {
            buffer.resize(std::min(buffer.size() * 2, bound));
            room = buffer.size();
        }
        const std::size_t asked = room - used;
        ssize_t got = Seam().Read(fd.Get(), buffer.data() + used, asked);
        if (got < 0) {
            if (errno == EINTR) continue;
            FailFileWith(pathBytes, "cannot read", errno);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        if (used == bound) FailFile(pathBytes, "larger than the size limit");
        // A regular file gives all it has up to the amount asked, so a short read that ends
        // exactly at the reported size is the end: asking again would only return 0 (a system
        // call, as costly as the read itself for a small file). Any other file (no size
        // reported, shorter or longer than reported) is read on until a read returns 0.
        if (static_cast<std::size_t>(got) < asked && reported > 0 && used == reported) break;
    }
    return std::string_view(buffer.data(), used);
}

// The path as the system takes it; a path with a NUL names no file (the system would see only
// the part before it: another file).
std::string SystemPath(std::u16string_view path) {
    std::string pathBytes = PathToBytes(path);
    if (pathBytes.find('\0') != std::string::npos) FailFile(pathBytes, "no such file");
    return pathBytes;
}

constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

std::string_view ReadFileBytes(std::u16string_view path, std::string& buffer,
                               std::int64_t sizeLimit) {
    const std::string pathBytes = SystemPath(path);
    return ReadOpened(pathBytes, buffer, OpenPathAt(AT_FDCWD, pathBytes, ReadFlags), sizeLimit);
}

std::string_view ReadFileBytes(std::u16string_view path, std::string& buffer, FolderCache& folders,
                               std::int64_t sizeLimit) {
    return ReadFileBytesAt(SystemPath(path), buffer, folders, sizeLimit);
}

std::string_view ReadFileBytesAt(const std::string& pathBytes, std::string& buffer,
                                 FolderCache& folders, std::int64_t sizeLimit) {
    if (pathBytes.find('\0') != std::string::npos) FailFile(pathBytes, "no such file");
    return ReadOpened(pathBytes, buffer, folders.Open(pathBytes, ReadFlags), sizeLimit);
}

void FailFile(const std::string& path, const std::string& reason) {
    throw EFileError(path + ": " + reason);
}

void FailFileWith(const std::string& path, const char* what, int error) {
    char buffer[256];
    // The GNU form: returns the message, which may or may not live in `buffer`.
    FailFile(path, std::string(what) + ": " + strerror_r(error, buffer, sizeof buffer));
}
