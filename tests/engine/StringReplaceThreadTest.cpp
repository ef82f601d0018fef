// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "FileSeam.h"
#include "FolderSyncFails.h"
#include "MarkedText.h"
#include "RecordingHost.h"
#include "RunCommands.h"
#include "StringReplaceThread.h"
#include "TStringList.h"
#include "TempFolder.h"
#include "UndoJournal.h"

namespace {

TStringList FileList(const std::vector<std::string>& paths) {
    TStringList list;
    for (const std::string& path : paths) list.Add(PathFromBytes(path));
    return list;
}

// Requests the run as the Replace command does, without its display, then creates the worker,
// which starts itself and deletes itself when done.
void StartReplace(RecordingHost& host, const std::vector<std::string>& paths,
                  const std::string& oldText, const std::string& newText) {
    host.Replace.Request();
    // Narrow texts in the host's code page, as the command's texts come back from it.
    const CodePage& page = host.NarrowCodePage();
    new StringReplaceThread(host, FileList(paths), page.ToWide(oldText), page.ToWide(newText));
}

void ExpectIdle(const RecordingHost& host) {
    EXPECT_EQ(host.Replace.ReplaceBusy, 0);
    EXPECT_EQ(host.Replace.ReplaceRunning, 0);
    EXPECT_EQ(host.Replace.ReplaceRequests, 0);
}

// A folder of its own for the undo journals (XDG_STATE_HOME) while it lives; the variable is put
// back as it was after, also when an assertion ends the test.
class UndoStateFolder {
public:
    UndoStateFolder() {
        if (const char* before = std::getenv("XDG_STATE_HOME")) Saved = before;
        setenv("XDG_STATE_HOME", Folder.Path().c_str(), 1);
    }
    ~UndoStateFolder() {
        if (Saved)
            setenv("XDG_STATE_HOME", Saved->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    UndoStateFolder(const UndoStateFolder&) = delete;
    UndoStateFolder& operator=(const UndoStateFolder&) = delete;

private:
    TempFolder Folder;
    std::optional<std::string> Saved;
};

const std::string Utf8Mark = "\xEF\xBB\xBF";

struct FileCase {
    const char* Name;
    const CodePage& Page;  // the host's code page: narrow texts and files without a mark
    std::string Before;
    std::string Old;  // narrow, in Page
    std::string New;
    bool ReplaceAll;
    bool CaseSensitive;
    std::string After;
    int Listed = 1;  // how often the path stands in the list
};

constexpr bool All = true, First = false, Matching = true, Ignoring = false;

// Every run test runs three times: with the worker doing every file, and with one and three
// helpers preparing files ahead of it, so that files are read, written and synced out of turn
// and renamed in turn. The files and the logs are the same.
class StringReplaceThreadTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { RecordingHost::HelpersByDefault = GetParam(); }
    void TearDown() override { RecordingHost::HelpersByDefault = 0; }
};

INSTANTIATE_TEST_SUITE_P(Helpers, StringReplaceThreadTest, ::testing::Values(0, 1, 3),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param == 0 ? std::string("WorkerAlone")
                                                     : std::to_string(param.param) + "Helpers";
                         });

// One file through a whole run: what the file holds afterwards.
TEST_P(StringReplaceThreadTest, RewritesEachFileAsTheModesSay) {
    const CodePage& utf8 = CodePage::Utf8();
    const CodePage& western = CodePage::Windows1252();
    const std::vector<FileCase> cases = {
        {"every occurrence in every line, ignoring case", utf8, "abc ABC\nxabcx\n", "abc", "x", All,
         Ignoring, "x x\nxxx\n"},
        {"first only: the lines up to the first one that changes", utf8, "no\r\nabc abc\r\nabc\r\n",
         "abc", "x", First, Matching, "no\r\nx abc\r\nabc\r\n"},
        {"first only: a line replaced by the same text does not end the file", utf8,
         "ABC abc\r\nabc\r\nabc\r\n", "abc", "ABC", First, Ignoring, "ABC abc\r\nABC\r\nabc\r\n"},
        {"each line keeps its own break, the last none", utf8, "abc\r\nabc\nabc\rabc\n\rabc", "abc",
         "x", All, Matching, "x\r\nx\nx\rx\n\rx"},
        {"a shell script keeps its LF breaks", utf8, "#!/bin/sh\necho old\n", "old", "new", All,
         Matching, "#!/bin/sh\necho new\n"},
        {"a file without occurrences stays as it was", utf8, "a\nb", "zzz", "y", All, Ignoring,
         "a\nb"},
        {"an empty text to replace changes nothing", utf8, "x\ry\n\rz", "", "q", All, Ignoring,
         "x\ry\n\rz"},
        {"a path listed twice is processed twice", utf8, "a", "a", "aa", All, Ignoring, "aaaa", 2},
        {"an empty file stays empty", utf8, "", "a", "b", All, Ignoring, ""},
        {"a file that is only the UTF-8 mark stays so", utf8, Utf8Mark, "a", "b", All, Ignoring,
         Utf8Mark},
        {"bytes that are not UTF-8 come back unchanged", utf8, "caf\xE9 abc\n", "abc", "x", All,
         Ignoring, "caf\xE9 x\n"},
        {"UTF-16 LE keeps its mark, encoding and breaks", utf8, Utf16(u"a b\nc\r\nb", true), "b",
         "\xC3\xA9", All, Ignoring, Utf16(u"a \u00e9\nc\r\n\u00e9", true)},
        {"UTF-16 BE keeps its mark, encoding and breaks", utf8, Utf16(u"a b\rc", false), "B", "x",
         All, Ignoring, Utf16(u"a x\rc", false)},
        {"UTF-16 keeps characters the code page lacks", western, Utf16(u"\u65e5\u672c abc\n", true),
         "abc", "x", All, Ignoring, Utf16(u"\u65e5\u672c x\n", true)},
        {"UTF-8 with its mark keeps characters the code page lacks", western,
         Utf8Mark + "\xC4\x80 abc\n", "abc", "x", All, Ignoring, Utf8Mark + "\xC4\x80 x\n"},
        {"windows-1252: narrow texts and files in the code page", western, "caf\xE9 ABC\r\nz",
         "\xC9", "e", All, Ignoring, "cafe ABC\r\nz"},
        // Long s upper-cases to S, so "s" matches it ignoring case. Narrowed for windows-1252
        // it is "s" (best fit), so replacing it by "s" changes no narrow text and the file goes
        // on to the next line; in UTF-8 its narrow form changes and the file ends there.
        {"first only: a change that narrows to the same text goes on", western,
         Utf8Mark + "\xC5\xBF"
                    "1\r\nS2\r\nS3\r\n",
         "s", "s", First, Ignoring, Utf8Mark + "s1\r\ns2\r\nS3\r\n"},
        {"first only: a change of the narrow text ends the file", utf8,
         Utf8Mark + "\xC5\xBF"
                    "1\r\nS2\r\nS3\r\n",
         "s", "s", First, Ignoring, Utf8Mark + "s1\r\nS2\r\nS3\r\n"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder folder;
        const std::string path = folder.Write("f.txt", c.Before);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        RecordingHost host(c.Page);
        host.ReplaceAll = c.ReplaceAll;
        host.CaseSensitive = c.CaseSensitive;
        StartReplace(host, std::vector<std::string>(c.Listed, path), c.Old, c.New);
        ASSERT_TRUE(host.RunUntilIdle());
        EXPECT_EQ(folder.Read(path), c.After);
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        // Written back (a new inode, made while the old one still stood) only when its bytes
        // changed. A second write-back may be given the first one's freed inode number.
        if (c.Listed == 1) {
            EXPECT_EQ(after.st_ino == before.st_ino, c.After == c.Before);
        }
        EXPECT_TRUE(host.Skipped.empty());
        ExpectIdle(host);
    }
}

int Renames = 0;
int (*RealRenameAt)(int, const char*, int, const char*) = nullptr;

int CountingRenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) {
    ++Renames;
    return RealRenameAt(oldDirFd, oldPath, newDirFd, newPath);
}

// A file whose bytes would not change is not written at all: same inode, times and links, no
// rename. It still takes its progress step.
TEST_P(StringReplaceThreadTest, LeavesFilesWhoseBytesWouldNotChangeAlone) {
    struct Run {
        const char* Name;
        std::string Old;
        std::string New;
    };
    const Run runs[] = {{"no occurrence", "zzz", "y"},
                        {"an empty text to replace", "", "y"},
                        {"replaced by the same text", "abc", "abc"}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.Name);
        TempFolder folder;
        const std::string script = folder.Write("run.sh", "#!/bin/sh\necho abc\n");
        const std::string other = folder.Write("other.txt", "abc\r\n\rlast");
        std::filesystem::create_hard_link(script, folder / "link.sh");
        struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, script.c_str(), past, 0), 0);
        struct stat before {};
        ASSERT_EQ(stat(script.c_str(), &before), 0);

        FileSeamGuard restore;
        RealRenameAt = Seam().RenameAt;
        Seam().RenameAt = CountingRenameAt;
        Renames = 0;
        RecordingHost host;
        host.CaseSensitive = true;
        StartReplace(host, {script, other}, run.Old, run.New);
        ASSERT_TRUE(host.RunUntilIdle());

        EXPECT_EQ(Renames, 0);
        struct stat after {};
        ASSERT_EQ(stat(script.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_EQ(folder.Read(script), "#!/bin/sh\necho abc\n");
        EXPECT_EQ(folder.Read(other), "abc\r\n\rlast");
        EXPECT_EQ(std::count(host.Log.begin(), host.Log.end(), "repaint"), 2);
        EXPECT_TRUE(host.Skipped.empty());
        ExpectIdle(host);
    }
}

