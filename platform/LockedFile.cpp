#include "LockedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "FileRead.h"
#include "FileSeam.h"

namespace {

const char* const TemporarySuffix = ".orvanta-tmp";

// The longest file name most Linux file systems take (NAME_MAX).
constexpr std::size_t LongestName = 255;

// A read asks for at most this much at a time, so that a NUL near the start of a large file
// ends the read soon.
constexpr std::size_t ReadChunk = std::size_t{1} << 20;

bool XattrsUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The system's message for `error`.
std::string ErrorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

void IgnoreFileSizeSignal() {
    // A file-size limit must give an error, not kill the process.
    static const bool ignored = [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        return sigaction(SIGXFSZ, &ignore, nullptr) == 0;
    }();
    (void)ignored;
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) Seam().Close(fd);
    fd = -1;
}

bool SameTimes(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The names of `fd`'s extended attributes, each ended by a NUL. False when the file system has
// none.
bool ListAttributes(int fd, std::string& names, const std::string& path) {
    for (;;) {
        ssize_t size = Seam().ListXattr(fd, nullptr, 0);
        if (size < 0) {
            if (XattrsUnsupported(errno)) return false;
            FailFileWith(path, "cannot list extended attributes", errno);
        }
        names.resize(static_cast<std::size_t>(size));
        if (size == 0) return true;
        size = Seam().ListXattr(fd, names.data(), names.size());
        if (size >= 0) {
            names.resize(static_cast<std::size_t>(size));
            return true;
        }
        if (errno != ERANGE) FailFileWith(path, "cannot list extended attributes", errno);
        // Grew meanwhile: ask again.
    }
}

std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> list;
    for (std::size_t at = 0; at < names.size();) {
        std::size_t end = names.find('\0', at);
        if (end == std::string::npos) end = names.size();
        if (end > at) list.emplace_back(names, at, end - at);
        at = end + 1;
    }
    return list;
}

// Gives the temporary file the original's owner and group where the process may.
void CopyOwner(int tmp, const struct stat& original, const std::string& path) {
    struct stat now {};
    if (Seam().Fstat(tmp, &now) != 0) FailFileWith(path, "cannot examine temporary file", errno);
    if (now.st_uid == original.st_uid && now.st_gid == original.st_gid) return;
    if (Seam().Fchown(tmp, original.st_uid, original.st_gid) == 0) return;
    if (errno != EPERM) FailFileWith(path, "cannot set owner", errno);
    // Not allowed to give the file away: keep at least the group where this user belongs to it.
    if (now.st_gid != original.st_gid &&
        Seam().Fchown(tmp, static_cast<uid_t>(-1), original.st_gid) != 0 && errno != EPERM)
        FailFileWith(path, "cannot set group", errno);
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t wrote = Seam().Write(fd, data.data() + done, data.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            FailFileWith(path, "cannot write", errno);
        }
        if (wrote == 0) FailFileWith(path, "cannot write", ENOSPC);
        done += static_cast<std::size_t>(wrote);
    }
}

