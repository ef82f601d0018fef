// SPDX-License-Identifier: MIT
#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "CodePage.h"
#include "FileRead.h"
#include "FileSeam.h"
#include "PathOpen.h"

namespace {

// What an open listing holds: the folder being read and the caller's attribute mask.
struct Listing {
    DIR* Dir = nullptr;
    int Mask = 0;
};

// A path as the system takes it, or false for one that holds a NUL: the system would see only
// the part before it, which names something else.
bool SystemPath(std::u16string_view path, std::string& bytes) {
    bytes = PathToBytes(path);
    return bytes.find('\0') == std::string::npos;
}

// Fills `rec` from the entry `name` of the listing. False when the entry is to be left out:
// not a folder and not a regular file once links are followed (FIFO, socket, device, broken
// link), gone or unreadable meanwhile, or excluded by the mask.
bool Describe(const Listing& listing, const char* name, TSearchRec& rec) {
    struct stat st {};
    if (Seam().FstatAt(dirfd(listing.Dir), name, &st, 0) != 0) {
        const int error = errno;
        // Gone meanwhile, or a broken link (missing target, a loop): neither file nor folder.
        if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG)
            return false;
        // "." and ".." of a folder that may be read but not searched: the folder's own
        // entries say it.
        if ((listing.Mask & faUnexamined) == 0 || std::strcmp(name, ".") == 0 ||
            std::strcmp(name, "..") == 0)
            return false;
        rec.Name.clear();
        CodePage::Utf8().AppendWide(name, rec.Name);
        rec.Attr = faUnexamined;
        rec.Size = 0;
        rec.Device = 0;
        rec.Inode = 0;
        rec.Error = error;
        return true;
    }
    int attr = 0;
    std::int64_t size = 0;
    if (S_ISDIR(st.st_mode)) {
        attr |= faDirectory;
    } else if (S_ISREG(st.st_mode)) {
        size = static_cast<std::int64_t>(st.st_size);
    } else {
        return false;
    }
    if (name[0] == '.') attr |= faHidden;
    // Read-only: nobody has a write bit (what a desktop shows as a locked file).
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= faReadOnly;
    // An entry is left out only for a hidden, system or folder bit that the mask lacks.
    if ((attr & (faHidden | faSysFile | faDirectory) & ~listing.Mask) != 0) return false;

    rec.Name.clear();
    CodePage::Utf8().AppendWide(name, rec.Name);
    rec.Attr = attr;
    rec.Size = size;
    rec.Device = st.st_dev;
    rec.Inode = st.st_ino;
    rec.Error = 0;
    return true;
}

// Examines `bytes` as fstatat(AT_FDCWD, bytes, st, flags) would, whatever its length.
int StatPath(const std::string& bytes, struct stat* st, int flags) {
    if (bytes.size() < PATH_MAX) return Seam().FstatAt(AT_FDCWD, bytes.c_str(), st, flags);
    const int fd = OpenPathAt(
        AT_FDCWD, bytes, O_PATH | O_CLOEXEC | ((flags & AT_SYMLINK_NOFOLLOW) ? O_NOFOLLOW : 0));
    if (fd < 0) return -1;
    const int result = Seam().Fstat(fd, st);
    const int error = errno;
    Seam().Close(fd);
    errno = error;
    return result;
}

constexpr int ListFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

}  // namespace

int FindFirst(const std::u16string& pattern, int attr, TSearchRec& rec, FolderCache* folders) {
    rec.Handle = nullptr;
    std::u16string_view folder = pattern;
    if (folder.ends_with(u"*.*"))
        folder.remove_suffix(3);
    else if (folder.ends_with(u"*"))
        folder.remove_suffix(1);
    std::string path;
    if (!SystemPath(folder, path)) return ENOENT;
    if (path.empty()) path.push_back('.');  // "*.*" alone lists the current folder

    int fd;
    if (folders != nullptr && path.size() >= PATH_MAX) {
        if (path.back() != '/') path.push_back('/');
        path.push_back('.');
        fd = folders->Open(path, ListFlags);
    } else {
        fd = OpenPathAt(AT_FDCWD, path, ListFlags);
    }
    if (fd < 0) return errno != 0 ? errno : EIO;
    DIR* dir = Seam().FdOpenDir(fd);
    if (dir == nullptr) {
        int error = errno;
        Seam().Close(fd);
        return error != 0 ? error : EIO;
    }
    rec.Handle = new Listing{dir, attr};
    int result = FindNext(rec);
    if (result != 0) FindClose(rec);
    return result;
}

int FindNext(TSearchRec& rec) {
    auto* listing = static_cast<Listing*>(rec.Handle);
    if (listing == nullptr) return EBADF;
    for (;;) {
        errno = 0;
        struct dirent* entry = Seam().ReadDir(listing->Dir);
        if (entry == nullptr) return errno != 0 ? errno : EndOfListing;
        if (Describe(*listing, entry->d_name, rec)) return 0;
    }
}

void FindClose(TSearchRec& rec) {
    auto* listing = static_cast<Listing*>(rec.Handle);
    if (listing == nullptr) return;
    Seam().CloseDir(listing->Dir);
    delete listing;
    rec.Handle = nullptr;
}

bool FolderIdentity(const std::u16string& path, dev_t& device, ino_t& inode) {
    std::string bytes;
    struct stat st {};
    if (!SystemPath(path, bytes) || StatPath(bytes, &st, 0) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

bool DirectoryExists(const std::u16string& path) {
    std::string bytes;
    if (!SystemPath(path, bytes)) return false;
    struct stat st {};
    if (StatPath(bytes, &st, 0) != 0) {
        int error = errno;
        // Missing for reasons of the path itself; anything else (access refused on the way)
        // means there is something there that this process may not examine.
        return !(error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP);
    }
    if (!S_ISDIR(st.st_mode)) return false;
    struct stat link {};
    if (StatPath(bytes, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) return true;
    // A link to a folder counts only when the folder can be opened through it.
    int fd = OpenPathAt(AT_FDCWD, bytes, ListFlags);
    if (fd < 0) return false;
    Seam().Close(fd);
    return true;
}

std::u16string IncludeTrailingPathDelimiter(const std::u16string& path) {
    if (!path.empty() && path.back() == u'/') return path;
    return path + u'/';
}

std::u16string ExtractFileName(const std::u16string& path) {
    std::size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}
