// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CodePage.h"
#include "CollectFiles.h"
#include "FileSeam.h"
#include "TStringList.h"
#include "TempFolder.h"
#include "WalkError.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

struct Collected {
    Names Files;
    Names Dirs;
};

Names Bytes(const TStringList& list) {
    Names names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(PathToBytes(list[i]));
    return names;
}

Collected Collect(const std::string& folder, int32_t limit = 524288, bool subfolders = true,
                  const CodePage& codePage = CodePage::Utf8(), Names* errors = nullptr) {
    TStringList files, dirs;
    std::vector<WalkError> walkErrors;
    CollectFiles(files, dirs, limit, subfolders, folder, codePage, nullptr, &walkErrors);
    if (errors != nullptr)
        for (const WalkError& error : walkErrors)
            errors->push_back(PathToBytes(error.Path) + ": " + error.Reason);
    return {Bytes(files), Bytes(dirs)};
}

std::set<std::string> AsSet(const Names& names) { return {names.begin(), names.end()}; }

// Folder listings come in the order the system reads them; a test that lists several entries
// of one folder compares them as a set.
std::set<std::string> Slice(const Names& names, std::size_t from, std::size_t to) {
    return {names.begin() + static_cast<long>(from), names.begin() + static_cast<long>(to)};
}

// R: r1, r2, A/a1, A/A1/x, B/b1.
void MakeLevels(const TempFolder& folder) {
    folder.Write("r1", "1");
    folder.Write("r2", "2");
    folder.Write("A/a1", "a");
    folder.Write("A/A1/x", "x");
    folder.Write("B/b1", "b");
}

TEST(CollectFilesTest, WalksBreadthFirstLevelByLevel) {
    TempFolder folder;
    MakeLevels(folder);
    const std::string r = folder.Path() + "/";
    for (const std::string& given : {folder.Path(), r}) {
        SCOPED_TRACE(given);
        const Collected c = Collect(given);
        ASSERT_EQ(c.Files.size(), 5u);
        ASSERT_EQ(c.Dirs.size(), 3u);
        // The folder's own files first, then its subfolders' in DirList order, then the next
        // level.
        EXPECT_EQ(Slice(c.Files, 0, 2), (std::set<std::string>{r + "r1", r + "r2"}));
        EXPECT_EQ(Slice(c.Dirs, 0, 2), (std::set<std::string>{r + "A/", r + "B/"}));
        EXPECT_EQ(c.Dirs[2], r + "A/A1/");
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(c.Files[2 + i], c.Dirs[i] + (c.Dirs[i] == r + "A/" ? "a1" : "b1"));
        EXPECT_EQ(c.Files[4], r + "A/A1/x");
    }
}

TEST(CollectFilesTest, WithoutSubfoldersListsOnlyTheFolderButRecordsItsSubfolders) {
    TempFolder folder;
    MakeLevels(folder);
    const std::string r = folder.Path() + "/";
    const Collected c = Collect(folder.Path(), 524288, false);
    EXPECT_EQ(AsSet(c.Files), (std::set<std::string>{r + "r1", r + "r2"}));
    EXPECT_EQ(c.Files.size(), 2u);
    EXPECT_EQ(AsSet(c.Dirs), (std::set<std::string>{r + "A/", r + "B/"}));
    EXPECT_EQ(c.Dirs.size(), 2u);
}

