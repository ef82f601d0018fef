// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "CodePage.h"
#include "CollectFiles.h"
#include "FileSeam.h"
#include "FolderWalk.h"
#include "TStringList.h"
#include "TThread.h"
#include "TempFolder.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::u16string> Lines(const TStringList& list) {
    std::vector<std::u16string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
    return lines;
}

bool WaitForNoThread(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (RunningThreadCount() != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Folders `folders` of `files` files each.
void MakeTree(const TempFolder& folder, int folders, int files) {
    for (int d = 0; d < folders; ++d)
        for (int f = 0; f < files; ++f)
            folder.Write("d" + std::to_string(d) + "/f" + std::to_string(f), "x");
}

TEST(FolderWalkTest, GivesTheListOfCollectFiles) {
    TempFolder folder;
    MakeTree(folder, 12, 3);
    folder.Write("top", "t");
    TStringList files, dirs;
    CollectFiles(files, dirs, 524288, true, folder.Path(), CodePage::Utf8());
    FolderWalk walk(524288, true, folder.Path(), CodePage::Utf8());
    ASSERT_TRUE(walk.WaitForEnd(20s));
    EXPECT_EQ(Lines(walk.FileList()), Lines(files));
    EXPECT_EQ(walk.FilesCollected(), files.Count());
    EXPECT_TRUE(WaitForNoThread(5s));
}

std::atomic<int> ReadDirCalls{0};

// A listing that takes a millisecond for every entry, as on a slow network share.
dirent* SlowReadDir(DIR* dir) {
    ++ReadDirCalls;
    std::this_thread::sleep_for(1ms);
    return readdir(dir);
}

// A slow walk counts its files as it goes, and one that is let go before its end stops at once
// and ends on its own thread.
TEST(FolderWalkTest, ASlowWalkCountsAsItGoesAndStopsWhenLetGo) {
    TempFolder folder;
    constexpr int Folders = 40, Files = 6;  // about 330 entries: a third of a second
    MakeTree(folder, Folders, Files);
    FileSeamGuard restore;
    Seam().ReadDir = SlowReadDir;
    ReadDirCalls = 0;
    auto walk = std::make_unique<FolderWalk>(524288, true, folder.Path(), CodePage::Utf8());
    EXPECT_FALSE(walk->WaitForEnd(20ms));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (walk->FilesCollected() < 2 * Files && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(walk->FilesCollected(), 2 * Files);
    EXPECT_LT(walk->FilesCollected(), Folders * Files);
    walk.reset();
    const int callsAtStop = ReadDirCalls;
    ASSERT_TRUE(WaitForNoThread(10s));
    // The walk's thread and its helper may each finish the entry in hand.
    EXPECT_LE(ReadDirCalls - callsAtStop, 2);
}

}  // namespace
