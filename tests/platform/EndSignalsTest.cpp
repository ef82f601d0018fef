// SPDX-License-Identifier: MIT
// How the process ends while a write-back is in hand: on TERM, INT and HUP (EndSignals), and
// when the window ends with workers still running (EndSignals::Exit). Each case runs in a
// child process (a death test of the thread-safe style: the test program started anew), which
// holds a write-back just before its rename, when its temporary file has its hidden name, and
// then ends; the parent checks the folder the child left.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "CodePage.h"
#include "EndSignals.h"
#include "FileSeam.h"
#include "LockedFile.h"
#include "TempFolder.h"

namespace {

using namespace std::chrono_literals;

const char* const FolderVariable = "ORVANTA_END_SIGNALS_FOLDER";

std::atomic<bool> RenameReached{false};
// How long the first rename waits, once reached.
std::atomic<int> RenameHoldMilliseconds{0};

int HeldRenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) {
    if (!RenameReached.exchange(true))
        std::this_thread::sleep_for(std::chrono::milliseconds(RenameHoldMilliseconds.load()));
    return renameat(oldDirFd, oldPath, newDirFd, newPath);
}

// Writes "new\n" over `path` through a LockedFile, as a replace does.
void WriteNew(const std::string& path) {
    LockedFile file(PathFromBytes(path));
    std::string buffer;
    file.Read(buffer);
    file.WriteBack("new\n");
}

// In the child: starts the write-back of `folder`/a on a thread of its own, whose rename waits
// `holdMilliseconds`, and returns once that rename has been reached.
void StartHeldWriteBack(const std::string& folder, int holdMilliseconds) {
    RenameHoldMilliseconds = holdMilliseconds;
    Seam().RenameAt = HeldRenameAt;
    std::thread([folder] { WriteNew(folder + "/a"); }).detach();
    while (!RenameReached) std::this_thread::sleep_for(1ms);
}

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The folder of a case: made by the parent, handed to the child through the environment.
class EndSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* given = std::getenv(FolderVariable)) {
            Folder = given;  // the child
            return;
        }
        Own.emplace();
        Folder = Own->Path();
        Own->Write("a", "old a\n");
        Own->Write("b", "old b\n");
        setenv(FolderVariable, Folder.c_str(), 1);
    }
    void TearDown() override {
        if (Own) unsetenv(FolderVariable);
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::optional<TempFolder> Own;
    std::string Folder;
};

// Closing the window during a replace: the file in hand is written back before the process
// ends, rather than cut off with its temporary file left under its hidden name.
TEST_F(EndSignalsTest, ExitFinishesTheWriteBackInHand) {
    EXPECT_EXIT(
        {
            StartHeldWriteBack(Folder, 300);
            EndSignals::Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Read("a"), "new\n");
    EXPECT_EQ(NamesIn(Folder), (std::set<std::string>{"a", "b"}));
}

// TERM: the file in hand is finished, none starts after it, nothing else is left, and the
// status is 128 + 15.
TEST_F(EndSignalsTest, TermFinishesTheFileInHandAndStartsNoOther) {
    EXPECT_EXIT(
        {
            EndSignals::Install();
            StartHeldWriteBack(Folder, 300);
            kill(getpid(), SIGTERM);
            std::this_thread::sleep_for(50ms);
            WriteNew(Folder + "/b");  // waits for ever
            std::_Exit(99);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
    EXPECT_EQ(Read("a"), "new\n");
    EXPECT_EQ(Read("b"), "old b\n");
    EXPECT_EQ(NamesIn(Folder), (std::set<std::string>{"a", "b"}));
}

// A second signal while the first waits: the process ends at once, with 128 + the second's
// number, and the temporary file's hidden name is removed; the file keeps its old content.
TEST_F(EndSignalsTest, SecondSignalEndsAtOnceAndRemovesTheTemporaryName) {
    EXPECT_EXIT(
        {
            EndSignals::Install();
            StartHeldWriteBack(Folder, 60000);
            kill(getpid(), SIGHUP);
            std::this_thread::sleep_for(50ms);
            kill(getpid(), SIGINT);
            std::this_thread::sleep_for(30s);
            std::_Exit(99);
        },
        ::testing::ExitedWithCode(128 + SIGINT), "");
    EXPECT_EQ(Read("a"), "old a\n");
    EXPECT_EQ(NamesIn(Folder), (std::set<std::string>{"a", "b"}));
}

}  // namespace