TEST_P(StringReplaceThreadTest, ReportsEachFileAndEndsWithReplaceDone) {
    TempFolder folder;
    const std::string a = folder.Write("a.txt", "abc\n");
    const std::string b = folder.Write("sub/b.txt", "ABC\n");
    RecordingHost host;
    StartReplace(host, {a, b}, "abc", "x");
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(host.Log, Concat({FileStep(0, "a.txt"),
                                FileStep(1, "b.txt"),
                                {"position 0", "label4 0", "label6 0", "status Replace Done."}}));
    EXPECT_EQ(folder.Read(a), "x\n");
    EXPECT_EQ(folder.Read(b), "x\n");
    ExpectIdle(host);
}

// Seam functions for the tests below. They are put in place before a worker starts and taken
// out after every worker has ended.
int (*RealOpenAt)(int, const char*, int, mode_t) = nullptr;
std::atomic<bool> HoldReleased{false};

bool EndsWith(const char* text, const char* tail) {
    std::size_t length = std::strlen(text), tailLength = std::strlen(tail);
    return length >= tailLength && std::strcmp(text + length - tailLength, tail) == 0;
}

// A rename onto "locked.txt" fails: that file cannot be written back.
int FailingRenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) {
    if (EndsWith(newPath, "locked.txt")) {
        errno = EIO;
        return -1;
    }
    return RealRenameAt(oldDirFd, oldPath, newDirFd, newPath);
}

