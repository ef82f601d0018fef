// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "FolderWalk.h"
#include "RecordingHost.h"
#include "RunCommands.h"
#include "TStringList.h"
#include "TempFolder.h"

namespace {

using Log = std::vector<std::string>;

// Both commands log these three lines before any other, so a command refused outright is
// recognised by their absence, and one that fails right after them by a log that holds nothing
// else.
const Log PreparingLog = {"position 0", "status Preparing...", "repaint"};
const Log EndRunSearchLog = {"position 0", "label4 0", "label6 0", "status Search Done."};

// Waits for the walk as the CLI does, without showing its count.
bool PlainWait(FolderWalk& walk) {
    // Each call waits at most 10 ms, and the loop asks again until the walk has ended, so
    // StartSearchRun goes on only with a finished list.
    while (!walk.WaitForEnd(std::chrono::milliseconds(10))) {
    }
    // A stopped walk also gives true, and StartSearchRun then still starts its worker; the test
    // that stops during the walk depends on this.
    return true;
}

// A folder with a file holding the text and one below it that does not.
struct SearchFolder {
    // Must stay the first member: members are initialised in declaration order, and the
    // initialisers of A and B write into this folder.
    TempFolder Folder;
    // Two lines hold the text, so a search for "abc" shows a count of 2 for this file.
    std::string A = Folder.Write("a.txt", "abc\nxabcx\n");
    std::string B = Folder.Write("sub/b.txt", "none\n");
};

}  // namespace

TEST(RunCommandsTest, SearchPreparesWalksAndStartsTheWorkerOnTheFilesFound) {
    SearchFolder f;
    RecordingHost host(CodePage::Utf8());
    // The text is upper case and the file lower case, so the count of 2 below also shows that case
    // is ignored.
    ASSERT_TRUE(
        StartSearchRun(host, PathFromBytes(f.Folder.Path()), u"ABC", true, u"524288", PlainWait));
    // Already set when the command returns, before any of the worker's steps has run on this
    // thread.
    EXPECT_EQ(host.Search.SearchRunning, 1);
    ASSERT_TRUE(host.RunUntilIdle());
    // The maximum is the number of files found, 2, not the number of rows. The row of a.txt comes
    // before that file's progress step, and b.txt, which has no match, takes its step without a
    // row.
    EXPECT_EQ(host.Log, Concat({PreparingLog,
                                {"status Searching...", "max 2", "label4 2"},
                                {"row 1 " + f.A + " 2"},
                                FileStep(0, "a.txt"),
                                FileStep(1, "b.txt"),
                                EndRunSearchLog}));
    EXPECT_EQ(host.Search.SearchBusy, 0);
    EXPECT_EQ(host.Search.SearchRunning, 0);
}

// The three conditions: a command that fails one does nothing at all.
TEST(RunCommandsTest, SearchDoesNothingWithoutFolderOrTextOrWhileASearchIsBusy) {
    SearchFolder f;
    const std::u16string folder = PathFromBytes(f.Folder.Path());
    struct Case {
        const char* Name;
        std::u16string Folder, Text;
        bool Busy;
    };
    // Each case breaks exactly one condition and keeps the other two valid, so a refusal can only
    // come from the condition it names.
    for (const Case& c :
         {Case{"no such folder", folder + u"/missing", u"abc", false},
          Case{"empty text", folder, u"", false}, Case{"a search is busy", folder, u"abc", true}}) {
        SCOPED_TRACE(c.Name);
        RecordingHost host(CodePage::Utf8());
        // Set by hand instead of running a first search, so there is no other worker whose steps
        // could reach the log.
        host.Search.SearchBusy = c.Busy ? 1 : 0;
        EXPECT_FALSE(StartSearchRun(host, c.Folder, c.Text, true, u"524288", PlainWait));
        EXPECT_TRUE(host.Log.empty());
        EXPECT_EQ(host.Search.SearchRunning, 0);
        EXPECT_EQ(host.Search.SearchTickets, 0u);
    }
}