// FNV-1a: a short, fixed fingerprint of a name.
std::uint64_t NameHash(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string LockedFile::TemporaryNameFor(const std::string& name) {
    const std::size_t suffix = std::strlen(TemporarySuffix);
    if (1 + name.size() + suffix <= LongestName) return "." + name + TemporarySuffix;
    char hash[24];
    std::snprintf(hash, sizeof hash, ".%016llx", static_cast<unsigned long long>(NameHash(name)));
    return "." + name.substr(0, 200) + hash + TemporarySuffix;
}

LockedFile::LockedFile(std::u16string_view path, std::chrono::milliseconds lockWait)
    : PathBytes(PathToBytes(path)) {
    try {
        Open(lockWait);
    } catch (...) {
        CloseIfOpen(Fd);
        CloseIfOpen(FolderFd);
        throw;
    }
}

LockedFile::~LockedFile() {
    CloseIfOpen(TempFd);
    CloseIfOpen(Fd);
    CloseIfOpen(FolderFd);
}

void LockedFile::Open(std::chrono::milliseconds lockWait) {
    IgnoreFileSizeSignal();
    const std::string& path = PathBytes;
    // A NUL ends the path for the system: it would name another file.
    if (path.find('\0') != std::string::npos) FailFile(path, "no such file");
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) FailFileWith(path, "cannot resolve", errno);
    const std::string target(resolved);
    std::free(resolved);
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);
    Name = target.substr(slash + 1);
    TempName = TemporaryNameFor(Name);

    FolderFd = Seam().Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (FolderFd < 0) FailFileWith(path, "cannot open its folder", errno);

    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    // Another writer may rename a new file over the name while this one waits for the lock
    // on the old: the lock is taken again on the file the name now holds, within the same
    // bounded wait.
    for (;;) {
        Fd = Seam().OpenAt(FolderFd, Name.c_str(),
                           O_RDWR | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
        if (Fd < 0) FailFileWith(path, "cannot open for writing", errno);
        if (Seam().Fstat(Fd, &Stat) != 0) FailFileWith(path, "cannot examine", errno);
        if (!S_ISREG(Stat.st_mode)) FailFile(path, "not a regular file");

        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            const int lockError = LockWholeFile(Fd, F_WRLCK);
            if (lockError == 0) break;
            if (lockError != EAGAIN && lockError != EACCES)
                FailFileWith(path, "cannot lock", lockError);
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) FailFile(path, "in use by another reader or writer");
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            // Short pauses: a waiter that slept long would lose the file again and again to
            // a holder that takes it anew at once.
            pause = std::min(pause * 2, std::chrono::milliseconds(8));
        }

        struct stat named {};
        if (Seam().FstatAt(FolderFd, Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
            FailFileWith(path, "cannot examine", errno);
        // Examined again under the lock: what was read before may have changed while it waited.
        if (Seam().Fstat(Fd, &Stat) != 0) FailFileWith(path, "cannot examine", errno);
        if (named.st_dev == Stat.st_dev && named.st_ino == Stat.st_ino) break;
        CloseIfOpen(Fd);
        if (std::chrono::steady_clock::now() >= deadline)
            FailFile(path, "in use by another reader or writer");
    }

    // Left by a write-back that was killed before its rename. Nobody else writes this file
    // back now (this one holds its lock), so that name is nobody's work in progress.
    Seam().UnlinkAt(FolderFd, TempName.c_str(), 0);
}

std::string_view LockedFile::Read(std::string& buffer) {
    const std::string& path = PathBytes;
    if (Stat.st_size < 0 || static_cast<std::uint64_t>(Stat.st_size) > MaxBytes)
        FailFile(path, "not written back: larger than 256 MiB");
    const std::size_t reported = static_cast<std::size_t>(Stat.st_size);
    // One more than the reported size, so that the read which finds the end needs no growth.
    const std::size_t hint = std::max<std::size_t>(reported + 1, 4096);
    if (buffer.size() < hint) buffer.resize(hint);

    // The text ends at its first NUL: a zero byte, or after a UTF-16 mark a zero unit. Which
    // of the two is known once the first three bytes are in (or the file ended before).
    enum class Units { Unknown, Bytes, Pairs } units = Units::Unknown;
    std::size_t scanned = 0;
    std::size_t used = 0;
    bool atEnd = false;
    while (!atEnd) {
        if (used == buffer.size()) buffer.resize(std::min(buffer.size() * 2, MaxBytes + 1));
        const std::size_t asked = std::min(buffer.size() - used, ReadChunk);
        ssize_t got = Seam().Read(Fd, buffer.data() + used, asked);
        if (got < 0) {
            if (errno == EINTR) continue;
            FailFileWith(path, "cannot read", errno);
        }
        used += static_cast<std::size_t>(got);
        // A regular file gives all it has up to the amount asked, so a short read that ends
        // exactly at the reported size is the end.
        atEnd = got == 0 || (static_cast<std::size_t>(got) < asked && used == reported);
        if (used > MaxBytes) FailFile(path, "not written back: larger than 256 MiB");

        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        if (units == Units::Unknown && (used >= 3 || atEnd)) {
            const bool utf16 = used >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                             (bytes[0] == 0xFE && bytes[1] == 0xFF));
            // The UTF-8 mark holds no zero byte, so a file with it is scanned like any other.
            units = utf16 ? Units::Pairs : Units::Bytes;
            scanned = utf16 ? 2 : 0;
        }
        bool nul = false;
        if (units == Units::Bytes) {
            nul = std::memchr(bytes + scanned, 0, used - scanned) != nullptr;
            scanned = used;
        } else if (units == Units::Pairs) {
            for (; scanned + 1 < used && !nul; scanned += 2)
                nul = bytes[scanned] == 0 && bytes[scanned + 1] == 0;
        }
        if (nul) FailFile(path, "not written back: its text ends early at a NUL");
    }
    // A writer that takes no lock changed the file while it was read.
    if (used != reported) FailFile(path, "changed while it was being replaced");
    ReadBytes = std::string_view(buffer.data(), used);
    WasRead = true;
    return ReadBytes;
}