// Opening "a2.txt" waits until the test releases it: the worker stays inside that file.
int HoldingOpenAt(int dirFd, const char* path, int flags, mode_t mode) {
    if (std::strcmp(path, "a2.txt") == 0)
        while (!HoldReleased.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return RealOpenAt(dirFd, path, flags, mode);
}

// Files that cannot be read, or cannot be written back whole, are skipped: they stay exactly as
// they were, the run takes their progress step and replaces in the others.
TEST_P(StringReplaceThreadTest, SkipsFilesItCannotReadOrWriteBackWhole) {
    TempFolder folder;
    const std::string nulText("abc\0abc\n", 8);
    const std::string oddUtf16 = Utf16(u"abc", true) + "x";
    const std::vector<std::string> paths = {
        folder.Write("first.txt", "abc\n"), folder / "missing.txt",
        folder.Write("nul.txt", nulText),   folder.Write("odd.txt", oddUtf16),
        folder.MakeFolder("folder.txt"),    folder.Write("locked.txt", "abc\n"),
        folder.Write("last.txt", "abc\n"),
    };
    FileSeamGuard restore;
    RealRenameAt = Seam().RenameAt;
    Seam().RenameAt = FailingRenameAt;
    RecordingHost host;
    StartReplace(host, paths, "abc", "x");
    ASSERT_TRUE(host.RunUntilIdle());

    EXPECT_EQ(folder.Read("first.txt"), "x\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.txt"));
    EXPECT_EQ(folder.Read("nul.txt"), nulText);
    EXPECT_EQ(folder.Read("odd.txt"), oddUtf16);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.txt"));
    EXPECT_EQ(folder.Read("locked.txt"), "abc\n");
    EXPECT_EQ(folder.Read("last.txt"), "x\n");
    // No temporary file is left behind.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"first.txt", "nul.txt", "odd.txt", "folder.txt",
                                            "locked.txt", "last.txt"}));

    ASSERT_EQ(host.Skipped.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(host.Skipped[i].rfind(paths[i + 1] + ": ", 0), 0u) << host.Skipped[i];
    EXPECT_EQ(host.Position, 0);
    EXPECT_EQ(std::count(host.Log.begin(), host.Log.end(), "repaint"), 7);
    EXPECT_EQ(host.Log.back(), "status Replace Done.");
    ExpectIdle(host);
}