// Stop while the folder is walked: no "Searching...", and a worker without files that ends at
// once. A limit that is no integer text fails after "Preparing...", before the walk.
TEST(RunCommandsTest, SearchStoppedDuringTheWalkOrWithABadLimit) {
    SearchFolder f;
    const std::u16string folder = PathFromBytes(f.Folder.Path());
    {
        RecordingHost host(CodePage::Utf8());
        // StartSearchRun calls this lambda while it waits for the walk, which puts the stop after
        // "Preparing..." and before the worker exists. Two stops are needed: one for the run's
        // state and one for the walk itself.
        ASSERT_TRUE(StartSearchRun(host, folder, u"abc", true, u"524288", [&](FolderWalk& walk) {
            EXPECT_TRUE(host.Search.Stop());
            walk.Stop();
            return PlainWait(walk);
        }));
        ASSERT_TRUE(host.RunUntilIdle());
        EXPECT_EQ(host.Log, Concat({PreparingLog, {"max 0", "label4 0"}, EndRunSearchLog}));
        EXPECT_EQ(host.Search.SearchBusy, 0);
    }
    {
        RecordingHost host(CodePage::Utf8());
        // No RunUntilIdle follows, because the exception leaves StartSearchRun before a worker is
        // created.
        EXPECT_THROW(StartSearchRun(host, folder, u"abc", true, u"5x", PlainWait), EConvertError);
        EXPECT_EQ(host.Log, PreparingLog);
        EXPECT_EQ(host.Search.SearchRunning, 0);
    }
}

TEST(RunCommandsTest, ReplacePreparesAndStartsTheWorkerOnTheListGiven) {
    TempFolder folder;
    TStringList fileList;
    fileList.Add(PathFromBytes(folder.Write("a.txt", "abc\n")));
    fileList.Add(PathFromBytes(folder.Write("b.txt", "ABC\n")));
    RecordingHost host(CodePage::Utf8());
    // "ABC" in b.txt is replaced as well, since the host's options are left at their defaults,
    // which ignore case.
    ASSERT_TRUE(StartReplaceRun(host, fileList, u"abc", u"x"));
    EXPECT_EQ(host.Replace.ReplaceRunning, 1);
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(host.Log, Concat({PreparingLog,
                                {"max 2", "label4 2"},
                                FileStep(0, "a.txt"),
                                FileStep(1, "b.txt"),
                                {"position 0", "label4 0", "label6 0", "status Replace Done."}}));
    EXPECT_EQ(folder.Read(folder / "a.txt"), "x\n");
    EXPECT_EQ(folder.Read(folder / "b.txt"), "x\n");
    EXPECT_EQ(host.Replace.ReplaceRunning, 0);
}

// Texts the code page cannot hold would be written as look-alikes or "?": nothing at all.
TEST(RunCommandsTest, ReplaceDoesNothingWithTextsTheCodePageCannotHold) {
    TempFolder folder;
    TStringList fileList;
    fileList.Add(PathFromBytes(folder.Write("a.txt", "abc\n")));
    // One bad text per pair: U+65E5 has no counterpart in windows-1252, while U+0100 would become
    // its best fit "A". Either one alone is enough to refuse the run.
    for (const auto& [oldText, newText] :
         {std::pair<std::u16string, std::u16string>{u"\u65e5", u"x"}, {u"abc", u"\u0100"}}) {
        RecordingHost host(CodePage::Windows1252());
        EXPECT_FALSE(StartReplaceRun(host, fileList, oldText, newText));
        EXPECT_TRUE(host.Log.empty());
        EXPECT_EQ(host.Replace.ReplaceRunning, 0);
        // The refusal comes before the request is counted, so no request is left waiting for a
        // worker that never starts.
        EXPECT_EQ(host.Replace.ReplaceRequests, 0);
    }
    EXPECT_EQ(folder.Read(folder / "a.txt"), "abc\n");
}

