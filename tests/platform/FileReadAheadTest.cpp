// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileReadAhead.h"
#include "TempFolder.h"

namespace {

using namespace std::chrono_literals;

// A hint that only records which paths it was asked for, in order; each file has `Size` bytes
// and is not cached unless `Cached` says so.
class RecordingHint {
public:
    explicit RecordingHint(std::uint64_t size, bool cached = false) : Size(size), Cached(cached) {}
    FileReadAhead::Hint Hint() {
        return [this](const std::string& path) {
            std::lock_guard<std::mutex> hold(Lock);
            Asked.push_back(std::stoi(path));
            return FileReadAhead::Hinted{Size, Cached};
        };
    }
    std::vector<int> AskedSoFar() {
        std::lock_guard<std::mutex> hold(Lock);
        return Asked;
    }
    // Waits until `count` files were asked for (or a while has passed); returns how many were.
    int WaitForAsked(int count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            const int asked = static_cast<int>(AskedSoFar().size());
            if (asked >= count || std::chrono::steady_clock::now() > deadline) return asked;
            std::this_thread::sleep_for(100us);
        }
    }

private:
    const std::uint64_t Size;
    const bool Cached;
    std::mutex Lock;
    std::vector<int> Asked;
};

FileReadAhead::PathOf Numbers() {
    return [](int index) { return std::to_string(index); };
}

// The reader takes file after file; after each, the helper has asked for every file up to the
// bound and for none beyond it, each once, in list order.
TEST(FileReadAheadTest, AsksForTheNextFilesInOrderUpToTheBound) {
    struct Row {
        const char* Name;
        FileReadAhead::Limits Limits;
        std::uint64_t Size;
        int Ahead;  // files asked for and not yet taken, at most
    };
    const std::vector<Row> rows = {
        {"BoundByFiles", {8, 1u << 30}, 100, 8},
        {"BoundByBytes", {100, 35}, 10, 4},  // 30 bytes ahead are below 35: one more file
        {"OneFileAtATime", {1, 1u << 30}, 100, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        constexpr int Count = 60;
        RecordingHint hint(row.Size);
        FileReadAhead ahead(Count, Numbers(), row.Limits, hint.Hint());
        for (int i = 0; i < Count; ++i) {
            ahead.Reached(i);
            const int expected = std::min(i + row.Ahead, Count - 1);
            ASSERT_EQ(hint.WaitForAsked(expected), expected) << "reader at " << i;
            std::this_thread::sleep_for(200us);
            ASSERT_EQ(static_cast<int>(hint.AskedSoFar().size()), expected) << "reader at " << i;
        }
        std::vector<int> inOrder;
        for (int i = 1; i < Count; ++i) inOrder.push_back(i);
        EXPECT_EQ(hint.AskedSoFar(), inOrder);
    }
}

// Files the reader has passed before the helper came to them are not asked for.
TEST(FileReadAheadTest, SkipsFilesTheReaderHasTaken) {
    RecordingHint hint(1);
    {
        FileReadAhead ahead(100, Numbers(), {4, 1u << 30}, hint.Hint());
        ASSERT_EQ(hint.WaitForAsked(4), 4);
        ahead.Reached(50);
        ASSERT_EQ(hint.WaitForAsked(8), 8);
    }
    EXPECT_EQ(hint.AskedSoFar(), (std::vector<int>{1, 2, 3, 4, 51, 52, 53, 54}));
}

// When the files are in the page cache already, the helper leaves ever longer stretches of the
// list to the reader, so a warm run costs it little.
TEST(FileReadAheadTest, AsksForFewFilesWhenTheyAreCached) {
    constexpr int Count = 5000;
    RecordingHint hint(100, true);
    {
        FileReadAhead ahead(Count, Numbers(), {64, 1u << 30}, hint.Hint());
        for (int i = 0; i < Count; ++i) {
            ahead.Reached(i);
            if (i % 64 == 0) std::this_thread::sleep_for(50us);
        }
    }
    const std::vector<int> asked = hint.AskedSoFar();
    EXPECT_LT(asked.size(), Count / 10u);
    for (std::size_t k = 1; k < asked.size(); ++k) EXPECT_LT(asked[k - 1], asked[k]);
}

// Ending before the reader has moved stops the helper at once, within the bound.
TEST(FileReadAheadTest, EndsWithoutTheReader) {
    RecordingHint hint(1);
    { FileReadAhead ahead(1000, Numbers(), {16, 1u << 30}, hint.Hint()); }
    EXPECT_LE(hint.AskedSoFar().size(), 16u);
}

TEST(FileReadAheadTest, SystemHintGivesTheSizeOfARegularFileOnly) {
    TempFolder folder;
    const std::string file = folder.Write("a.txt", "twelve bytes");
    const FileReadAhead::Hint hint = FileReadAhead::SystemHint();
    EXPECT_EQ(hint(file).Bytes, 12u);
    EXPECT_EQ(hint(folder / "missing.txt").Bytes, 0u);
    EXPECT_EQ(hint(folder.Path()).Bytes, 0u);
}

}  // namespace