// A file reached again later in the list, by the same path or through another hard link, is
// replaced again in its turn, from what the earlier turn left, as a lone worker replaces it;
// each name of a hard-linked file is noted. Helpers prepare such a file out of turn at most
// once: the others are done in turn.
TEST_P(StringReplaceThreadTest, AFileReachedAgainIsReplacedAgainFromWhatItsEarlierTurnLeft) {
    TempFolder folder;
    const std::string twice = folder.Write("twice.txt", "x\n");
    const std::string linked = folder.Write("linked.txt", "x\n");
    const std::string other = folder / "other.txt";
    ASSERT_EQ(link(linked.c_str(), other.c_str()), 0);
    std::vector<std::string> paths = {twice, twice, linked, other};
    // Files between, so that helpers prepare the later turns while the earlier are in hand.
    for (int k = 0; k < 12; ++k) {
        paths.push_back(folder.Write("filler" + std::to_string(k) + ".txt", "x\n"));
        if (k % 4 == 3) paths.push_back(k % 8 == 3 ? twice : other);
    }
    RecordingHost host;
    StartReplace(host, paths, "x", "xx");
    ASSERT_TRUE(host.RunUntilIdle());

    // twice.txt is listed four times, other.txt twice; linked.txt once.
    EXPECT_EQ(folder.Read("twice.txt"), std::string(16, 'x') + "\n");
    EXPECT_EQ(folder.Read("linked.txt"), "xx\n");
    EXPECT_EQ(folder.Read("other.txt"), "xxxx\n");
    EXPECT_EQ(folder.Read("filler0.txt"), "xx\n");
    // Once linked.txt is replaced, other.txt is the only name of the old file.
    EXPECT_EQ(
        host.Notes,
        (std::vector<std::string>{linked + ": had 2 links; the other names keep the old text"}));
    EXPECT_TRUE(host.Skipped.empty());
    EXPECT_EQ(host.Position, 0);
    ExpectIdle(host);
}

// A stop: the files before it are replaced, every later one is exactly as it was and no
// temporary file is left, whatever was prepared ahead; the undo journal puts back exactly the
// files replaced.
TEST_P(StringReplaceThreadTest, AStopLeavesTheLaterFilesAsTheyWereAndTheUndoPutsBackTheRest) {
    TempFolder folder;
    UndoStateFolder state;
    std::vector<std::string> paths;
    for (int k = 0; k < 40; ++k)
        paths.push_back(folder.Write("f" + std::to_string(100 + k) + ".txt", "abc\n"));
    // Stop pressed at the bar's tenth step: the run ends after the next file, whose step
    // copies the running field, as with a lone worker.
    constexpr int StopAt = 10, Replaced = StopAt + 1;
    RecordingHost host;
    host.KeepUndo = true;
    host.AtPosition = [&](int position) {
        if (position == StopAt) host.Replace.ReplaceRunning = 0;  // the Stop button
    };
    StartReplace(host, paths, "abc", "x");
    ASSERT_TRUE(host.RunUntilIdle());

    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(folder.Read(paths[k]), k < Replaced ? "x\n" : "abc\n") << paths[k];
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.insert(entry.path().string());
    EXPECT_EQ(names, std::set<std::string>(paths.begin(), paths.end()));

    const UndoJournal::Outcome undone = UndoJournal::Undo();
    EXPECT_EQ(undone.Restored, Replaced);
    EXPECT_EQ(undone.Left + undone.Failed, 0) << ::testing::PrintToString(undone.Messages);
    for (const std::string& path : paths) EXPECT_EQ(folder.Read(path), "abc\n") << path;
    ExpectIdle(host);
}

