// SPDX-License-Identifier: MIT
#include "FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "Exception.h"
#include "FileRead.h"
#include "FileSeam.h"
#include "FolderSyncs.h"
#include "UndoJournal.h"
#include "WriteBackInHand.h"

namespace {

bool XattrsUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The system's message for `error`.
std::string ErrorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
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
    // Not allowed to give the new file the original's owner or group (a group member who may
    // write a file another user owns): replacing it would hand the file over to this user.
    if (errno == EPERM) FailFile(path, "not replaced: cannot keep its owner and group");
    FailFileWith(path, "cannot set owner", errno);
}

// The attribute that gives a program file capabilities: a privilege, put back only once the
// new file has the original's name.
constexpr const char* CapabilityAttribute = "security.capability";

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

}  // namespace

FileWrite::FileWrite(const std::string& path, int folderFd, const std::string& name,
                     const std::string& tempName, int fd, const struct stat& original)
    : PathBytes(path),
      FolderFd(folderFd),
      Name(name),
      TempName(tempName),
      Fd(fd),
      Stat(original),
      ExpectedChange(original.st_ctim) {}

FileWrite::~FileWrite() {
    if (Kept) Undo->Abandon(KeptIndex);
    CloseIfOpen(TempFd);
}

void FileWrite::KeepUndo(UndoJournal& journal, const std::string& target,
                         std::string_view originalBytes) {
    Undo = &journal;
    Target = &target;
    OriginalBytes = originalBytes;
}

void FileWrite::SyncFolderLater(FolderSyncs& syncs, const std::string& folder) {
    Syncs = &syncs;
    Folder = &folder;
}

void FileWrite::Replace(std::string_view data) {
    // TERM, INT, HUP wait for it.
    auto inHand = std::make_unique<WriteBackInHand>(FolderFd, TempName);
    try {
        if (!OpenUnnamed()) OpenNamed();
        FillTemporary(data);
        if (!TempNamed && !NameTemporary()) {
            CloseIfOpen(TempFd);
            OpenNamed();
            FillTemporary(data);
        }
        KeepOriginal(data);
    } catch (...) {
        FailBeforeRename();
    }
    RenameInPlace(std::move(inHand));
}

bool FileWrite::Prepare(std::string_view data) {
    try {
        if (!OpenUnnamed()) return false;
        FillTemporary(data);
        KeepOriginal(data);
    } catch (...) {
        FailBeforeRename();
    }
    return true;
}

bool FileWrite::Commit() {
    // Changed since it was prepared: nothing was named, so the file is simply done anew.
    if (!Unchanged()) {
        Drop();
        return false;
    }
    auto inHand = std::make_unique<WriteBackInHand>(FolderFd, TempName);
    try {
        if (!NameTemporary()) {
            Drop();
            return false;
        }
    } catch (...) {
        FailBeforeRename();
    }
    RenameInPlace(std::move(inHand));
    return true;
}

void FileWrite::Drop() {
    if (Kept) Undo->Abandon(KeptIndex);
    Kept = false;
    CloseIfOpen(TempFd);
}

// The original is kept for an undo before the check, which stays the last step before the
// rename: a program that renames its own file over the name meanwhile is found then, and its
// file is neither replaced nor kept as the original.
void FileWrite::KeepOriginal(std::string_view data) {
    if (Undo == nullptr) return;
    const UndoJournal::Kept kept =
        Undo->Keep(FolderFd, Name, *Target, Stat, OriginalBytes, TempFd, data);
    ExpectedChange = kept.Change;
    KeptIndex = kept.Index;
    Kept = true;
}

void FileWrite::RenameInPlace(std::unique_ptr<WriteBackInHand> inHand) {
    const mode_t mode = Stat.st_mode & 07777;
    const bool setId = (mode & (S_ISUID | S_ISGID)) != 0;
    {
        // A file with set-user-ID or set-group-ID bits or capabilities: a second signal, which
        // ends the process at once, waits until the new file has them back, so that it never
        // cuts them off.
        std::optional<WriteBackInHand::Naming> whole;
        if (setId || HasCapability) whole.emplace();
        try {
            CheckUnchanged();
            if (Seam().RenameAt(FolderFd, TempName.c_str(), FolderFd, Name.c_str()) != 0)
                FailFileWith(PathBytes, "cannot replace", errno);
        } catch (...) {
            whole.reset();
            FailBeforeRename();
        }
        TempNamed = false;
        // The file now has the original's name, so it may have the set-user-ID and
        // set-group-ID bits and its capabilities. A kill just before this leaves the new text
        // without them, never a stray copy with them.
        if (setId && Seam().Fchmod(TempFd, mode) != 0)
            FailFileWith(PathBytes, "replaced, but cannot set its permissions", errno);
        if (HasCapability && Seam().SetXattr(TempFd, CapabilityAttribute, Capability.data(),
                                             Capability.size(), 0) != 0)
            FailFileWith(PathBytes, "replaced, but cannot set its capabilities", errno);
    }
    inHand->Renamed();
    if (Kept) Undo->Renamed(KeptIndex, FolderFd, Name);
    Kept = false;
    AfterRename(std::move(inHand), setId || HasCapability);
}

