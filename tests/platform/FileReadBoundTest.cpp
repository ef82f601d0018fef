// SPDX-License-Identifier: MIT
// A read with a size limit: never more than the limit plus one byte, whatever size the file
// reports or reaches while it is read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "FileRead.h"
#include "FileSeam.h"
#include "TempFolder.h"

namespace {

// What the seam below has seen and what it reports. Reads run on the test's own thread.
struct Watch {
    long long ReportedSize = -1;  // the size fstat reports for a regular file; -1: the real one
    std::size_t BytesRead = 0;
    int Reads = 0;
};
Watch watch;

int WatchedFstat(int fd, struct stat* st) {
    const int result = ::fstat(fd, st);
    if (result == 0 && S_ISREG(st->st_mode) && watch.ReportedSize >= 0)
        st->st_size = static_cast<off_t>(watch.ReportedSize);
    return result;
}

ssize_t WatchedRead(int fd, void* buffer, size_t count) {
    const ssize_t got = ::read(fd, buffer, count);
    ++watch.Reads;
    if (got > 0) watch.BytesRead += static_cast<std::size_t>(got);
    return got;
}

struct BoundCase {
    const char* Name;
    std::size_t FileSize;    // bytes on disk
    long long ReportedSize;  // what fstat says; -1: the real size
    std::int64_t SizeLimit;
    std::size_t BufferSize;  // the reused buffer's size before the read
    bool Read;               // read whole, or refused as larger than the limit
    std::size_t MostBytesRead;
    int MostReads;
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.Name; }

const std::vector<BoundCase> Cases = {
    // A file at the limit is read with one read: the short read that ends at the reported
    // size needs no second read to find the end.
    {"SizeEqualToTheLimitIsReadInOneRead", 1000, -1, 1000, 0, true, 1000, 1},
    {"SizeBelowTheLimitIsReadInOneRead", 999, -1, 1000, 0, true, 999, 1},
    {"OneByteOverTheLimitIsRefusedUnread", 1001, -1, 1000, 0, false, 0, 0},
    {"LimitZeroReadsAnEmptyFile", 0, -1, 0, 0, true, 0, 1},
    {"LimitZeroRefusesOneByteUnread", 1, -1, 0, 0, false, 0, 0},
    {"LimitZeroReadsAtMostOneByteOfAFileReportingNone", 5, 0, 0, 0, false, 1, 1},
    {"ReportingNoneAndWithinTheLimitIsReadWhole", 3000, 0, 5000, 0, true, 3000, 3},
    {"ReportingNoneAndEndingAtTheLimitIsReadWhole", 5000, 0, 5000, 0, true, 5000, 4},
    {"ReportingNoneAndOverTheLimitStopsOneBytePastIt", 100000, 0, 5000, 0, false, 5001, 3},
    {"GrownPastTheLimitSinceFstatStopsOneBytePastIt", 100000, 10, 50, 0, false, 51, 4},
    {"GrownWithinTheLimitSinceFstatIsReadWhole", 40, 10, 50, 0, true, 40, 4},
    {"ALargeReusedBufferDoesNotWidenTheBound", 100000, 0, 100, 1 << 20, false, 101, 1},
    {"ALargeReusedBufferStillReadsAFileAtTheLimit", 100, 0, 100, 1 << 20, true, 100, 2},
    {"ANegativeLimitRefusesEvenAnEmptyFile", 0, -1, -1, 0, false, 0, 0},
    {"NoLimitReadsAFileReportingNoneToItsEnd", 100000, 0, NoSizeLimit, 0, true, 100000, 7},
};

class FileReadBoundTest : public testing::TestWithParam<BoundCase> {};

TEST_P(FileReadBoundTest, ReadsAtMostTheLimitPlusOneByte) {
    const BoundCase& c = GetParam();
    TempFolder folder;
    std::string bytes(c.FileSize, 'x');
    for (std::size_t i = 0; i < bytes.size(); i += 64) bytes[i] = '\n';
    const std::string path = folder.Write("file", bytes);

    FileSeamGuard guard;
    Seam().Fstat = WatchedFstat;
    Seam().Read = WatchedRead;
    watch = Watch{};
    watch.ReportedSize = c.ReportedSize;
    std::string buffer(c.BufferSize, '\0');
    FolderCache folders;
    std::string outcome;
    try {
        outcome =
            "read " + std::to_string(ReadFileBytesAt(path, buffer, folders, c.SizeLimit).size());
    } catch (const EFileError& e) {
        outcome = e.what();
    }
    EXPECT_EQ(outcome, c.Read ? "read " + std::to_string(c.FileSize)
                              : path + ": larger than the size limit");
    EXPECT_LE(watch.BytesRead, c.MostBytesRead);
    EXPECT_LE(watch.Reads, c.MostReads);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileReadBoundTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<BoundCase>& row) {
                             return std::string(row.param.Name);
                         });

// Every form of the read takes the same bound; the forms without one read to the end.
TEST(FileReadBound, EveryFormKeepsToTheLimit) {
    TempFolder folder;
    const std::string path = folder.Write("file", std::string(10, 'a'));
    const std::u16string wide = PathFromBytes(path);
    std::string buffer;
    FolderCache folders;
    EXPECT_EQ(ReadFileBytes(wide, buffer, 10).size(), 10u);
    EXPECT_EQ(ReadFileBytes(wide, buffer, folders, 10).size(), 10u);
    EXPECT_THROW(ReadFileBytes(wide, buffer, 9), EFileError);
    EXPECT_THROW(ReadFileBytes(wide, buffer, folders, 9), EFileError);
    EXPECT_EQ(ReadFileBytes(wide, buffer).size(), 10u);
    EXPECT_EQ(ReadFileBytes(wide, buffer, folders).size(), 10u);
    EXPECT_EQ(ReadFileBytesAt(path, buffer, folders).size(), 10u);
}

}  // namespace
