// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "CollectFiles.h"
#include "RecordingHost.h"
#include "SearchThread.h"
#include "TStringList.h"
#include "TempFolder.h"
#include "Utf8LineCounter.h"

namespace {

using Log = std::vector<std::string>;

// Requests the run as the Search command does, without its walk and display, then creates the
// worker with the given list, which starts itself and deletes itself when done.
void StartSearch(RecordingHost& host, const std::vector<std::string>& paths,
                 const std::string& text, int32_t sizeLimit = 524288) {
    TStringList list;
    for (const std::string& path : paths) list.Add(PathFromBytes(path));
    host.Search.Request();
    new SearchThread(host, list, text, sizeLimit);
}

const Log EndRunLog = {"position 0", "label4 0", "label6 0", "status Search Done."};

// Every run test runs three times: with the worker counting every file, and with one and three
// helpers counting beside it, so that files are counted out of turn and handed over in bunches.
// The logs are the same.
class SearchThreadTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { RecordingHost::HelpersByDefault = GetParam(); }
    void TearDown() override { RecordingHost::HelpersByDefault = 0; }
};

INSTANTIATE_TEST_SUITE_P(Helpers, SearchThreadTest, ::testing::Values(0, 1, 3),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param == 0 ? std::string("WorkerCountsAlone")
                                                     : std::to_string(param.param) + "Helpers";
                         });

void ExpectIdle(const RecordingHost& host) {
    EXPECT_EQ(host.Search.SearchBusy, 0);
    EXPECT_EQ(host.Search.SearchRunning, 0);
}

TEST_P(SearchThreadTest, CountsMatchingLinesAndAddsARowPerFileWithMatches) {
    TempFolder folder;
    const std::string d = folder.Path() + "/";
    std::vector<std::string> paths = {
        folder.Write("three.txt", "abc abc ABC\n"),                  // once per line
        folder.Write("none.txt", "ab c\nxyz\n"),                     // no row
        folder.Write("mixed.txt", "xxABCxx\r\naBc\rab c\n\nzABCz"),  // 3
        folder.Write("five.txt", "abc\nx\nABC\naBc\nAbC\n.abc.\n"),  // 5
        folder.Write("empty.txt", ""),                               // no lines
        folder.Write("mark.txt", "\xEF\xBB\xBF"),                    // no lines
        folder.Write("utf16.txt", std::string("\xFF\xFE"
                                              "a\0B\0c\0",
                                              8)),  // 1
    };
    RecordingHost host;
    // Rows already in the list: the new ones are numbered on from the row count.
    host.AppendRow(u"1", u"/old/one", u"1");
    host.AppendRow(u"2", u"/old/two", u"4");
    host.Log.clear();

    StartSearch(host, paths, "abc");
    ASSERT_TRUE(host.RunUntilIdle());

    EXPECT_EQ(host.Log, Concat({{"row 3 " + d + "three.txt 1"},
                                FileStep(0, "three.txt"),
                                FileStep(1, "none.txt"),
                                {"row 4 " + d + "mixed.txt 3"},
                                FileStep(2, "mixed.txt"),
                                {"row 5 " + d + "five.txt 5"},
                                FileStep(3, "five.txt"),
                                FileStep(4, "empty.txt"),
                                FileStep(5, "mark.txt"),
                                {"row 6 " + d + "utf16.txt 1"},
                                FileStep(6, "utf16.txt"),
                                EndRunLog}));
    ExpectIdle(host);
    EXPECT_TRUE(host.Skipped.empty());
}

TEST_P(SearchThreadTest, AnEmptyListRunsBeginRunAndEndRunOnly) {
    RecordingHost host;
    StartSearch(host, {}, "abc");
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(host.Log, EndRunLog);
    ExpectIdle(host);
}