// Called from within a catch block: the exception in hand is thrown on.
void FileWrite::FailBeforeRename() {
    if (Kept) Undo->Abandon(KeptIndex);
    Kept = false;
    const std::string removal = RemoveTemporary();
    CloseIfOpen(TempFd);
    try {
        throw;
    } catch (const EFileError& error) {
        if (removal.empty()) throw;
        throw EFileError(std::string(error.what()) + "; its temporary file " + TempName +
                         " cannot be removed: " + removal);
    }
}

void FileWrite::AfterRename(std::unique_ptr<WriteBackInHand> inHand, bool privileged) {
    const std::string& path = PathBytes;
    if (privileged && Seam().Fsync(TempFd) != 0)
        FailFileWith(path, "replaced, but cannot sync", errno);
    CloseIfOpen(TempFd);
    // The rename is durable only once the folder is: synced here, or handed over with the
    // write-back still in hand.
    if (Syncs != nullptr) {
        Syncs->Add(*Folder, FolderFd, path, std::move(inHand));
        return;
    }
    // A folder that cannot be synced at all (EINVAL) is no failure.
    if (Seam().Fsync(FolderFd) != 0 && errno != EINVAL)
        FailFileWith(path, "replaced, but its folder cannot be synced", errno);
}

bool FileWrite::OpenUnnamed() {
    // Unnamed, so that a kill before it is named leaves nothing at all.
    TempFd = Seam().OpenAt(FolderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (TempFd >= 0) return true;
    const int error = errno;
    // Not offered by this file system or kernel (an old kernel takes the flag for O_DIRECTORY
    // and says EISDIR; a system-call filter may say ENOSYS).
    if (error != EOPNOTSUPP && error != ENOTSUP && error != EISDIR && error != EINVAL &&
        error != ENOSYS)
        FailFileWith(PathBytes, "cannot create temporary file", error);
    return false;
}

void FileWrite::OpenNamed() {
    for (int attempt = 0; TempFd < 0; ++attempt) {
        const WriteBackInHand::Naming naming;  // a second signal waits for the name
        TempFd = Seam().OpenAt(FolderFd, TempName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (TempFd >= 0) break;
        const int error = errno;
        if (error != EEXIST || attempt >= 2)
            FailFileWith(PathBytes, "cannot create temporary file", error);
        // A leftover that Open could not remove then: this write-back holds the lock, so the
        // name is nobody's work in progress.
        if (Seam().UnlinkAt(FolderFd, TempName.c_str(), 0) != 0)
            FailFileWith(PathBytes, "cannot remove an old temporary file", errno);
    }
    TempNamed = true;
}

void FileWrite::FillTemporary(std::string_view data) {
    const std::string& path = PathBytes;
    WriteAll(TempFd, data, path);
    CopyOwner(TempFd, Stat, path);
    CopyExtendedAttributes();
    // After the owner, since a change of owner clears the set-user-ID and set-group-ID bits;
    // those two wait for the rename.
    if (Seam().Fchmod(TempFd, Stat.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0)
        FailFileWith(path, "cannot set permissions", errno);
    if (Seam().Fsync(TempFd) != 0) FailFileWith(path, "cannot sync", errno);
}

bool FileWrite::NameTemporary() {
    const std::string self = "/proc/self/fd/" + std::to_string(TempFd);
    for (int attempt = 0;; ++attempt) {
        const WriteBackInHand::Naming naming;  // a second signal waits for the name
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
void FileWrite::CopyExtendedAttributes() {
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
        if (name == CapabilityAttribute) {
            Capability = value;
            HasCapability = true;
            continue;
        }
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

bool FileWrite::Unchanged() {
    struct stat now {};
    if (Seam().FstatAt(FolderFd, Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        FailFileWith(PathBytes, "cannot examine", errno);
    return now.st_dev == Stat.st_dev && now.st_ino == Stat.st_ino && now.st_size == Stat.st_size &&
           SameTimes(now.st_mtim, Stat.st_mtim) && SameTimes(now.st_ctim, ExpectedChange);
}

void FileWrite::CheckUnchanged() {
    if (!Unchanged()) FailFile(PathBytes, "changed while it was being replaced");
}

std::string FileWrite::RemoveTemporary() {
    if (!TempNamed) return {};
    TempNamed = false;
    if (Seam().UnlinkAt(FolderFd, TempName.c_str(), 0) == 0 || errno == ENOENT) return {};
    return ErrorText(errno);
}