// With the Regular Expression option, the texts are compiled first: an expression or a
// replacement that cannot be used starts nothing, reads and writes nothing, and says why in the
// status text alone.
TEST(RunCommandsTest, InvalidExpressionsAreRefusedBeforeAnythingStarts) {
    SearchFolder f;
    const std::u16string folder = PathFromBytes(f.Folder.Path());
    TStringList fileList;
    fileList.Add(PathFromBytes(f.A));
    struct Case {
        const char* Name;
        std::u16string Text, NewText;
        const char* Status;
    };
    for (const Case& c : {
             Case{"unclosed group", u"a(bc", u"x", "Invalid expression: missing ): a(bc"},
             Case{"any single byte", u"a\\Cb", u"x",
                  "Invalid expression: \\C (any single byte) could match part of a character"},
             Case{"no such group", u"(a)bc", u"$2",
                  "Invalid replacement: the expression has no group 2"},
             Case{"no such name", u"(?P<first>a)bc", u"${second}",
                  "Invalid replacement: the expression has no group named second"},
             Case{"stray dollar", u"abc", u"$x",
                  "Invalid replacement: a $ must be followed by a group number, {name} or $"},
         }) {
        SCOPED_TRACE(c.Name);
        // A search has no replacement text, so only the first two cases stop it; in the other
        // three the expression is valid and the search must start. The replace below is refused in
        // all five.
        const bool searchRefuses = std::string(c.Status).starts_with("Invalid expression");
        RecordingHost search(CodePage::Utf8());
        search.Regex = true;
        EXPECT_EQ(StartSearchRun(search, folder, c.Text, true, u"524288", PlainWait),
                  !searchRefuses);
        if (searchRefuses) {
            EXPECT_EQ(search.Log, Log{"status " + std::string(c.Status)});
            EXPECT_EQ(search.Search.SearchTickets, 0u);
        }
        // A search that did start has a worker using this host, so it must finish before the host
        // is destroyed at the end of the pass.
        ASSERT_TRUE(search.RunUntilIdle());

        RecordingHost replace(CodePage::Utf8());
        replace.Regex = true;
        EXPECT_FALSE(StartReplaceRun(replace, fileList, c.Text, c.NewText));
        EXPECT_EQ(replace.Log, Log{"status " + std::string(c.Status)});
        EXPECT_EQ(replace.Replace.ReplaceRequests, 0);
    }
    // The file holds "abc", which the last three expressions match, so a replace that had started
    // despite its bad replacement could have changed it.
    EXPECT_EQ(f.Folder.Read(f.A), "abc\nxabcx\n");
}

// The option on: the search counts the lines an expression matches, ignoring case, and the
// replace puts the groups in; off, the same texts are literal.
TEST(RunCommandsTest, TheRegularExpressionOptionMakesTheTextsExpressions) {
    TempFolder folder;
    // As an expression, ERR(or|no) matches "Error" and "errno" but not the third line, where "("
    // follows "err": 2 lines. As literal text it is found in the third line only: 1.
    const std::string a = folder.Write("a.txt", "Error one\nerrno two\nerr(or|no) three\n");
    for (const bool regex : {true, false}) {
        SCOPED_TRACE(regex ? "expression" : "literal");
        RecordingHost search(CodePage::Utf8());
        search.Regex = regex;
        ASSERT_TRUE(StartSearchRun(search, PathFromBytes(folder.Path()), u"ERR(or|no)", true,
                                   u"524288", PlainWait));
        ASSERT_TRUE(search.RunUntilIdle());
        ASSERT_EQ(search.Rows.size(), 1u);
        EXPECT_EQ(search.Rows[0].Count, regex ? "2" : "1");
    }
    TStringList fileList;
    fileList.Add(PathFromBytes(a));
    RecordingHost replace(CodePage::Utf8());
    replace.Regex = true;
    // In "Error one" group 1 is "Error" and group 2 is "one", so ${2}:$1$$ gives "one:Error$",
    // with $$ standing for a single dollar. The third line has neither "one" nor "two" and stays
    // as it is.
    ASSERT_TRUE(StartReplaceRun(replace, fileList, u"(\\w+) (one|two)", u"${2}:$1$$"));
    ASSERT_TRUE(replace.RunUntilIdle());
    EXPECT_EQ(folder.Read(a), "one:Error$\ntwo:errno$\nerr(or|no) three\n");
}