TEST(CollectFilesTest, KeepsFilesWithinTheSizeLimitComparedAsSigned64BitNumbers) {
    TempFolder folder;
    const std::string r = folder.Path() + "/";
    folder.Write("empty", "");
    fs::resize_file(folder.Write("exact", ""), 524288);
    fs::resize_file(folder.Write("over", ""), 524289);
    fs::resize_file(folder.Write("sub/exact", ""), 524288);
    fs::resize_file(folder.Write("sub/over", ""), 524289);
    struct Case {
        int32_t Limit;
        std::set<std::string> Files;
    };
    const std::vector<Case> cases = {
        {524288, {r + "empty", r + "exact", r + "sub/exact"}},
        {524287, {r + "empty"}},
        {0, {r + "empty"}},
        {-1, {}},
        {INT32_MIN, {}},
        {INT32_MAX, {r + "empty", r + "exact", r + "over", r + "sub/exact", r + "sub/over"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Limit);
        const Collected collected = Collect(folder.Path(), c.Limit);
        EXPECT_EQ(AsSet(collected.Files), c.Files);
        // Folders are walked whatever the limit.
        EXPECT_EQ(collected.Dirs, Names{r + "sub/"});
    }
}

// Hidden and read-only entries count like any other; a link counts as what it leads to; what
// is neither a file nor a folder (a FIFO, a broken link) is not collected.
TEST(CollectFilesTest, CollectsHiddenReadOnlyAndLinkedFilesButNoFifo) {
    TempFolder folder;
    const std::string r = folder.Path() + "/";
    folder.Write(".hidden", "h");
    folder.Write(".dir/inner", "i");
    const std::string readOnly = folder.Write("ro", "r");
    fs::permissions(readOnly, fs::perms::owner_read);
    folder.Write("target", "t");
    fs::create_symlink(r + "target", r + "link");
    fs::create_symlink(r + "nowhere", r + "broken");
    ASSERT_EQ(mkfifo((r + "fifo").c_str(), 0600), 0);
    const Collected c = Collect(folder.Path());
    EXPECT_EQ(AsSet(c.Files), (std::set<std::string>{r + ".hidden", r + "ro", r + "target",
                                                     r + "link", r + ".dir/inner"}));
    EXPECT_EQ(c.Files.size(), 5u);
    EXPECT_EQ(c.Files.back(), r + ".dir/inner");
    EXPECT_EQ(c.Dirs, Names{r + ".dir/"});
}

// Path of the one folder that the seam below refuses to open.
std::string RefusedFolder;

int RefusingOpen(const char* path, int flags, mode_t mode) {
    if (RefusedFolder == path) {
        errno = EACCES;
        return -1;
    }
    return open(path, flags, mode);
}

TEST(CollectFilesTest, AFolderThatCannotBeListedIsLeftOutWithEverythingBelowIt) {
    TempFolder folder;
    const std::string r = folder.Path() + "/";
    folder.Write("r1", "1");
    folder.Write("A/a1", "a");
    folder.Write("A/A1/x", "x");
    folder.Write("B/b1", "b");
    folder.Write("B/B1/y", "y");
    FileSeamGuard restore;
    RefusedFolder = r + "A/";
    Seam().Open = RefusingOpen;
    Names errors;
    const Collected c = Collect(folder.Path(), 524288, true, CodePage::Utf8(), &errors);
    EXPECT_EQ(c.Files, (Names{r + "r1", r + "B/b1", r + "B/B1/y"}));
    EXPECT_EQ(AsSet(c.Dirs), (std::set<std::string>{r + "A/", r + "B/", r + "B/B1/"}));
    EXPECT_EQ(c.Dirs.size(), 3u);
    EXPECT_EQ(errors, Names{r + "A: cannot list: Permission denied"});
}

// What the walk meets and cannot use is named, in walk order, with the system's reason: a
// folder it cannot open (the start too), a listing that fails part way (the entries before stay),
// an entry it cannot examine. An entry gone meanwhile (or a broken link) is no error.
std::string FailAt;  // the path, or the entry's name, that the seam below fails
int FailError = 0;

int FailingOpen(const char* path, int flags, mode_t mode) {
    if (FailAt == path) {
        errno = FailError;
        return -1;
    }
    return open(path, flags, mode);
}

// Fails the reading of a folder named FailAt after its first entry.
struct dirent* FailingReadDir(DIR* dir) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd(dir));
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) + "/" == FailAt &&
        telldir(dir) > 0) {
        errno = FailError;
        return nullptr;
    }
    return readdir(dir);
}

