// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "CodePage.h"
#include "FolderListing.h"
#include "TempFolder.h"
#include "Unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Checks the folder search calls FindFirst, FindNext and FindClose, along with FolderIdentity,
// DirectoryExists and two path text helpers, against real entries in a temporary folder. List
// drives one search to its end and copies each record into a Seen keyed by name, so the checks
// don't depend on the order in which the file system yields entries. A byte that is no UTF-8 is
// expected as 0xDC00 plus the byte, so 0xFF in a name appears as 0xDCFF.
struct Seen {
    int Attr = 0;
    int64_t Size = 0;
    dev_t Device = 0;
    ino_t Inode = 0;
};

// Every entry of a listing by name; the listing is closed after its last entry.
std::map<std::u16string, Seen> List(const std::string& folder, int mask = faAnyFile) {
    std::map<std::u16string, Seen> seen;
    TSearchRec rec;
    // A failed search has nothing to close, so the early return skips FindClose. The caller then
    // sees an empty map.
    if (FindFirst(PathFromBytes(folder) + u"/*.*", mask, rec) != 0) return seen;
    do {
        // Catches a name yielded twice, which the assignment below would silently overwrite.
        EXPECT_EQ(seen.count(rec.Name), 0u);
        seen[rec.Name] = {rec.Attr, rec.Size, rec.Device, rec.Inode};
    } while (FindNext(rec) == 0);
    FindClose(rec);
    EXPECT_EQ(rec.Handle, nullptr);
    return seen;
}

// A folder with one entry of every kind.
class FolderListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Folder.Write("a", "abc");
        Folder.Write(".hidden", "hello");
        Folder.MakeFolder("sub");
        Folder.Write("odd\xFF", "");
        // Link targets are relative, so they resolve from the folder that holds the link, not from
        // the working folder.
        fs::create_symlink("a", Folder / "link-to-file");
        fs::create_symlink("sub", Folder / "link-to-folder");
        fs::create_symlink("nothing-there", Folder / "broken");
        ASSERT_EQ(mkfifo((Folder / "fifo").c_str(), 0600), 0);
        int sock = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(sock, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string socketPath = Folder / "socket";
        // The strict comparison leaves room for the terminating zero. With a longer path no socket
        // is made, and the expected listing has none in either case.
        if (socketPath.size() < sizeof address.sun_path) {
            socketPath.copy(address.sun_path, socketPath.size());
            bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // Closing the descriptor doesn't remove a bound socket's name from the folder.
        close(sock);
        // A sparse file beyond 32 bits of size.
        fs::resize_file(Folder.Write("big", ""), 5'000'000'000ull);
    }
    TempFolder Folder;
};

// Comparing whole maps also proves absence: the fifo, the socket and the broken link are made in
// SetUp but must not be listed.
TEST_F(FolderListingTest, YieldsFilesFoldersAndLinksToThemOnly) {
    auto seen = List(Folder.Path());
    std::map<std::u16string, std::pair<int, int64_t>> expected = {
        {u".", {faDirectory | faHidden, 0}},
        {u"..", {faDirectory | faHidden, 0}},
        {u"a", {0, 3}},
        {u".hidden", {faHidden, 5}},
        {u"sub", {faDirectory, 0}},
        {u"odd\xDCFF", {0, 0}},
        {u"link-to-file", {0, 3}},
        {u"link-to-folder", {faDirectory, 0}},
        {u"big", {0, 5'000'000'000}},
    };
    std::map<std::u16string, std::pair<int, int64_t>> actual;
    // Device and inode differ from run to run, so they stay out of the comparison and are checked
    // separately below.
    for (const auto& [name, entry] : seen) actual[name] = {entry.Attr, entry.Size};
    EXPECT_EQ(actual, expected);
    // A link reports what it leads to.
    EXPECT_EQ(seen[u"link-to-file"].Inode, seen[u"a"].Inode);
    EXPECT_EQ(seen[u"link-to-folder"].Inode, seen[u"sub"].Inode);
    struct stat self {};
    ASSERT_EQ(stat(Folder.Path().c_str(), &self), 0);
    EXPECT_EQ(seen[u"."].Inode, self.st_ino);
}

// The mask limits which attributes an entry may have and doesn't demand them: plain files with
// attribute 0 pass a faReadOnly mask, while hidden entries and folders drop out, the link to a
// folder included.
TEST_F(FolderListingTest, MaskLeavesOutHiddenAndFolderEntries) {
    auto seen = List(Folder.Path(), faReadOnly);
    std::vector<std::u16string> names;
    for (const auto& entry : seen) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"big", u"link-to-file", u"odd\xDCFF"}));
}

TEST_F(FolderListingTest, ReadOnlyFileIsMarked) {
    chmod((Folder / "a").c_str(), 0444);
    auto seen = List(Folder.Path());
    EXPECT_EQ(seen[u"a"].Attr, faReadOnly);
    EXPECT_EQ(seen[u".hidden"].Attr, faHidden);
}

TEST_F(FolderListingTest, ListsAFolderWhoseNameIsNoUtf8) {
    std::string odd = Folder.MakeFolder("dir\xFE");
    Folder.Write("dir\xFE/f\xFD", "12");
    TSearchRec rec;
    ASSERT_EQ(FindFirst(PathFromBytes(odd) + u"/*.*", faAnyFile, rec), 0);
    std::map<std::u16string, int64_t> sizes;
    // FindFirst has already filled the first record, so it is stored before FindNext is called.
    do sizes[rec.Name] = rec.Size;
    while (FindNext(rec) == 0);
    FindClose(rec);
    EXPECT_EQ(sizes, (std::map<std::u16string, int64_t>{{u".", 0}, {u"..", 0}, {u"f\xDCFD", 2}}));
}