bool LockedFile::WriteBack(std::string_view data) {
    if (WasRead && data == ReadBytes) return false;
    try {
        MakeTemporary(data, false);
        if (!TempNamed && !NameTemporary()) {
            CloseIfOpen(TempFd);
            MakeTemporary(data, true);
        }
        CheckUnchanged();
        if (Seam().RenameAt(FolderFd, TempName.c_str(), FolderFd, Name.c_str()) != 0)
            FailFileWith(PathBytes, "cannot replace", errno);
        TempNamed = false;
    } catch (const EFileError& error) {
        const std::string removal = RemoveTemporary();
        CloseIfOpen(TempFd);
        if (removal.empty()) throw;
        throw EFileError(std::string(error.what()) + "; its temporary file " + TempName +
                         " cannot be removed: " + removal);
    } catch (...) {
        RemoveTemporary();
        CloseIfOpen(TempFd);
        throw;
    }

    // The file now has the original's name, so it may have the set-user-ID and set-group-ID
    // bits. A kill just before this leaves the new text without them, never a stray copy with
    // them.
    const std::string& path = PathBytes;
    const mode_t mode = Stat.st_mode & 07777;
    if ((mode & (S_ISUID | S_ISGID)) != 0) {
        if (Seam().Fchmod(TempFd, mode) != 0)
            FailFileWith(path, "replaced, but cannot set its permissions", errno);
        if (Seam().Fsync(TempFd) != 0) FailFileWith(path, "replaced, but cannot sync", errno);
    }
    CloseIfOpen(TempFd);
    // The rename is durable only once the folder is; a folder that cannot be synced at all
    // (EINVAL) is no failure.
    if (Seam().Fsync(FolderFd) != 0 && errno != EINVAL)
        FailFileWith(path, "replaced, but its folder cannot be synced", errno);
    return true;
}

