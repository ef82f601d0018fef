// SPDX-License-Identifier: MIT
#include "LockedFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "CodePage.h"
#include "Exception.h"
#include "FileRead.h"
#include "FileSeam.h"
#include "FileWrite.h"
#include "FolderSyncs.h"
#include "PathOpen.h"

namespace {

const char* const TemporarySuffix = ".orvanta-tmp";

// The longest file name most Linux file systems take (NAME_MAX).
constexpr std::size_t LongestName = 255;

// A read asks for at most this much at a time, so that a NUL near the start of a large file
// ends the read soon.
constexpr std::size_t ReadChunk = std::size_t{1} << 20;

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

// FNV-1a: a short, fixed fingerprint of a name.
std::uint64_t NameHash(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The path of the file `path` names, with every link, "." and ".." resolved, as realpath gives
// it. The file is opened as a place only (O_PATH: no read, no effect, no wait on a FIFO) and the
// system says what it opened: three system calls, where realpath makes one for each component.
// Where that cannot answer (no /proc, a path too long for it, the file gone in between),
// realpath does. Empty, with errno set, when the path does not resolve.
std::optional<std::string> ResolvedPath(const std::string& path) {
    if (const int fd = open(path.c_str(), O_PATH | O_CLOEXEC); fd >= 0) {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char resolved[PATH_MAX];
        const ssize_t length = readlink(link, resolved, sizeof resolved);
        close(fd);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof resolved &&
            resolved[0] == '/') {
            const std::string_view found(resolved, static_cast<std::size_t>(length));
            if (!found.ends_with(" (deleted)")) return std::string(found);
        }
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string found = resolved;
    std::free(resolved);
    return found;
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
    Prepared.reset();  // it uses the descriptors below
    CloseIfOpen(Fd);
    CloseIfOpen(FolderFd);
}

void LockedFile::Open(std::chrono::milliseconds lockWait) {
    IgnoreFileSizeSignal();
    const std::string& path = PathBytes;
    // A NUL ends the path for the system: it would name another file.
    if (path.find('\0') != std::string::npos) FailFile(path, "no such file");
    std::string target;
    if (std::optional<std::string> resolved = ResolvedPath(path)) {
        target = std::move(*resolved);
    } else if (errno == ENAMETOOLONG && path.find('/') != std::string::npos && path.back() != '/') {
        // Longer than the system resolves: taken as it stands (its folder is opened in steps
        // below); a last component that is a link is then refused when it is opened.
        target = path;
    } else {
        FailFileWith(path, "cannot resolve", errno);
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);
    Name = target.substr(slash + 1);
    Folder = folder;
    Target = target;
    TempName = TemporaryNameFor(Name);

    FolderFd = OpenPathAt(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (FolderFd < 0) FailFileWith(path, "cannot open its folder", errno);
    LockWait = lockWait;

    // Read-only until a read has shown that the bytes will change: a file left alone is never
    // opened for writing (no copy-up on an overlay file system, no write event for watchers).
    Fd = Seam().OpenAt(FolderFd, Name.c_str(),
                       O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    if (Fd < 0) FailFileWith(path, "cannot open", errno);
    if (Seam().Fstat(Fd, &Stat) != 0) FailFileWith(path, "cannot examine", errno);
    if (!S_ISREG(Stat.st_mode)) FailFile(path, "not a regular file");
}

void LockedFile::LockForWriting() {
    if (Writable) return;
    const std::string& path = PathBytes;
    CheckFolderAllowsReplacing();
    // The read-only descriptor has served its read; from here the file is held read-write.
    CloseIfOpen(Fd);
    WasRead = false;

    const auto deadline = std::chrono::steady_clock::now() + LockWait;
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
    Writable = true;

    // Left by a write-back that was killed before its rename. Nobody else writes this file
    // back now (this one holds its lock), so that name is nobody's work in progress.
    Seam().UnlinkAt(FolderFd, TempName.c_str(), 0);
}

// A folder whose entries cannot be removed or renamed (append-only or immutable) would keep a
// temporary file for ever, and the rename would fail anyway: such a folder is found before
// anything is created in it. A file system without inode flags has no such folders.
void LockedFile::CheckFolderAllowsReplacing() const {
    int flags = 0;
    if (Seam().GetInodeFlags(FolderFd, &flags) != 0) return;
    if ((flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
        FailFile(PathBytes,
                 "not replaced: its folder is append-only or immutable, so no entry "
                 "of it can be renamed or removed");
}

bool LockedFile::Holds(std::string_view bytes) {
    if (!Writable) FailFile(PathBytes, "not locked for writing");
    if (Stat.st_size < 0 || static_cast<std::uint64_t>(Stat.st_size) != bytes.size()) return false;
    // Compared a chunk at a time, so that holding the file twice costs no second copy.
    std::string chunk(std::min(bytes.size() + 1, ReadChunk), '\0');
    std::size_t used = 0;
    for (;;) {
        ssize_t got = Seam().Read(Fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            FailFileWith(PathBytes, "cannot read", errno);
        }
        if (got == 0) break;
        const std::size_t count = static_cast<std::size_t>(got);
        if (used + count > bytes.size() ||
            std::memcmp(chunk.data(), bytes.data() + used, count) != 0)
            return false;
        used += count;
    }
    if (used != bytes.size()) return false;
    ReadBytes = bytes;
    WasRead = true;
    return true;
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

bool LockedFile::WriteBack(std::string_view data, UndoJournal* undo) {
    if (WasRead && data == ReadBytes) return false;
    if (!Writable) {
        // Read read-only: held for writing now, and written only if it still holds what was
        // read.
        const bool wasRead = WasRead;
        const std::string_view read = ReadBytes;
        LockForWriting();
        if (wasRead && !Holds(read)) FailFile(PathBytes, "changed while it was being replaced");
    }
    FileWrite write(PathBytes, FolderFd, Name, TempName, Fd, Stat);
    if (undo != nullptr) write.KeepUndo(*undo, Target, ReadBytes);
    if (Syncs != nullptr) write.SyncFolderLater(*Syncs, Folder);
    write.Replace(data);
    return true;
}

LockedFile::Ahead LockedFile::PrepareWriteBack(std::string_view data, UndoJournal* undo) {
    if (!Writable || !WasRead) FailFile(PathBytes, "not locked for writing");
    if (data == ReadBytes) return Ahead::Unchanged;
    auto write = std::make_unique<FileWrite>(PathBytes, FolderFd, Name, TempName, Fd, Stat);
    if (undo != nullptr) write->KeepUndo(*undo, Target, ReadBytes);
    if (Syncs != nullptr) write->SyncFolderLater(*Syncs, Folder);
    if (!write->Prepare(data)) return Ahead::Later;
    Prepared = std::move(write);
    return Ahead::Prepared;
}

bool LockedFile::CommitWriteBack() {
    if (!Prepared) FailFile(PathBytes, "no write-back prepared");
    std::unique_ptr<FileWrite> write = std::move(Prepared);
    return write->Commit();
}

void LockedFile::PutInPlace(int dirFd, const std::string& name) {
    if (!Writable) FailFile(PathBytes, "not locked for writing");
    struct stat now {};
    if (Seam().FstatAt(FolderFd, Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        FailFileWith(PathBytes, "cannot examine", errno);
    if (now.st_dev != Stat.st_dev || now.st_ino != Stat.st_ino || now.st_size != Stat.st_size ||
        now.st_mtim.tv_sec != Stat.st_mtim.tv_sec || now.st_mtim.tv_nsec != Stat.st_mtim.tv_nsec)
        FailFile(PathBytes, "changed while it was being replaced");
    if (Seam().RenameAt(dirFd, name.c_str(), FolderFd, Name.c_str()) != 0)
        FailFileWith(PathBytes, "cannot put the original back", errno);
    if (Seam().Fsync(FolderFd) != 0 && errno != EINVAL)
        FailFileWith(PathBytes, "put back, but its folder cannot be synced", errno);
}