int FailingFstatAt(int dirFd, const char* path, struct stat* st, int flags) {
    if (FailAt == path) {
        errno = FailError;
        return -1;
    }
    return fstatat(dirFd, path, st, flags);
}

TEST(CollectFilesTest, WhatCannotBeListedOrExaminedIsNamedWithItsReason) {
    TempFolder folder;
    const std::string r = folder.Path() + "/";
    folder.Write("r1", "1");
    folder.Write("A/a1", "a");
    folder.Write("A/A1/x", "x");
    folder.Write("B/b1", "b");
    struct Case {
        const char* Name;
        std::string FailAt;
        int Error;
        void (*Install)();
        Names Files;  // compared as a set
        Names Errors;
    };
    const Case cases[] = {
        {"a folder that cannot be opened",
         r + "A/A1/",
         EACCES,
         [] { Seam().Open = FailingOpen; },
         {r + "r1", r + "A/a1", r + "B/b1"},
         {r + "A/A1: cannot list: Permission denied"}},
        {"the start",
         r,
         EACCES,
         [] { Seam().Open = FailingOpen; },
         {},
         {folder.Path() + ": cannot list: Permission denied"}},
        {"an entry that cannot be examined",
         "a1",
         EIO,
         [] { Seam().FstatAt = FailingFstatAt; },
         {r + "r1", r + "B/b1", r + "A/A1/x"},
         {r + "A/a1: cannot examine: Input/output error"}},
        {"an entry gone meanwhile",
         "a1",
         ENOENT,
         [] { Seam().FstatAt = FailingFstatAt; },
         {r + "r1", r + "B/b1", r + "A/A1/x"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FileSeamGuard restore;
        FailAt = c.FailAt;
        FailError = c.Error;
        c.Install();
        Names errors;
        const Collected got =
            Collect(c.FailAt == r ? r : folder.Path(), 524288, true, CodePage::Utf8(), &errors);
        EXPECT_EQ(AsSet(got.Files), AsSet(c.Files));
        EXPECT_EQ(errors, c.Errors);
    }
    // A listing that fails after its first entry: whatever came before stays (which entry the
    // system gives first varies), and the folder is named.
    FileSeamGuard restore;
    FailAt = r + "A/";
    FailError = EIO;
    Seam().ReadDir = FailingReadDir;
    Names errors;
    const Collected got = Collect(folder.Path(), 524288, true, CodePage::Utf8(), &errors);
    EXPECT_EQ(errors, Names{r + "A: cannot list: Input/output error"});
    EXPECT_LT(got.Files.size(), 5u);
    EXPECT_GE(got.Files.size(), 2u);
}

// Folders whose paths are longer than PATH_MAX are listed like any other, level by level: 24
// levels of 200-byte names, with a file and a second folder at every level.
TEST(CollectFilesTest, FoldersBeyondPathMaxAreListedLikeAnyOther) {
    TempFolder folder;
    const std::string name(200, 'd');
    int fd = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = folder.Path() + "/";
    Names wanted;
    for (int level = 0; level < 24; ++level) {
        const std::string file = "f" + std::to_string(level);
        close(openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        wanted.push_back(path + file);
        mkdirat(fd, "side", 0755);
        mkdirat(fd, name.c_str(), 0755);
        const int deeper = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = deeper;
        path += name + "/";
    }
    close(openat(fd, "last", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    close(fd);
    wanted.push_back(path + "last");
    ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX));
    Names errors;
    const Collected c = Collect(folder.Path(), 524288, true, CodePage::Utf8(), &errors);
    EXPECT_EQ(c.Files, wanted);
    EXPECT_EQ(c.Dirs.size(), 48u);
    EXPECT_EQ(errors, Names{});
}

TEST(CollectFilesTest, AFolderThatCannotBeListedYieldsNothing) {
    TempFolder folder;
    const std::string file = folder.Write("file", "f");
    for (const std::string& given : {folder / "missing", folder / "missing/deeper", file}) {
        SCOPED_TRACE(given);
        const Collected c = Collect(given);
        EXPECT_TRUE(c.Files.empty());
        EXPECT_TRUE(c.Dirs.empty());
    }
}

// Each folder is listed once, under the first path met breadth first, whatever leads to it
// again: a link up the tree, two folders linking to each other, two links to one place (a
// "diamond"), or a link met before the folder itself. Paths are relative to the start folder
// "R"; "O" lies beside it.
TEST(CollectFilesTest, EachFolderIsListedOnceUnderTheFirstPathMet) {
    struct Link {
        const char* At;  // relative to the fixture
        const char* To;  // as the link holds it
    };
    struct Case {
        const char* Name;
        Names Files;  // to write, relative to the fixture
        std::vector<Link> Links;
        std::set<std::string> Collected;  // relative to R
        std::set<std::string> Dirs;
    };
    const std::vector<Case> cases = {
        {"links back to the start and to an ancestor",
         {"R/A/f"},
         {{"R/A/up", ".."}, {"R/A/self", "."}, {"R/here", "."}},
         {"A/f"},
         {"A/"}},
        {"two folders linking to each other",
         {"R/A/a", "R/B/b"},
         {{"R/A/toB", "../B"}, {"R/B/toA", "../A"}},
         {"A/a", "B/b"},
         {"A/", "B/"}},
        {"a diamond: two links to one folder outside, at two levels",
         {"O/x", "O/deeper/y", "R/A/a"},
         {{"R/one", "../O"}, {"R/A/two", "../../O"}},
         {"A/a", "one/x", "one/deeper/y"},
         {"A/", "one/", "one/deeper/"}},
        {"a link met a level before the folder it leads to",
         {"R/deep/er/real/z"},
         {{"R/short", "deep/er/real"}},
         {"short/z"},
         {"deep/", "short/", "deep/er/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder folder;
        for (const std::string& file : c.Files) folder.Write(file, "x");
        for (const Link& link : c.Links) fs::create_directory_symlink(link.To, folder / link.At);
        const std::string r = folder / "R/";
        const Collected collected = Collect(folder / "R");
        std::set<std::string> files, dirs;
        for (const std::string& path : c.Collected) files.insert(r + path);
        for (const std::string& path : c.Dirs) dirs.insert(r + path);
        EXPECT_EQ(AsSet(collected.Files), files);
        EXPECT_EQ(collected.Files.size(), files.size());
        EXPECT_EQ(AsSet(collected.Dirs), dirs);
        EXPECT_EQ(collected.Dirs.size(), dirs.size());
    }
}

// Twenty folders, each linking to all the others: without the identity test a walk would list
// 20 x 19 x 18 x ... paths; with it, every file comes once.
TEST(CollectFilesTest, LinksThatFanOutListEveryFileOnce) {
    TempFolder folder;
    constexpr int Folders = 20;
    std::set<std::string> expected;
    for (int i = 0; i < Folders; ++i)
        expected.insert(folder.Write("F" + std::to_string(i) + "/file", "x"));
    for (int i = 0; i < Folders; ++i)
        for (int j = 0; j < Folders; ++j)
            if (i != j)
                fs::create_directory_symlink(
                    "../F" + std::to_string(j),
                    folder / ("F" + std::to_string(i) + "/to" + std::to_string(j)));
    const Collected c = Collect(folder.Path());
    EXPECT_EQ(AsSet(c.Files), expected);
    EXPECT_EQ(c.Files.size(), expected.size());
    EXPECT_EQ(c.Dirs.size(), std::size_t(Folders));
}

bool OnFileSystemType(const char* path, long type) {
    struct statfs info {};
    return statfs(path, &info) == 0 && info.f_type == type;
}

// Links to folders of the kernel's file systems are not entered; the rest of the walk goes on.
TEST(CollectFilesTest, KernelFileSystemsReachedThroughALinkAreNotEntered) {
    TempFolder folder;
    const std::string r = folder.Path() + "/";
    folder.Write("f", "x");
    folder.Write("sub/g", "y");
    int links = 0;
    for (const auto& [target, type] : std::vector<std::pair<const char*, long>>{
             {"/proc", 0x9fa0}, {"/sys/kernel", 0x62656572}, {"/dev/pts", 0x1cd1}}) {
        if (!OnFileSystemType(target, type)) continue;
        fs::create_directory_symlink(target, r + "sub/link" + std::to_string(links++));
    }
    if (links == 0) GTEST_SKIP() << "no kernel file system mounted here";
    const Collected c = Collect(folder.Path());
    EXPECT_EQ(AsSet(c.Files), (std::set<std::string>{r + "f", r + "sub/g"}));
    EXPECT_EQ(c.Files.size(), 2u);
    EXPECT_EQ(c.Dirs, Names{r + "sub/"});
}

// A user who names a folder of a kernel file system gets it.
TEST(CollectFilesTest, AKernelFileSystemNamedAsTheFolderIsListed) {
    if (!OnFileSystemType("/proc", 0x9fa0)) GTEST_SKIP() << "no /proc here";
    const Collected c = Collect("/proc", 524288, false);
    EXPECT_NE(std::find(c.Files.begin(), c.Files.end(), "/proc/version"), c.Files.end());
    EXPECT_NE(std::find(c.Dirs.begin(), c.Dirs.end(), "/proc/sys/"), c.Dirs.end());
}

int StatFsCalls = 0;
dev_t FakeProcDevice = 0;  // statfs reports proc for every folder of this device

int CountingStatFs(const char* path, struct statfs* info) {
    ++StatFsCalls;
    const int result = statfs(path, info);
    struct stat st {};
    if (result == 0 && stat(path, &st) == 0 && st.st_dev == FakeProcDevice) info->f_type = 0x9fa0;
    return result;
}

// The type is looked up for the start and then only where a folder's device differs from the
// one of the folder it was found in, once per device; what the lookup says decides.
TEST(CollectFilesTest, TheFileSystemTypeIsLookedUpOncePerDeviceMet) {
    TempFolder folder;
    const std::string r = folder.Path() + "/";
    const char* elsewhere = "/dev/shm";
    struct stat here {
    }, there{};
    if (stat(folder.Path().c_str(), &here) != 0 || stat(elsewhere, &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at hand";
    std::string other = std::string(elsewhere) + "/orvanta-test-XXXXXX";
    ASSERT_NE(mkdtemp(other.data()), nullptr);
    fs::create_directories(other + "/a");
    fs::create_directories(other + "/b");
    for (int i = 0; i < 10; ++i) folder.Write("d" + std::to_string(i) + "/f", "x");
    fs::create_directory_symlink(other + "/a", r + "d1/toA");
    fs::create_directory_symlink(other + "/b", r + "d2/toB");
    struct Case {
        const char* Name;
        dev_t FakeProc;
        std::size_t Dirs;
    };
    for (const Case& c : {Case{"a plain file system is entered", static_cast<dev_t>(-1), 12},
                          Case{"a kernel file system is not", there.st_dev, 10}}) {
        SCOPED_TRACE(c.Name);
        FileSeamGuard restore;
        Seam().StatFs = CountingStatFs;
        StatFsCalls = 0;
        FakeProcDevice = c.FakeProc;
        const Collected collected = Collect(folder.Path());
        EXPECT_EQ(collected.Files.size(), 10u);
        EXPECT_EQ(collected.Dirs.size(), c.Dirs);
        EXPECT_EQ(StatFsCalls, 2);  // the start, and the other device once
    }
    fs::remove_all(other);
}

// The folder's own entries are joined as narrow text: a name the code page cannot hold is
// collected under its altered form (which names nothing), and a folder so altered cannot be
// listed. Deeper names are joined in wide text and keep every character.
TEST(CollectFilesTest, NamesOfTheFirstLevelPassThroughTheCodePage) {
    TempFolder folder;
    const std::string r = folder.Path() + "/";
    folder.Write("\xC4\x81.txt", "a-macron");  // U+0101
    folder.Write("\xE6\x97\xA5.txt", "sun");   // U+65E5
    folder.Write("\xFF.bin", "not UTF-8");
    folder.Write("\xE6\x97\xA5/x.txt", "x");
    folder.Write("sub/\xC4\x81.txt", "deeper");
    struct Case {
        const char* Name;
        const CodePage& Page;
        std::set<std::string> Files;
        std::set<std::string> Dirs;
    };
    const std::vector<Case> cases = {
        {"utf-8 keeps every name",
         CodePage::Utf8(),
         {r + "\xC4\x81.txt", r + "\xE6\x97\xA5.txt", r + "\xFF.bin", r + "\xE6\x97\xA5/x.txt",
          r + "sub/\xC4\x81.txt"},
         {r + "\xE6\x97\xA5/", r + "sub/"}},
        // windows-1252: a-macron has the look-alike "a"; the sun sign and the byte that is
        // not UTF-8 (held as a lone surrogate in wide text) have none.
        {"windows-1252 alters the first level",
         CodePage::Windows1252(),
         {r + "a.txt", r + "?.txt", r + "?.bin", r + "sub/\xC4\x81.txt"},
         {r + "?/", r + "sub/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Collected collected = Collect(folder.Path(), 524288, true, c.Page);
        EXPECT_EQ(AsSet(collected.Files), c.Files);
        EXPECT_EQ(AsSet(collected.Dirs), c.Dirs);
    }
}

// The same walk done the plain way: breadth first, each folder read through readdir and every
// entry examined with fstatat, on one thread. A folder's entries come in the order the system
// reads them, which is the same every time the unchanged folder is read.
Collected ReferenceWalk(const std::string& start, int64_t limit) {
    Collected walk;
    std::vector<std::string> queue{start + "/"};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        DIR* dir = opendir(queue[i].c_str());
        if (dir == nullptr) continue;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (fstatat(dirfd(dir), name.c_str(), &st, 0) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                queue.push_back(queue[i] + name + "/");
                walk.Dirs.push_back(queue.back());
            } else if (S_ISREG(st.st_mode) && st.st_size <= limit) {
                walk.Files.push_back(queue[i] + name);
            }
        }
        closedir(dir);
    }
    return walk;
}

// Many folders at every level, so that folders are listed on two threads and their listings
// are taken in an order other than the one they were made in; folders that cannot be listed
// and files over the limit are spread among them.
TEST(CollectFilesTest, AWideTreeComesInTheOrderOfAOneThreadWalk) {
    TempFolder folder;
    for (int a = 0; a < 12; ++a) {
        const std::string level1 = "d" + std::to_string(a) + "/";
        folder.Write(level1 + "f" + std::to_string(a),
                     std::string(static_cast<std::size_t>(a), 'x'));
        for (int b = 0; b < 6; ++b) {
            const std::string level2 = level1 + "e" + std::to_string(b) + "/";
            for (int f = 0; f < (a + b) % 5; ++f)
                folder.Write(level2 + "g" + std::to_string(f),
                             std::string(static_cast<std::size_t>(f * 3), 'y'));
            if ((a + b) % 4 == 0) folder.MakeFolder(level2 + "empty");
        }
    }
    folder.Write("top", "t");
    if (geteuid() != 0) chmod((folder / "d3/e2").c_str(), 0);  // cannot be listed
    const Collected expected = ReferenceWalk(folder.Path(), 7);
    ASSERT_GT(expected.Dirs.size(), 80u);
    for (int repeat = 0; repeat < 20; ++repeat) {
        const Collected c = Collect(folder.Path(), 7);
        ASSERT_EQ(c.Files, expected.Files);
        ASSERT_EQ(c.Dirs, expected.Dirs);
    }
}

}  // namespace

namespace {

Collected CollectWith(const std::string& folder, const WalkOptions& options,
                      bool subfolders = true) {
    TStringList files, dirs;
    CollectFiles(files, dirs, 524288, subfolders, folder, CodePage::Utf8(), nullptr, nullptr,
                 options);
    return {Bytes(files), Bytes(dirs)};
}

// R: a.c, b.h, x.min.c, "\xFF.c", CVS (a file), .git/, .svn/, src/ (with CVS/, _darcs/, .hg/,
// .bzr/, .gitignore, .git.c, s.c, s.txt), each version-control folder holding v.c.
void MakeRepository(const TempFolder& folder) {
    for (const char* name : {"a.c", "b.h", "x.min.c", "\xFF.c", "CVS", "src/s.c", "src/s.txt",
                             "src/.gitignore", "src/.git.c/in.c", "src/\xFF/deep.c"})
        folder.Write(name, "x");
    for (const char* vcs : {".git", ".svn", "src/CVS", "src/_darcs", "src/.hg", "src/.bzr"})
        folder.Write(std::string(vcs) + "/v.c", "x");
}

}  // namespace

TEST(CollectFilesTest, OptionsLeaveOutFilesByNameAndVersionControlFolders) {
    TempFolder folder;
    MakeRepository(folder);
    const std::string r = folder.Path() + "/";
    const std::set<std::string> vcsFiles = {r + ".git/v.c",    r + ".svn/v.c",
                                            r + "src/CVS/v.c", r + "src/_darcs/v.c",
                                            r + "src/.hg/v.c", r + "src/.bzr/v.c"};
    const std::set<std::string> plainFiles = {r + "a.c",
                                              r + "b.h",
                                              r + "x.min.c",
                                              r + "\xFF.c",
                                              r + "CVS",
                                              r + "src/s.c",
                                              r + "src/s.txt",
                                              r + "src/.gitignore",
                                              r + "src/.git.c/in.c",
                                              r + "src/\xFF/deep.c"};
    auto plus = [](std::set<std::string> a, const std::set<std::string>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };

    WalkOptions none;
    const Collected all = CollectWith(folder.Path(), none);
    EXPECT_EQ(AsSet(all.Files), plus(plainFiles, vcsFiles));

    WalkOptions skip;
    skip.SkipVersionControl = true;
    const Collected skipped = CollectWith(folder.Path(), skip);
    EXPECT_EQ(AsSet(skipped.Files), plainFiles);
    EXPECT_EQ(skipped.Files.size(), plainFiles.size());
    // Folders left out are not in DirList either; a folder merely named like one (.git.c) is.
    EXPECT_EQ(AsSet(skipped.Dirs),
              (std::set<std::string>{r + "src/", r + "src/.git.c/", r + "src/\xFF/"}));

    // Only files are filtered: every folder is walked, the first level and deeper alike.
    WalkOptions globs;
    globs.FileNames = FileNameFilter::FromList("*.c;!x.*");
    globs.SkipVersionControl = true;
    const Collected filtered = CollectWith(folder.Path(), globs);
    EXPECT_EQ(AsSet(filtered.Files),
              (std::set<std::string>{r + "a.c", r + "\xFF.c", r + "src/s.c", r + "src/.git.c/in.c",
                                     r + "src/\xFF/deep.c"}));
    EXPECT_EQ(AsSet(filtered.Dirs), AsSet(skipped.Dirs));

    // The folder the walk starts from is walked whatever its name.
    const Collected start = CollectWith(r + ".git", skip);
    EXPECT_EQ(start.Files, Names{r + ".git/v.c"});
}