TEST(FolderListingFailureTest, MissingFolderOrFileFailsWithNothingToClose) {
    TempFolder folder;
    std::string file = folder.Write("file", "x");
    // The explicit length keeps the zero byte in the string. A path cut off there would name the
    // existing temporary folder, and the search would wrongly succeed.
    std::string nulInName = folder.Path() + std::string("\0x", 2);
    for (const std::string& path : {folder / "missing", file, nulInName}) {
        SCOPED_TRACE(path);
        TSearchRec rec;
        EXPECT_NE(FindFirst(PathFromBytes(path) + u"/*.*", faAnyFile, rec), 0);
        EXPECT_EQ(rec.Handle, nullptr);
    }
}

TEST(FolderIdentityTest, FollowsLinksAndRefusesFiles) {
    TempFolder folder;
    std::string sub = folder.MakeFolder("sub");
    fs::create_symlink("sub", folder / "link");
    std::string file = folder.Write("file", "x");
    dev_t device = 0, linkDevice = 0;
    ino_t inode = 0, linkInode = 0;
    ASSERT_TRUE(FolderIdentity(PathFromBytes(sub), device, inode));
    ASSERT_TRUE(FolderIdentity(PathFromBytes(folder / "link"), linkDevice, linkInode));
    struct stat st {};
    ASSERT_EQ(stat(sub.c_str(), &st), 0);
    EXPECT_EQ(device, st.st_dev);
    EXPECT_EQ(inode, st.st_ino);
    EXPECT_EQ(linkDevice, device);
    EXPECT_EQ(linkInode, inode);
    EXPECT_FALSE(FolderIdentity(PathFromBytes(file), device, inode));
    EXPECT_FALSE(FolderIdentity(PathFromBytes(folder / "missing"), device, inode));
}

TEST(DirectoryExistsTest, FollowsLinksAndTellsMissingFromRefused) {
    TempFolder folder;
    folder.MakeFolder("sub");
    folder.Write("file", "x");
    fs::create_symlink("sub", folder / "link-to-folder");
    fs::create_symlink("file", folder / "link-to-file");
    fs::create_symlink("nothing", folder / "dangling");
    fs::create_symlink("loop", folder / "loop");
    // The loop link leads to itself and can't be resolved, and the name of 5000 bytes is longer
    // than the system accepts. The path with a zero byte would name the existing sub if it were
    // cut there.
    const std::pair<std::string, bool> cases[] = {
        {folder / "sub", true},
        {folder / "sub/", true},
        {folder / "file", false},
        {folder / "missing", false},
        {folder / "link-to-folder", true},
        {folder / "link-to-file", false},
        {folder / "dangling", false},
        {folder / "loop", false},
        {folder / "file/sub", false},
        {folder / "sub" + std::string("\0x", 2), false},
        {folder.Path() + "/" + std::string(5000, 'n'), false},
        {"", false},
        {"/", true},
    };
    for (const auto& [path, exists] : cases) {
        SCOPED_TRACE(path.substr(0, 200));
        EXPECT_EQ(DirectoryExists(PathFromBytes(path)), exists);
    }
}

// Access refused counts as an existing folder; a link counts only when it can be followed.
TEST(DirectoryExistsTest, FolderBehindRefusedAccess) {
    TempFolder folder;
    // The check below runs as another user, who has to get through the temporary folder first.
    OpenToEveryone(folder.Path());
    folder.MakeFolder("closed/inner");
    folder.MakeFolder("shut");
    fs::create_symlink("shut", folder / "link-to-shut");
    // Mode 0 on closed blocks the lookup of inner, whereas shut can still be looked up through its
    // parent. Both inner folders must exist before this, as an ordinary user could not create them
    // afterwards.
    chmod((folder / "closed").c_str(), 0);
    chmod((folder / "shut").c_str(), 0);
    const std::string inner = folder / "closed/inner";
    const std::string shut = folder / "shut";
    const std::string link = folder / "link-to-shut";
    // A privileged user bypasses permission bits, so the refusals only occur in an unprivileged
    // run. A negative result means that run was not possible; 1 means all three conditions held.
    int result = RunUnprivileged([&] {
        return DirectoryExists(PathFromBytes(inner)) && DirectoryExists(PathFromBytes(shut)) &&
               !DirectoryExists(PathFromBytes(link));
    });
    if (result < 0) GTEST_SKIP() << "cannot run unprivileged";
    EXPECT_EQ(result, 1);
}

// Only the slash separates: a backslash is an ordinary character, so "a\" still gains a slash and
// "a\b" is one whole file name.
TEST(PathTextTest, TrailingDelimiterAndFileName) {
    const std::pair<std::u16string, std::u16string> delimited[] = {
        {u"", u"/"}, {u"/", u"/"}, {u"/a", u"/a/"}, {u"/a/", u"/a/"}, {u"a\\", u"a\\/"}};
    for (const auto& [path, expected] : delimited)
        EXPECT_EQ(IncludeTrailingPathDelimiter(path), expected);
    const std::pair<std::u16string, std::u16string> names[] = {
        {u"/a/b.txt", u"b.txt"}, {u"b", u"b"}, {u"/a/", u""}, {u"a\\b", u"a\\b"}};
    for (const auto& [path, expected] : names) EXPECT_EQ(ExtractFileName(path), expected);
}

}  // namespace