// A journal written before the fingerprints were XXH3 (version 1: FNV-1a) is still undone after
// an upgrade.
TEST(UndoJournalTest, AJournalOfVersionOneIsUndone) {
    TempFolder folder;
    UndoStateFolder state;
    const std::vector<std::string> paths = {folder.Write("a.txt", "abc\n"),
                                            folder.Write("b.txt", "abc abc\n")};
    RecordingHost host;
    host.KeepUndo = true;
    StartReplace(host, paths, "abc", "x");
    ASSERT_TRUE(host.RunUntilIdle());

    // The journal as version 1 wrote it: each entry's eighth field is FNV-1a of what was written.
    const auto fnv = [](const std::string& bytes) {
        std::uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
        return hash;
    };
    const std::string journalPath =
        UndoJournal::Folder() + "/" + UndoJournal::List().front().Name + "/journal";
    std::string journal = folder.Read(journalPath);
    ASSERT_EQ(journal.rfind("orvanta-undo 2\n", 0), 0u);
    journal[std::strlen("orvanta-undo ")] = '1';
    for (const std::string& path : paths) {
        const std::size_t at = journal.find("\t" + path + "\t");
        ASSERT_NE(at, std::string::npos) << path;
        std::size_t field = at + path.size() + 2;
        for (int skip = 0; skip < 3; ++skip) field = journal.find('\t', field) + 1;
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(fnv(folder.Read(path))));
        journal.replace(field, 16, hash);
    }
    folder.Write(journalPath, journal);

    const UndoJournal::Outcome undone = UndoJournal::Undo();
    EXPECT_EQ(undone.Restored, 2);
    EXPECT_EQ(undone.Left + undone.Failed, 0) << ::testing::PrintToString(undone.Messages);
    EXPECT_EQ(folder.Read(paths[0]), "abc\n");
    EXPECT_EQ(folder.Read(paths[1]), "abc abc\n");
}

// A folder that cannot be synced after the renames: every file is replaced, and each one whose
// rename it leaves in doubt is reported.
TEST_P(StringReplaceThreadTest, AFolderThatCannotBeSyncedIsReportedForEachFileRenamedInIt) {
    TempFolder folder;
    std::vector<std::string> paths;
    for (int k = 0; k < 6; ++k) paths.push_back(folder.Write(std::to_string(k) + ".txt", "abc\n"));
    FileSeamGuard restore;
    MakeFolderSyncsFail();
    RecordingHost host;
    StartReplace(host, paths, "abc", "x");
    ASSERT_TRUE(host.RunUntilIdle());

    std::set<std::string> skipped(host.Skipped.begin(), host.Skipped.end()), expected;
    for (const std::string& path : paths) {
        EXPECT_EQ(folder.Read(path), "x\n");
        expected.insert(path + ": " + path +
                        ": replaced, but its folder cannot be synced: " + std::strerror(EIO));
    }
    EXPECT_EQ(skipped, expected);
    ExpectIdle(host);
}

// The options are the check marks at the worker's first step, not at the command, and they
// hold for the whole run.
TEST_P(StringReplaceThreadTest, TakesTheOptionsAtBeginRunForTheWholeRun) {
    TempFolder folder;
    const std::string one = folder.Write("one.txt", "ABC abc abc\r\nabc\r\n");
    const std::string two = folder.Write("two.txt", "abc abc\r\n");
    RecordingHost host;
    host.ReplaceAll = true;
    host.CaseSensitive = false;
    StartReplace(host, {one, two}, "abc", "x");
    EXPECT_EQ(host.Replace.ReplaceRequests, 1);
    // Toggled after the command, before the worker's first step has run.
    host.ReplaceAll = false;
    host.CaseSensitive = true;
    // Toggled back once the first file is done: the run keeps the marks it took.
    ASSERT_TRUE(RunUntil([&] { return host.Position == 1; }));
    host.ReplaceAll = true;
    host.CaseSensitive = false;
    ASSERT_TRUE(host.RunUntilIdle());

    EXPECT_EQ(folder.Read(one), "ABC x abc\r\nabc\r\n");
    EXPECT_EQ(folder.Read(two), "x abc\r\n");
    ExpectIdle(host);
}

