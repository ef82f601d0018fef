// Runs the built orvanta-cli on small folders on disk and checks what a script sees: standard
// output, standard error, the exit code and the files afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TempFolder.h"

extern char** environ;

namespace {

struct CliResult {
    int Code = -1;
    std::string Out;
    std::string Err;
};

// Runs `program` with `args` and `input` on its standard input.
CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = "") {
    TempFolder io;
    const std::string in = io.Write("in", input), out = io / "out", err = io / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    CliResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.Out = io.Read("out");
    result.Err = io.Read("err");
    return result;
}

CliResult Cli(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(ORVANTA_CLI, args, input);
}

// The rows of a search output (without the last line), each as "PATH<TAB>COUNT", sorted: the
// order within a folder is the order of the folder listing.
std::vector<std::string> SortedRows(const std::string& out) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        rows.push_back(out.substr(start, end - start));
    if (!rows.empty()) rows.pop_back();  // "Search Done."
    for (std::string& row : rows) row = row.substr(row.find('\t') + 1);
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(CliSearch, WritesNumberedRowsThenTheDoneText) {
    TempFolder root;
    root.Write("a.txt", "foo\nbar\r\nFOO and fOo\n");
    root.Write("sub/b.txt", "xfoox");
    root.Write("sub/none.txt", "nothing here\n");
    const CliResult result = Cli({"search", root.Path(), "foo"});
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(result.Out,
              "1\t" + root / "a.txt" + "\t2\n2\t" + root / "sub/b.txt" + "\t1\nSearch Done.\n");
    EXPECT_EQ(result.Err, "");
}

TEST(CliSearch, ListsEachLevelBeforeTheNext) {
    TempFolder root;
    for (const char* path : {"A/A1/A2/d3.txt", "A/A1/d2.txt", "A/d1.txt", "B/d1.txt", "d0.txt",
                             "C/C1/d2.txt", "C/d1.txt"})
        root.Write(path, "match\n");
    const CliResult result = Cli({"search", root.Path(), "MATCH"});
    ASSERT_EQ(result.Code, 0);
    // The depth of each row's file, in output order: the digit in its name.
    std::string depths;
    for (std::size_t at = 0; (at = result.Out.find(".txt\t", at)) != std::string::npos; ++at)
        depths += result.Out[at - 1];
    EXPECT_EQ(depths, "0111223");
}