// Unreadable files are skipped: no row, but their progress step, and the run goes on to its end.
TEST_P(SearchThreadTest, AFileThatCannotBeReadIsSkippedAndTheRunGoesOn) {
    TempFolder folder;
    const std::string d = folder.Path() + "/";
    std::vector<std::string> paths = {
        folder.Write("a.txt", "abc\n"),
        d + "gone.txt",  // removed since collected
        folder.Write("bad.txt",
                     "\xEF\xBB\xBF"
                     "abc \xFF\n"),       // invalid after the mark
        folder.MakeFolder("folder.txt"),  // not a regular file
        folder.Write("z.txt", "ABC\nabc\n"),
        folder.Write("y.txt", "-"),
        d + "gone-too.txt",  // read, where the main thread reads, in its steps
    };
    RecordingHost host;
    StartSearch(host, paths, "abc");
    ASSERT_TRUE(host.RunUntilIdle());

    EXPECT_EQ(host.Log, Concat({{"row 1 " + d + "a.txt 1"},
                                FileStep(0, "a.txt"),
                                FileStep(1, "gone.txt"),
                                FileStep(2, "bad.txt"),
                                FileStep(3, "folder.txt"),
                                {"row 2 " + d + "z.txt 2"},
                                FileStep(4, "z.txt"),
                                FileStep(5, "y.txt"),
                                FileStep(6, "gone-too.txt"),
                                EndRunLog}));
    ExpectIdle(host);
    ASSERT_EQ(host.Skipped.size(), 4u);
    EXPECT_EQ(host.Skipped[0].rfind(d + "gone.txt: ", 0), 0u) << host.Skipped[0];
    EXPECT_EQ(host.Skipped[1].rfind(d + "bad.txt: ", 0), 0u) << host.Skipped[1];
    EXPECT_EQ(host.Skipped[2].rfind(d + "folder.txt: ", 0), 0u) << host.Skipped[2];
    EXPECT_EQ(host.Skipped[3].rfind(d + "gone-too.txt: ", 0), 0u) << host.Skipped[3];
}

// A row that cannot be added counts as a failure of its file: the file is reported, its
// progress step still comes, and the run goes on.
TEST_P(SearchThreadTest, ARowThatCannotBeAddedIsReportedAndTheRunGoesOn) {
    struct RefusingHost : RecordingHost {
        void AppendRow(const std::u16string& number, const std::u16string& path,
                       const std::u16string& count) override {
            if (Rows.empty() && !Refused) {
                Refused = true;
                throw std::runtime_error("no room for a row");
            }
            RecordingHost::AppendRow(number, path, count);
        }
        bool Refused = false;
    };
    TempFolder folder;
    const std::string d = folder.Path() + "/";
    RefusingHost host;
    StartSearch(host, {folder.Write("1.txt", "abc"), folder.Write("2.txt", "abc")}, "abc");
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(
        host.Log,
        Concat(
            {FileStep(0, "1.txt"), {"row 1 " + d + "2.txt 1"}, FileStep(1, "2.txt"), EndRunLog}));
    ExpectIdle(host);
    EXPECT_EQ(host.Skipped, std::vector<std::string>{d + "1.txt: no room for a row"});
}

// A Stop between the Search command and BeginRun: the first file is still searched and shown.
TEST_P(SearchThreadTest, AStopBeforeTheRunStartsStillProcessesTheFirstFile) {
    TempFolder folder;
    const std::string d = folder.Path() + "/";
    RecordingHost host;
    StartSearch(host, {folder.Write("1.txt", "abc"), folder.Write("2.txt", "abc")}, "ABC");
    host.Search.Stop();
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(host.Log, Concat({{"row 1 " + d + "1.txt 1"}, FileStep(0, "1.txt"), EndRunLog}));
    ExpectIdle(host);
}

// A Stop while the run goes on is seen by the next progress step: that file is finished and
// shown, no later file is searched or shown (the next one may have been read ahead).
TEST_P(SearchThreadTest, AStopDuringTheRunEndsItAfterTheFileInHand) {
    TempFolder folder;
    const std::string d = folder.Path() + "/";
    std::vector<std::string> paths;
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"})
        paths.push_back(folder.Write(name, "abc\n"));
    RecordingHost host;
    // Stopped once the first file's progress shows, while file 2 is in hand (files counted
    // ahead and handed over together are stepped one by one all the same).
    host.AtPosition = [&](int position) {
        if (position != 1) return;
        EXPECT_EQ(host.Search.SearchBusy, 1);
        host.Search.Stop();
    };
    StartSearch(host, paths, "abc");
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(host.Log, Concat({{"row 1 " + d + "1.txt 1"},
                                FileStep(0, "1.txt"),
                                {"row 2 " + d + "2.txt 1"},
                                FileStep(1, "2.txt"),
                                EndRunLog}));
    ExpectIdle(host);
}

