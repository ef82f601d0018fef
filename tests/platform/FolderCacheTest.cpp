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

}  // namespace
