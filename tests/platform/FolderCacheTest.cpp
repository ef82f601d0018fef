// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "FileRead.h"
#include "FileSeam.h"
#include "KernelFileSystem.h"
#include "TempFolder.h"

namespace {

// What reading `path` gives: its bytes, or the message of the failure.
std::string Outcome(const std::string& path, FolderCache* folders) {
    std::string buffer;
    try {
        const std::u16string wide = PathFromBytes(path);
        return "read " + std::string(folders ? ReadFileBytes(wide, buffer, *folders)
                                             : ReadFileBytes(wide, buffer));
    } catch (const EFileError& e) {
        return std::string("failed ") + e.what();
    }
}

// Files read one after another through one cache, moving between folders and coming back,
// with failures among them, give what reading each by its whole path gives.
TEST(FolderCacheTest, ReadsWhatTheWholePathReads) {
    TempFolder folder;
    folder.Write("a/x", "ax");
    folder.Write("a/y", "ay");
    folder.Write("b/z", "bz");
    folder.Write("a/sub/w", "asw");
    folder.MakeFolder("a/folder");
    const std::vector<std::string> paths = {
        folder / "a/x",     folder / "a/y",      folder / "a/missing", folder / "a/folder",
        folder / "b/z",     folder / "a/x",      folder / "nowhere/x", folder / "a/x/below",
        folder / "a/sub/w", folder / "a/../b/z", folder / "a/y",
    };
    FolderCache folders;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Outcome(path, &folders), Outcome(path, nullptr));
    }
    EXPECT_EQ(Outcome(folder / "a/y", &folders), "read ay");
    EXPECT_EQ(Outcome(folder / "b/z", &folders), "read bz");
}

// A file name with no folder is opened as it stands, relative to the working folder.
TEST(FolderCacheTest, ANameWithoutAFolderIsReadFromTheWorkingFolder) {
    TempFolder folder;
    folder.Write("plain", "p");
    const std::string saved = std::filesystem::current_path().string();
    std::filesystem::current_path(folder.Path());
    FolderCache folders;
    const std::string outcome = Outcome("plain", &folders);
    std::filesystem::current_path(saved);
    EXPECT_EQ(outcome, "read p");
}

int RefusingFolderOpen(const char* path, int flags, mode_t mode) {
    if ((flags & O_PATH) != 0) {
        errno = EACCES;
        return -1;
    }
    return open(path, flags, mode);
}

// A folder that cannot be held open still has its files read, by their whole paths.
TEST(FolderCacheTest, AFolderThatCannotBeHeldIsReadThroughWholePaths) {
    TempFolder folder;
    folder.Write("a/x", "ax");
    folder.Write("a/y", "ay");
    FileSeamGuard restore;
    Seam().Open = RefusingFolderOpen;
    FolderCache folders;
    EXPECT_EQ(Outcome(folder / "a/x", &folders), "read ax");
    EXPECT_EQ(Outcome(folder / "a/y", &folders), "read ay");
    EXPECT_EQ(Outcome(folder / "a/none", &folders), Outcome(folder / "a/none", nullptr));
}

// What reading `path` only where it is at hand gives: its bytes, or "left" for the thread
// that may wait.
std::string AtHandOutcome(const std::string& path, AtHandFolders& folders,
                          std::int64_t sizeLimit = NoSizeLimit) {
    std::string buffer;
    std::size_t size = 0;
    if (!ReadFileBytesIfAtHand(path, buffer, folders, sizeLimit, size)) return "left";
    return "read " + buffer.substr(0, size);
}

// A file at hand is read as the plain read reads it; every file the plain read refuses, or
// that would need a wait or another mount, is left to the thread that may wait, never read in
// part.
TEST(FolderCacheTest, AFileAtHandIsReadAndEveryOtherIsLeft) {
    TempFolder folder;
    folder.Write("a/x", "ax");
    folder.Write("a/empty", "");
    folder.Write("a/big", std::string(100, 'b'));
    folder.Write("a/locked", "held by a writer");
    folder.MakeFolder("a/folder");
    // A link to a file of another mount, where /dev/shm is one.
    TempFolder other("/dev/shm");
    const std::string away = other.Write("away", "away");
    struct stat here {
    }, there{};
    ASSERT_EQ(stat(folder.Path().c_str(), &here), 0);
    ASSERT_EQ(stat(away.c_str(), &there), 0);
    std::filesystem::create_symlink(away, folder / "a/elsewhere");
    std::filesystem::create_symlink("x", folder / "a/near");
    // Following a link whose access time is due for an update (as a new link's is) needs more
    // than the lookup cache, and leaves the file to the worker; these links' times say it is not
    // due.
    const struct timespec times[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const char* link : {"a/elsewhere", "a/near"})
        ASSERT_EQ(utimensat(AT_FDCWD, (folder / link).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    const int writer = open((folder / "a/locked").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(LockWholeFile(writer, F_WRLCK), 0);
    struct Case {
        std::string Path;
        std::string Outcome;
    };
    const std::vector<Case> cases = {
        {folder / "a/x", "read ax"},
        {folder / "a/empty", "read "},
        {folder / "a/near", "read ax"},  // a link within the same mount
        {folder / "a/big", "left"},      // larger than the limit of 10
        {folder / "a/missing", "left"},
        {folder / "a/folder", "left"},
        {folder / "a/elsewhere", here.st_dev != there.st_dev ? "left" : "read away"},
        {folder / "a/locked", "left"},
        {folder / "nowhere/x", "left"},
        {folder / "a/x", "read ax"},  // the folder held is used again
        {"no-folder", "left"},
    };
    AtHandFolders folders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(AtHandOutcome(c.Path, folders, 10), c.Outcome);
    }
    close(writer);
}

// A file whose bytes are not in the page cache would need the disk: it is left. Shown where the
// temporary folder lies on a disk (from tmpfs the cache cannot be dropped).
TEST(FolderCacheTest, AFileNotInThePageCacheIsLeft) {
    TempFolder folder;
    const std::string path = folder.Write("cold", std::string(1 << 20, 'c'));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    // Whether the first page is still cached, asked through mincore: a read that may not wait
    // would itself start reading the file in, and the read under test would then find it.
    void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    unsigned char resident = 0;
    ASSERT_EQ(mincore(mapped, 4096, &resident), 0);
    munmap(mapped, 4096);
    const bool stillCached = (resident & 1) != 0;
    close(fd);
    if (stillCached) GTEST_SKIP() << "the page cache of " << path << " cannot be dropped";
    AtHandFolders folders;
    EXPECT_EQ(AtHandOutcome(path, folders), "left");
}

// The kinds of file system a window's thread may read from without waiting.
TEST(FolderCacheTest, LocalStorageIsToldFromKernelFileSystems) {
    struct stat root {
    }, proc{};
    ASSERT_EQ(stat("/", &root), 0);
    EXPECT_TRUE(OnLocalStorage(root.st_dev));
    if (stat("/proc/self", &proc) == 0) {
        EXPECT_FALSE(OnLocalStorage(proc.st_dev));
    }
    EXPECT_FALSE(OnLocalStorage(makedev(4095, 1048575)));  // no such mount
}

}  // namespace
