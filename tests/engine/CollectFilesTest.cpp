#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "CodePage.h"
#include "CollectFiles.h"
#include "FileSeam.h"
#include "TStringList.h"
#include "TempFolder.h"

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
                  const CodePage& codePage = CodePage::Utf8()) {
    TStringList files, dirs;
    CollectFiles(files, dirs, limit, subfolders, folder, codePage);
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
    const Collected c = Collect(folder.Path());
    EXPECT_EQ(c.Files, (Names{r + "r1", r + "B/b1", r + "B/B1/y"}));
    EXPECT_EQ(AsSet(c.Dirs), (std::set<std::string>{r + "A/", r + "B/", r + "B/B1/"}));
    EXPECT_EQ(c.Dirs.size(), 3u);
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

// A link back to the folder itself or to an ancestor is not entered, so the walk ends; a link
// to a folder elsewhere is walked like a folder.
TEST(CollectFilesTest, ALinkBackUpTheTreeIsNotEntered) {
    TempFolder folder;
    const std::string r = folder.Path() + "/";
    folder.Write("A/f", "f");
    folder.Write("B/g", "g");
    fs::create_directory_symlink("..", r + "A/up");
    fs::create_directory_symlink(".", r + "A/self");
    fs::create_directory_symlink("../A", r + "B/toA");
    fs::create_directory_symlink(".", r + "here");
    const Collected c = Collect(folder.Path());
    EXPECT_EQ(AsSet(c.Files), (std::set<std::string>{r + "A/f", r + "B/g", r + "B/toA/f"}));
    EXPECT_EQ(c.Files.size(), 3u);
    EXPECT_EQ(AsSet(c.Dirs), (std::set<std::string>{r + "A/", r + "B/", r + "B/toA/"}));
    EXPECT_EQ(c.Dirs.size(), 3u);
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