// A list several times as long as the files counted ahead at once: every file is stepped once,
// in list order, with its own count or failure, up to the file in hand when Stop came, however
// the counting threads took turns.
TEST_P(SearchThreadTest, AListLongerThanTheCountingWindowIsSteppedInOrderUpToAStop) {
    TempFolder folder;
    const int files = 3 * SearchAhead::Window + 100, stopAt = 2 * SearchAhead::Window + 500;
    std::vector<std::string> paths;
    std::vector<std::string> rows, skipped;
    for (int k = 0; k < files; ++k) {
        const std::string name = std::to_string(k) + ".txt";
        std::string text;
        for (int line = 0; line < k % 5; ++line) text += "abc\n";
        // Every 97th file is gone by the time it is read.
        paths.push_back(k % 97 == 0 ? folder.Path() + "/" + name : folder.Write(name, text));
        if (k > stopAt) continue;
        if (k % 97 == 0)
            skipped.push_back(paths.back());
        else if (k % 5 != 0)
            rows.push_back(paths.back() + " " + std::to_string(k % 5));
    }
    RecordingHost host;
    host.AtPosition = [&](int position) {
        if (position == stopAt) host.Search.Stop();
    };
    StartSearch(host, paths, "abc");
    ASSERT_TRUE(host.RunUntilIdle());
    std::vector<std::string> seenRows, seenSkipped;
    for (const auto& row : host.Rows) seenRows.push_back(row.Path + " " + row.Count);
    for (const std::string& line : host.Skipped)
        seenSkipped.push_back(line.substr(0, line.find(": ")));
    EXPECT_EQ(seenRows, rows);
    EXPECT_EQ(seenSkipped, skipped);
    std::vector<std::string> positions, expected;
    for (const std::string& line : host.Log)
        if (line.rfind("position ", 0) == 0) positions.push_back(line);
    for (int position = 1; position <= stopAt + 1; ++position)
        expected.push_back("position " + std::to_string(position));
    expected.push_back("position 0");
    EXPECT_EQ(positions, expected);
    ExpectIdle(host);
}