void LockedFile::MakeTemporary(std::string_view data, bool named) {
    const std::string& path = PathBytes;
    if (!named) {
        // Unnamed, so that a kill before it is named leaves nothing at all.
        TempFd = Seam().OpenAt(FolderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (TempFd < 0) {
            const int error = errno;
            // Not offered by this file system or kernel (an old kernel takes the flag for
            // O_DIRECTORY and says EISDIR; a system-call filter may say ENOSYS).
            if (error != EOPNOTSUPP && error != ENOTSUP && error != EISDIR && error != EINVAL &&
                error != ENOSYS)
                FailFileWith(path, "cannot create temporary file", error);
            named = true;
        }
    }
    if (named) {
        for (int attempt = 0; TempFd < 0; ++attempt) {
            TempFd = Seam().OpenAt(FolderFd, TempName.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (TempFd >= 0) break;
            const int error = errno;
            if (error != EEXIST || attempt >= 2)
                FailFileWith(path, "cannot create temporary file", error);
            // A leftover that Open could not remove then: this write-back holds the lock, so
            // the name is nobody's work in progress.
            if (Seam().UnlinkAt(FolderFd, TempName.c_str(), 0) != 0)
                FailFileWith(path, "cannot remove an old temporary file", errno);
        }
        TempNamed = true;
    }

    WriteAll(TempFd, data, path);
    CopyOwner(TempFd, Stat, path);
    CopyExtendedAttributes();
    // After the owner, since a change of owner clears the set-user-ID and set-group-ID bits;
    // those two wait for the rename.
    if (Seam().Fchmod(TempFd, Stat.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0)
        FailFileWith(path, "cannot set permissions", errno);
    if (Seam().Fsync(TempFd) != 0) FailFileWith(path, "cannot sync", errno);
}

bool LockedFile::NameTemporary() {
    const std::string self = "/proc/self/fd/" + std::to_string(TempFd);
    for (int attempt = 0;; ++attempt) {
        if (Seam().LinkAt(AT_FDCWD, self.c_str(), FolderFd, TempName.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            TempNamed = true;
            return true;
        }
        const int error = errno;
        // No /proc: the descriptor cannot be named that way.
        if (error == ENOENT || error == ENOTDIR) return false;
        if (error != EEXIST || attempt >= 2)
            FailFileWith(PathBytes, "cannot name temporary file", error);
        if (Seam().UnlinkAt(FolderFd, TempName.c_str(), 0) != 0)
            FailFileWith(PathBytes, "cannot remove an old temporary file", errno);
    }
}

// The temporary file ends with exactly the original's extended attributes: each of the
// original's is copied, and any other it got when it was made (an access ACL inherited from the
// folder's default ACL, a label) is removed, so the new file grants no access the old did not.
void LockedFile::CopyExtendedAttributes() {
    const std::string& path = PathBytes;
    std::string names;
    if (!ListAttributes(Fd, names, path)) return;
    const std::vector<std::string> originals = SplitNames(names);
    std::string value;
    for (const std::string& name : originals) {
        bool present = true;
        for (;;) {
            ssize_t size = Seam().GetXattr(Fd, name.c_str(), nullptr, 0);
            if (size < 0) {
                if (errno == ENODATA) {
                    present = false;  // removed meanwhile
                    break;
                }
                FailFileWith(path, "cannot read extended attribute", errno);
            }
            value.resize(static_cast<std::size_t>(size));
            size = Seam().GetXattr(Fd, name.c_str(), value.data(), value.size());
            if (size >= 0) {
                value.resize(static_cast<std::size_t>(size));
                break;
            }
            if (errno != ERANGE) FailFileWith(path, "cannot read extended attribute", errno);
        }
        if (!present) continue;
        if (Seam().SetXattr(TempFd, name.c_str(), value.data(), value.size(), 0) != 0 &&
            !XattrsUnsupported(errno))
            FailFileWith(path, "cannot copy extended attribute", errno);
    }

    if (!ListAttributes(TempFd, names, path)) return;
    for (const std::string& name : SplitNames(names)) {
        if (std::find(originals.begin(), originals.end(), name) != originals.end()) continue;
        if (Seam().RemoveXattr(TempFd, name.c_str()) != 0 && errno != ENODATA &&
            !XattrsUnsupported(errno))
            FailFileWith(path, "cannot remove extended attribute", errno);
    }
}

void LockedFile::CheckUnchanged() {
    struct stat now {};
    if (Seam().FstatAt(FolderFd, Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        FailFileWith(PathBytes, "cannot examine", errno);
    if (now.st_dev != Stat.st_dev || now.st_ino != Stat.st_ino || now.st_size != Stat.st_size ||
        !SameTimes(now.st_mtim, Stat.st_mtim) || !SameTimes(now.st_ctim, Stat.st_ctim))
        FailFile(PathBytes, "changed while it was being replaced");
}

std::string LockedFile::RemoveTemporary() {
    if (!TempNamed) return {};
    TempNamed = false;
    if (Seam().UnlinkAt(FolderFd, TempName.c_str(), 0) == 0 || errno == ENOENT) return {};
    return ErrorText(errno);
}
