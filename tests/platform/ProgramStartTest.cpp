// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "ProgramStart.h"
#include "TempFolder.h"

namespace {

// A temporary folder as the only PATH entry, holding a fake program that writes its arguments,
// one a line, to a file next to it once it has run.
class ProgramStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = getenv("PATH")) OldPath = old;
        setenv("PATH", Bin.c_str(), 1);
    }
    void TearDown() override {
        if (OldPath)
            setenv("PATH", OldPath->c_str(), 1);
        else
            unsetenv("PATH");
    }

    // Writes the fake program `name` into the PATH folder.
    void MakeProgram(const std::string& name, bool executable = true) {
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                             Folder / "args.tmp" + "'\n/bin/mv '" + Folder / "args.tmp" + "' '" +
                             Folder / "args" + "'\n";
        std::string path = Folder.Write("bin/" + name, script);
        chmod(path.c_str(), executable ? 0755 : 0644);
    }

    // The arguments the fake program recorded, once it has run (it is not waited for).
    std::string RecordedArguments() {
        const std::string path = Folder / "args";
        for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Folder.Read(path);
    }

    TempFolder Folder;
    std::string Bin = Folder.MakeFolder("bin");
    std::optional<std::string> OldPath;
};

TEST_F(ProgramStartTest, FindsProgramAsGivenAndLeavesNoChildBehind) {
    MakeProgram("editor");
    EXPECT_EQ(StartProgram("editor", {"/tmp/a.txt"}), StartResult::Started);
    EXPECT_EQ(RecordedArguments(), "/tmp/a.txt\n");
    // The started program is not our child, so it can never linger as our zombie.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProgramStartTest, FindsProgramWithoutExe) {
    MakeProgram("notepad++");
    EXPECT_EQ(StartProgram("notepad++.exe", {"x"}), StartResult::Started);
    EXPECT_EQ(RecordedArguments(), "x\n");
}

TEST_F(ProgramStartTest, PrefersTheNameAsGiven) {
    MakeProgram("tool.exe");
    EXPECT_EQ(StartProgram("tool.exe", {"given"}), StartResult::Started);
    EXPECT_EQ(RecordedArguments(), "given\n");
}

TEST_F(ProgramStartTest, NotFound) {
    MakeProgram("plain", /*executable=*/false);
    Folder.MakeFolder("bin/folder");
    EXPECT_EQ(StartProgram("missing.exe", {}), StartResult::NotFound);
    EXPECT_EQ(StartProgram("missing", {}), StartResult::NotFound);
    EXPECT_EQ(StartProgram("plain", {}), StartResult::NotFound);
    EXPECT_EQ(StartProgram("folder", {}), StartResult::NotFound);
    EXPECT_EQ(StartProgram("", {}), StartResult::NotFound);
    EXPECT_EQ(StartProgram("xdg-open", {}), StartResult::NotFound);
    EXPECT_EQ(OpenWithDefaultApplication("/tmp/a.txt"), StartResult::NotFound);
}

TEST_F(ProgramStartTest, FailsWhenTheProgramCannotBeRun) {
    std::string path = Folder.Write("bin/broken", "#!/nonexistent/interpreter\n");
    chmod(path.c_str(), 0755);
    EXPECT_EQ(StartProgram("broken", {}), StartResult::Failed);
}

TEST_F(ProgramStartTest, ArgumentsArriveUnchangedWithoutAShell) {
    MakeProgram("editor");
    const std::string tricky = "/tmp/my file 'one' \"two\"; $(touch " + Folder / "pwned" +
                               ") `touch " + Folder / "pwned2" + "` & | > * ~";
    EXPECT_EQ(StartProgram("editor", {tricky, ""}), StartResult::Started);
    EXPECT_EQ(RecordedArguments(), tricky + "\n\n");
    EXPECT_FALSE(std::filesystem::exists(Folder / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(Folder / "pwned2"));
}

TEST_F(ProgramStartTest, OpenersUseXdgOpenWithOneArgument) {
    MakeProgram("xdg-open");
    EXPECT_EQ(OpenUrl("https://orvanta.example.org/forms/general/"), StartResult::Started);
    EXPECT_EQ(RecordedArguments(), "https://orvanta.example.org/forms/general/\n");
    std::filesystem::remove(Folder / "args");
    EXPECT_EQ(OpenWithDefaultApplication("/tmp/a b.txt"), StartResult::Started);
    EXPECT_EQ(RecordedArguments(), "/tmp/a b.txt\n");
    std::filesystem::remove(Folder / "args");
    // A relative name that looks like an option is passed as a path.
    EXPECT_EQ(OpenWithDefaultApplication("-n.txt"), StartResult::Started);
    EXPECT_EQ(RecordedArguments(), "./-n.txt\n");
}

}  // namespace
