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

const Log PreparingLog = {"position 0", "status Preparing...", "repaint"};
const Log EndRunSearchLog = {"position 0", "label4 0", "label6 0", "status Search Done."};

// Waits for the walk as the CLI does, without showing its count.
bool PlainWait(FolderWalk& walk) {
    while (!walk.WaitForEnd(std::chrono::milliseconds(10))) {
    }
    return true;
}

// A folder with a file holding the text and one below it that does not.
struct SearchFolder {
    TempFolder Folder;
    std::string A = Folder.Write("a.txt", "abc\nxabcx\n");
    std::string B = Folder.Write("sub/b.txt", "none\n");
};

}  // namespace

TEST(RunCommandsTest, SearchPreparesWalksAndStartsTheWorkerOnTheFilesFound) {
    SearchFolder f;
    RecordingHost host(CodePage::Utf8());
    ASSERT_TRUE(
        StartSearchRun(host, PathFromBytes(f.Folder.Path()), u"ABC", true, u"524288", PlainWait));
    EXPECT_EQ(host.Search.SearchRunning, 1);
    ASSERT_TRUE(host.RunUntilIdle());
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
    for (const Case& c :
         {Case{"no such folder", folder + u"/missing", u"abc", false},
          Case{"empty text", folder, u"", false}, Case{"a search is busy", folder, u"abc", true}}) {
        SCOPED_TRACE(c.Name);
        RecordingHost host(CodePage::Utf8());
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
    for (const auto& [oldText, newText] :
         {std::pair<std::u16string, std::u16string>{u"\u65e5", u"x"}, {u"abc", u"\u0100"}}) {
        RecordingHost host(CodePage::Windows1252());
        EXPECT_FALSE(StartReplaceRun(host, fileList, oldText, newText));
        EXPECT_TRUE(host.Log.empty());
        EXPECT_EQ(host.Replace.ReplaceRunning, 0);
        EXPECT_EQ(host.Replace.ReplaceRequests, 0);
    }
    EXPECT_EQ(folder.Read(folder / "a.txt"), "abc\n");
}