TEST(CliSearch, RefusesWithExitTwoAndNothingOnStdout) {
    TempFolder root;
    root.Write("a.txt", "foo\n");
    struct Case {
        std::vector<std::string> Args;
        std::string Err;  // the whole of stderr; empty: any single line
    };
    const Case cases[] = {
        {{"search", root / "missing", "foo"}, "orvanta-cli: no such folder: " + root / "missing"},
        {{"search", root / "a.txt", "foo"}, "orvanta-cli: no such folder: " + root / "a.txt"},
        {{"search", root.Path(), ""}, "orvanta-cli: the search text is empty"},
        {{"search", "--size-limit", "1,048,576", root.Path(), "foo"},
         "'1,048,576' is not a valid integer value"},
        {{"search", "--size-limit=", root.Path(), "foo"}, "'' is not a valid integer value"},
        {{"search", "--bogus", root.Path(), "foo"}, ""},
        {{"search", "--first-only", root.Path(), "foo"}, ""},
        {{"search", "--code-page", "latin-9", root.Path(), "foo"}, ""},
        {{"search", root.Path()}, ""},
        {{"search", root.Path(), "foo", "bar"}, ""},
        {{"replace", "foo"}, ""},
        {{"replace", "--size-limit", "5", "a", "b"}, ""},
        {{"find", root.Path(), "foo"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.Args) shown += "[" + arg + "]";
        SCOPED_TRACE(shown);
        const CliResult result = Cli(c.Args);
        EXPECT_EQ(result.Code, 2);
        EXPECT_EQ(result.Out, "");
        if (!c.Err.empty()) {
            EXPECT_EQ(result.Err, c.Err + "\n");
        }
        EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
    }
    EXPECT_EQ(root.Read("a.txt"), "foo\n");
}

TEST(CliSearch, SizeLimitAndSubfoldersChooseTheFiles) {
    TempFolder root;
    root.Write("empty.txt", "");
    root.Write("small.txt", "foo\n");  // 4 bytes
    root.Write("big.txt", "foo\n" + std::string(600000, 'x'));
    root.Write("sub/deep.txt", "foo\n");
    const std::string small = "small.txt\t1", big = "big.txt\t1", deep = "sub/deep.txt\t1";
    struct Case {
        std::vector<std::string> Options;
        std::vector<std::string> Rows;  // relative, sorted
    };
    const Case cases[] = {
        {{}, {small, deep}},
        {{"--no-subfolders"}, {small}},
        {{"--size-limit", "0"}, {}},
        {{"--size-limit", "-1"}, {}},
        {{"--size-limit", "3"}, {}},
        {{"--size-limit", "4"}, {small, deep}},
        {{"--size-limit", "$100000"}, {big, small, deep}},
        {{"--size-limit=0x100000", "--no-subfolders"}, {big, small}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"search"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(root.Path());
        args.push_back("foo");
        std::vector<std::string> expected;
        for (const std::string& row : c.Rows) expected.push_back(root.Path() + "/" + row);
        std::sort(expected.begin(), expected.end());
        SCOPED_TRACE(testing::PrintToString(c.Options));
        const CliResult result = Cli(args);
        EXPECT_EQ(result.Code, 0);
        EXPECT_EQ(SortedRows(result.Out), expected);
        EXPECT_TRUE(result.Out.ends_with("Search Done.\n"));
    }
}

TEST(CliSearch, WritesANameThatIsNotUtf8AsItsBytes) {
    TempFolder root;
    root.Write("caf\xE9.txt", "foo\n");
    root.Write("d\xFF/x\x80.txt", "foo\n");
    const CliResult result = Cli({"search", "--no-subfolders", root.Path(), "foo"});
    EXPECT_EQ(result.Out, "1\t" + root / "caf\xE9.txt" + "\t1\nSearch Done.\n");
    EXPECT_EQ(
        SortedRows(Cli({"search", root.Path(), "foo"}).Out),
        (std::vector<std::string>{root / "caf\xE9.txt" + "\t1", root / "d\xFF/x\x80.txt\t1"}));
}

TEST(CliSearch, CodePageAppliesToTheTextAndToFilesWithoutAMark) {
    TempFolder root;
    root.Write("latin.txt", "Caf\xE9\n");     // Windows-1252 bytes
    root.Write("utf8.txt", "Caf\xC3\xA9\n");  // UTF-8 bytes, no mark
    root.Write("marked.txt",
               "\xEF\xBB\xBF"
               "Caf\xC3\xA9\n");  // UTF-8 with its mark
    struct Case {
        std::string CodePage;
        std::vector<std::string> Rows;
    };
    const Case cases[] = {
        {"utf-8", {"marked.txt\t1", "utf8.txt\t1"}},
        {"windows-1252", {"latin.txt\t1", "marked.txt\t1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CodePage);
        std::vector<std::string> expected;
        for (const std::string& row : c.Rows) expected.push_back(root.Path() + "/" + row);
        // The text arrives as UTF-8 whatever the code page of the run.
        const CliResult result =
            Cli({"search", "--code-page", c.CodePage, root.Path(), "CAF\xC3\x89"});
        EXPECT_EQ(result.Code, 0);
        EXPECT_EQ(SortedRows(result.Out), expected);
    }
}

TEST(CliSearch, NamesAFileItCannotReadAndGoesOn) {
    TempFolder root;
    root.Write("bad.txt",
               "\xEF\xBB\xBF"
               "foo \xFF\n");  // invalid UTF-8 after the UTF-8 mark
    root.Write("sub/good.txt", "foo\n");
    const CliResult result = Cli({"search", root.Path(), "foo"});
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(result.Out, "1\t" + root / "sub/good.txt" + "\t1\nSearch Done.\n");
    EXPECT_TRUE(result.Err.starts_with("orvanta-cli: " + root / "bad.txt" + ": ")) << result.Err;
    EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
    EXPECT_EQ(result.Err.find(root / "bad.txt"), result.Err.rfind(root / "bad.txt"))
        << "the path is named once: " << result.Err;
}

TEST(CliReplace, OptionsAreTheReplaceChecks) {
    struct Case {
        std::vector<std::string> Options;
        std::string After;
    };
    const Case cases[] = {
        {{}, "bar bar\nbar\n"},
        {{"--case-sensitive"}, "Foo bar\nbar\n"},
        {{"--first-only"}, "bar foo\nfoo\n"},
        {{"--first-only", "--case-sensitive"}, "Foo bar\nfoo\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Options));
        TempFolder root;
        const std::string file = root.Write("a.txt", "Foo foo\nfoo\n");
        const std::string untouched = root.Write("b.txt", "foo\n");
        std::vector<std::string> args{"replace"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.insert(args.end(), {"foo", "bar", file});
        const CliResult result = Cli(args);
        EXPECT_EQ(result.Code, 0);
        EXPECT_EQ(result.Out, "Replace Done.\n");
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(root.Read(file), c.After);
        EXPECT_EQ(root.Read(untouched), "foo\n");
    }
}

TEST(CliReplace, TakesPathsFromArgumentsThenFromStdinInOrder) {
    TempFolder root;
    const std::string a = root.Write("a.txt", "a\n");
    const std::string b = root.Write("sub/b.txt", "xa\n");
    // a.txt is named twice, so it is processed twice; an empty line names no file.
    const CliResult result =
        Cli({"replace", "a", "aa", a, "--files-from", "-"}, a + "\n\n" + b + "\n");
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(result.Out, "Replace Done.\n");
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(root.Read(a), "aaaa\n");
    EXPECT_EQ(root.Read(b), "xaa\n");
}

TEST(CliReplace, RefusesATextTheCodePageCannotHold) {
    TempFolder root;
    const std::string file = root.Write("a.txt", "\xC4\x80 A\n");  // "Ā A"
    // "Ā" would reach the worker as its look-alike "A" and replace the wrong text.
    const CliResult result = Cli({"replace", "--code-page", "windows-1252", "\xC4\x80", "B", file});
    EXPECT_EQ(result.Code, 2);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
    EXPECT_EQ(root.Read(file), "\xC4\x80 A\n");
}

TEST(CliPipeline, SearchOutputFeedsReplace) {
    TempFolder root;
    const std::string a = root.Write("a.txt", "foo\nkeep\n");
    const std::string b = root.Write("x y/b.txt", "a FOO b\n");
    const std::string c = root.Write("x y/c.txt", "no match\n");
    const std::string cli = ORVANTA_CLI;
    const std::string script = "'" + cli + "' search '" + root.Path() +
                               "' foo | head -n -1 | cut -f2 | '" + cli +
                               "' replace foo bar --files-from -";
    const CliResult result = RunProgram("/bin/sh", {"-c", script});
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(result.Out, "Replace Done.\n");
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(root.Read(a), "bar\nkeep\n");
    EXPECT_EQ(root.Read(b), "a bar b\n");
    EXPECT_EQ(root.Read(c), "no match\n");  // not listed, so not rewritten
}

TEST(CliHelp, PrintsUsageOnStdout) {
    const CliResult result = Cli({"--help"});
    EXPECT_EQ(result.Code, 0);
    EXPECT_TRUE(result.Out.starts_with("Usage:")) << result.Out;
    EXPECT_EQ(result.Err, "");
}

}  // namespace