// Two Search commands before the first BeginRun: one worker owns the run, the other is refused
// and ends without reading a file and without an EndRun of its own.
TEST_P(SearchThreadTest, ASecondWorkerBeforeTheFirstBeginRunEndsWithoutEffect) {
    TempFolder folder;
    const std::string d = folder.Path() + "/";
    const std::vector<std::string> paths = {folder.Write("a.txt", "abc\n"),
                                            folder.Write("b.txt", "x\n")};
    RecordingHost host;
    StartSearch(host, paths, "abc");
    StartSearch(host, paths, "abc");
    // Both BeginRun steps wait before the main thread runs either.
    for (int i = 0; i < 20000 && QueuedSynchronizeCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(QueuedSynchronizeCount(), 2);
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(
        host.Log,
        Concat(
            {{"row 1 " + d + "a.txt 1"}, FileStep(0, "a.txt"), FileStep(1, "b.txt"), EndRunLog}));
    ExpectIdle(host);
}

// The search text and the row's path are narrow text in the host's code page: both come back
// from it as the code page lets them.
TEST_P(SearchThreadTest, TheTextAndTheRowPathPassThroughTheHostCodePage) {
    TempFolder folder;
    const std::string d = folder.Path() + "/";
    const std::vector<std::string> paths = {
        // U+65E5 is not in windows-1252: the row shows "?" for it.
        folder.Write("sub/\xE6\x97\xA5.txt",
                     "\xEF\xBB\xBF"
                     "caf\xC3\x89\n"),
        // No mark: read in windows-1252, where E9 is e-acute.
        folder.Write("plain.txt", "CAF\xE9 caf\xE9\nCAFE\n"),
    };
    RecordingHost host(CodePage::Windows1252());
    StartSearch(host, paths, "caf\xE9");  // windows-1252 narrow text
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(host.Log, Concat({{"row 1 " + d + "sub/?.txt 1"},
                                FileStep(0, "?.txt"),
                                {"row 2 " + d + "plain.txt 1"},
                                FileStep(1, "plain.txt"),
                                EndRunLog}));
    EXPECT_TRUE(host.Skipped.empty());
}

// The rows of a finished run, each as "PATH COUNT", sorted.
std::vector<std::string> SortedRows(const RecordingHost& host) {
    std::vector<std::string> rows;
    for (const RecordingHost::Row& row : host.Rows) rows.push_back(row.Path + " " + row.Count);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The worker keeps to the limit the walk used: a file at the limit is searched; a file that
// has grown past it since the walk listed it is skipped with its reason, as is a file one byte
// over it given to the worker directly.
TEST_P(SearchThreadTest, AFileLargerThanTheLimitNowIsSkippedWithItsReason) {
    constexpr int32_t limit = 100;
    TempFolder folder;
    const std::string d = folder.Path() + "/";
    const std::string line = "abc\n";
    folder.Write("at.txt", line + std::string(limit - line.size(), 'x'));
    folder.Write("grows.txt", line);
    folder.Write("small.txt", line);
    TStringList fileList, dirList;
    CollectFiles(fileList, dirList, limit, false, folder.Path(), CodePage::Utf8());
    ASSERT_EQ(fileList.Count(), 3);
    // After the walk, before the worker: the file grows one byte past the limit.
    folder.Write("grows.txt", line + std::string(limit + 1 - line.size(), 'x'));
    fileList.Add(PathFromBytes(folder.Write("over.txt", line + std::string(limit - 3, 'x'))));

    RecordingHost host(CodePage::Utf8());
    host.Search.Request();
    new SearchThread(host, fileList, "abc", limit);
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(SortedRows(host), (std::vector<std::string>{d + "at.txt 1", d + "small.txt 1"}));
    EXPECT_EQ(host.Skipped, (std::vector<std::string>{
                                d + "grows.txt: " + d + "grows.txt: larger than the size limit",
                                d + "over.txt: " + d + "over.txt: larger than the size limit"}));
    EXPECT_EQ(host.Position, 0);
    ExpectIdle(host);
}

// A limit of 0 searches empty files only; a negative one (the walk lists nothing then)
// searches none.
TEST_P(SearchThreadTest, ALimitOfZeroOrLessReadsNoByteOfAFile) {
    TempFolder folder;
    const std::string d = folder.Path() + "/";
    const std::vector<std::string> paths = {folder.Write("empty.txt", ""),
                                            folder.Write("one.txt", "a")};
    for (int32_t limit : {0, -1}) {
        RecordingHost host(CodePage::Utf8());
        StartSearch(host, paths, "a", limit);
        ASSERT_TRUE(host.RunUntilIdle());
        EXPECT_TRUE(host.Rows.empty());
        std::vector<std::string> expected = {d + "one.txt: " + d +
                                             "one.txt: larger than the size limit"};
        if (limit < 0)
            expected.insert(expected.begin(),
                            d + "empty.txt: " + d + "empty.txt: larger than the size limit");
        EXPECT_EQ(host.Skipped, expected) << "limit " << limit;
    }
}

// A file of the kernel's that reports size 0 and yields far more (the page map: 8 bytes for
// every page of the address space) is read no further than the limit allows, and skipped. The
// page map takes reads of whole 8-byte entries only, so the limit is one below a multiple of 8.
TEST_P(SearchThreadTest, AFileThatYieldsMoreThanItReportsStopsAtTheLimit) {
    const std::string pagemap = "/proc/self/pagemap";
    struct stat st {};
    char probe[8];
    const int fd = open(pagemap.c_str(), O_RDONLY | O_CLOEXEC);
    const bool readable = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                          st.st_size == 0 && read(fd, probe, sizeof probe) == sizeof probe;
    if (fd >= 0) close(fd);
    if (!readable) GTEST_SKIP() << pagemap << " cannot be read here";
    RecordingHost host(CodePage::Utf8());
    StartSearch(host, {pagemap}, "x", 4095);
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_TRUE(host.Rows.empty());
    EXPECT_EQ(host.Skipped,
              std::vector<std::string>{pagemap + ": " + pagemap + ": larger than the size limit"});
}

// A search text with a byte that is not UTF-8 (the lone surrogate that stands for it) finds
// that byte alone, never the last byte of a valid four-byte sequence, in the bytes of a file
// without a mark and in the lines of a UTF-16 file.
TEST_P(SearchThreadTest, ATextOfALoneSurrogateNeverMatchesHalfOfAPair) {
    TempFolder folder;
    const std::string d = folder.Path() + "/";
    const std::string pair = "\xF0\x9F\x82\xA0";  // U+1F0A0: D83C DCA0
    const std::vector<std::string> paths = {
        folder.Write("pair.txt", "x" + pair + "\n" + pair + "\n"),
        folder.Write("lone.txt", "x\xA0y\n" + pair + "\xA0\n\xF0\x9F\xA0\n\xA0"),
        folder.Write("pair16.txt", std::string("\xFF\xFE"
                                               "x\0\x3C\xD8\xA0\xDC",
                                               8)),
        folder.Write("lone16.txt", std::string("\xFF\xFE"
                                               "\xA0\xDC\x3C\xD8",
                                               6)),
    };
    RecordingHost host(CodePage::Utf8());
    StartSearch(host, paths, "\xA0");
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(SortedRows(host), (std::vector<std::string>{d + "lone.txt 4", d + "lone16.txt 1"}));
    EXPECT_TRUE(host.Skipped.empty());
}

}  // namespace
