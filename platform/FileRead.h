// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Reading a whole file as bytes, the first step of loading a text file.

// The size limit of a read that has none: the file is read to its end.
constexpr std::int64_t NoSizeLimit = std::numeric_limits<std::int64_t>::max();

// Reads the whole regular file at `path` into `buffer` and returns the bytes read, a view into
// `buffer` valid until the buffer is next used. The file is opened through the file seam with
// O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, must be a regular file, holds a shared
// open-file-description lock while it is read, and is read to its end without trusting the size
// it reports (files under /proc report 0), but never past `sizeLimit` + 1 bytes: a file that
// holds more than `sizeLimit` bytes now (it reports more, or yields more than it reported) is
// refused as "larger than the size limit", and a negative limit refuses every file. The buffer's
// size is kept as a high-water mark, so a buffer reused for file after file is neither shrunk
// nor filled again. Throws EFileError, naming the path, when the file cannot be opened,
// examined, locked (a writer holds it) or read, is no regular file, or is refused by the limit.
std::string_view ReadFileBytes(std::u16string_view path, std::string& buffer,
                               std::int64_t sizeLimit = NoSizeLimit);

// Opens file after file, keeping the folder of the last one open: a file in the same folder is
// opened relative to it, so the system does not walk the whole path again for every file of a
// folder (a file list in walk order has its files grouped by folder). Used by one thread.
class FolderCache {
public:
    FolderCache() = default;
    ~FolderCache();
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;

    // Opens `path` with `flags` through the file seam, relative to its folder when that folder
    // can be held open, by the whole path otherwise; returns the descriptor or -1 with errno.
    // Paths of any length (OpenPathAt): a folder of PATH_MAX bytes or more below the held one
    // is reached from it, so a file list in walk order opens a deep chain one level at a time.
    int Open(const std::string& path, int flags);

private:
    std::string Folder;  // the held folder, with its trailing "/"; empty when none is held
    int FolderFd = -1;
};

// ReadFileBytes opening the file through `folders`.
std::string_view ReadFileBytes(std::u16string_view path, std::string& buffer, FolderCache& folders,
                               std::int64_t sizeLimit = NoSizeLimit);
// The same for a path already turned into the bytes the system takes (PathToBytes).
std::string_view ReadFileBytesAt(const std::string& pathBytes, std::string& buffer,
                                 FolderCache& folders, std::int64_t sizeLimit = NoSizeLimit);

// Takes an open-file-description lock on the whole file `fd`: F_RDLCK for reading, F_WRLCK for
// a write-back. Returns 0, or the errno of the refusal. A file system that cannot hold such
// locks is no reason to refuse the file (the locks are advisory): that counts as 0.
int LockWholeFile(int fd, short type);

// Throws EFileError "PATH: REASON".
[[noreturn]] void FailFile(const std::string& path, const std::string& reason);
// Throws EFileError "PATH: WHAT: <the system's message for `error`>".
[[noreturn]] void FailFileWith(const std::string& path, const char* what, int error);