// A Replace while a replace runs: the new worker is refused at its first step without touching a
// file or a field; the display the command reset counts on with the running replace, which
// processes its whole list and ends once.
TEST_P(StringReplaceThreadTest, RefusesASecondReplaceWhileOneRuns) {
    TempFolder folder;
    const std::vector<std::string> first = {folder.Write("a1.txt", "a\n"),
                                            folder.Write("a2.txt", "a\n"),
                                            folder.Write("a3.txt", "a\n")};
    const std::string second = folder.Write("b1.txt", "a\n");
    FileSeamGuard restore;
    RealOpenAt = Seam().OpenAt;
    HoldReleased = false;
    Seam().OpenAt = HoldingOpenAt;
    RecordingHost host;

    StartReplace(host, first, "a", "b");
    // The first file is done and the worker now waits inside the second.
    ASSERT_TRUE(RunUntil([&] { return host.Position == 1; }));
    ASSERT_TRUE(StartReplaceRun(host, FileList({second}), u"a", u"c"));
    // The new worker's first step runs while the first run is busy.
    ASSERT_TRUE(RunUntil([&] { return host.Replace.ReplaceRequests == 0; }));
    EXPECT_EQ(host.Replace.ReplaceBusy, 1);
    HoldReleased = true;
    ASSERT_TRUE(host.RunUntilIdle());

    for (const std::string& path : first) EXPECT_EQ(folder.Read(path), "b\n") << path;
    EXPECT_EQ(folder.Read(second), "a\n");
    EXPECT_EQ(host.Log,
              Concat({FileStep(0, "a1.txt"),
                      {"position 0", "status Preparing...", "repaint"},  // the second command
                      {"max 1", "label4 1"},
                      // The bar counts on from where the command set it.
                      FileStep(1, "a2.txt", 1),
                      FileStep(2, "a3.txt", 2),
                      {"position 0", "label4 0", "label6 0", "status Replace Done."}}));
    ExpectIdle(host);
}

// A Replace that comes after the last progress step of a running replace but before its end:
// that end must not clear the running field the command has just set, or the new run would stop
// after its first file. The new run processes its whole list.
TEST_P(StringReplaceThreadTest, ALateReplaceIsNotCutShortByTheEndOfThePreviousRun) {
    TempFolder folder;
    const std::vector<std::string> first = {folder.Write("a1.txt", "a\n"),
                                            folder.Write("a2.txt", "a\n")};
    const std::vector<std::string> second = {folder.Write("b1.txt", "a\n"),
                                             folder.Write("b2.txt", "a\n"),
                                             folder.Write("b3.txt", "a\n")};
    RecordingHost host;
    StartReplace(host, first, "a", "b");
    // The last progress step has run; the run's end is the only step that can come next.
    ASSERT_TRUE(RunUntil([&] { return host.Position == 2; }));
    ASSERT_TRUE(WaitForSynchronize(20000));
    EXPECT_EQ(host.Replace.ReplaceBusy, 1);
    ASSERT_TRUE(StartReplaceRun(host, FileList(second), u"a", u"c"));
    ASSERT_TRUE(host.RunUntilIdle());

    for (const std::string& path : first) EXPECT_EQ(folder.Read(path), "b\n") << path;
    for (const std::string& path : second) EXPECT_EQ(folder.Read(path), "c\n") << path;
    EXPECT_EQ(host.Log,
              Concat({FileStep(0, "a1.txt"),
                      FileStep(1, "a2.txt"),
                      {"position 0", "status Preparing...", "repaint"},  // the second command
                      {"max 3", "label4 3"},
                      {"position 0", "label4 0", "label6 0", "status Replace Done."},
                      FileStep(0, "b1.txt"),
                      FileStep(1, "b2.txt"),
                      FileStep(2, "b3.txt"),
                      {"position 0", "label4 0", "label6 0", "status Replace Done."}}));
    ExpectIdle(host);
}

}  // namespace
