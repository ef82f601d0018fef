// SPDX-License-Identifier: MIT
// Runs the built orvanta-cli on small folders on disk and checks what a script sees: standard
// output, standard error, the exit code and the files afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "Version.h"

// Each test builds files in a fresh TempFolder, starts the program through Cli, or through Shell
// where a pipe, a redirection, a current folder or a resource limit is needed, and compares the
// CliResult with literal text or with what grep prints for the same files. Processes are started
// in RunProgram alone; the other helpers build its arguments or cut the captured bytes into rows.
// Tables of cases run in a loop under SCOPED_TRACE, so a failure names its case. Tests share
// constants but no files, so their order does not matter. POSIX leaves the declaration of environ
// to the program; RunProgram passes it on so that a child sees the same environment.
extern char** environ;

namespace {

struct CliResult {
    // Stays -1 when the program could not be started, which no exit status can equal, so a failed
    // start is told apart from each real result.
    int Code = -1;
    // Raw bytes: the tests of -0 find NULs in it, and others find names and lines that are not
    // UTF-8.
    std::string Out;
    std::string Err;
};

// Runs `program` with `args` and `input` on its standard input.
CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = "") {
    // The standard streams are files, not pipes: the parent has only to wait, and a child that
    // writes much to both outputs cannot block on a full pipe. The folder is separate from the
    // test's own, so these files do not turn up in a search.
    TempFolder io;
    // The input file has to exist before the child starts, since it is opened without O_CREAT; the
    // two outputs are made by the child's own opens.
    const std::string in = io.Write("in", input), out = io / "out", err = io / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child, in the order added and before the program begins, so
    // descriptors 0, 1 and 2 are in place from its first instruction and the test's own streams
    // stay untouched.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // By convention argv[0] is the program itself. posix_spawn wants char* without const but does
    // not write to the strings, hence the casts; the pointers refer to `program` and `args`, which
    // outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    // The child finds the end of its arguments by this null pointer; without it the array would be
    // read past its end.
    argv.push_back(nullptr);
    pid_t pid = 0;
    CliResult result;
    // The program is given as a path and PATH is not searched, so callers pass names such as
    // /bin/sh in full. The result is an error number with 0 for success; after a failure there is
    // no child to wait for.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // The outputs are complete once the child has ended, so this wait must come before the
        // reads below.
        waitpid(pid, &status, 0);
        // Follows the shell's convention for a child ended by a signal: exit status 2 gives 2, and
        // a kill by signal 9 gives 128 + 9 = 137.
        result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.Out = io.Read("out");
    result.Err = io.Read("err");
    return result;
}

// The arguments go into argv as they are, with no shell between, so tabs, newlines, quotes and
// bytes that are not UTF-8 reach the program unchanged and need no quoting.
CliResult Cli(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(ORVANTA_CLI, args, input);
}

// `text` as one word of a shell script, whatever bytes it holds.
std::string Quoted(const std::string& text) {
    // Inside single quotes a shell takes each character literally but the single quote itself, so
    // that one closes the quotes, adds an escaped quote and opens them again: it's becomes
    // 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell script, with `input` on its standard input.
CliResult Shell(const std::string& script, const std::string& input = "") {
    // The code is the shell's, which for a pipeline is that of its last command. Scripts that
    // begin the program with exec put it in the shell's place, so its own status comes back
    // directly.
    return RunProgram("/bin/sh", {"-c", script}, input);
}

// The pieces of `out` each ended by `end`; a last piece without its end is kept as well.
std::vector<std::string> Split(const std::string& out, char end) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Two ends in a row give an empty piece, so a stray empty row shows up in a comparison instead
    // of being lost: "a\n\nb" split at the newline gives "a", "" and "b".
    for (std::size_t at; (at = out.find(end, start)) != std::string::npos; start = at + 1)
        pieces.push_back(out.substr(start, at - start));
    // For "a\n" the loop leaves start at 2, the size, and nothing is added; for "a\nb" it leaves 2
    // of 3 and "b" is kept. Callers that must know the last row was ended check that on their own.
    if (start < out.size()) pieces.push_back(out.substr(start));
    return pieces;
}

// The rows of a search output, each as "PATH<TAB>COUNT", sorted: the order within a folder is
// the order of the folder listing.
std::vector<std::string> SortedRows(const std::string& out) {
    std::vector<std::string> rows = Split(out, '\n');
    // Cuts the row's number off, since it depends on the listing order: "1\t/r/a.txt\t2" becomes
    // "/r/a.txt\t2". A row without a tab stays whole, because npos + 1 wraps to 0.
    for (std::string& row : rows) row = row.substr(row.find('\t') + 1);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Counts line ends, so a last line without its newline is not counted. A test that expects one
// line of standard error thereby also expects the message to end in a newline.
std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Invalid UTF-8 after a UTF-8 mark: a file that cannot be read, also by root.
const std::string Unreadable =
    "\xEF\xBB\xBF"
    "foo \xFF\n";

// Names that come apart in rows ended by newlines or in words split at blanks, or that a
// program could take for an option.
const std::vector<std::string> HostileNames = {
    "tab\there.txt",
    "new\nline.txt",
    "ends in a newline\n",
    "-n leading dash.txt",
    "--help",
    "quote'single.txt",
    "quote\"double.txt",
    "back\\slash.txt",
    " leading space",
    "caf\xE9 not utf-8.txt",
    "\xFF\xFE",
    "dir\twith tab/in.txt",
    "dir\nwith newline/-in.txt",
};

// Both streams are compared whole, so one stray byte on either fails the test, as it could break a
// script that reads the rows.
TEST(CliSearch, WritesOnlyRowsOnStdoutAndTheDoneTextOnStderr) {
    TempFolder root;
    root.Write("a.txt", "foo\nbar\r\nFOO and fOo\n");
    root.Write("sub/b.txt", "xfoox");
    root.Write("sub/none.txt", "nothing here\n");
    const CliResult result = Cli({"search", root.Path(), "foo"});
    EXPECT_EQ(result.Code, 0);
    // The last column counts lines, not matches: a.txt has three matches in two lines and shows 2.
    // The first column numbers the rows; none.txt, which has no match, gets no row. The operator /
    // binds tighter than +, so each path is joined before the text around it is added.
    EXPECT_EQ(result.Out, "1\t" + root / "a.txt" + "\t2\n2\t" + root / "sub/b.txt" + "\t1\n");
    EXPECT_EQ(result.Err, "Search Done.\n");
}

// The walk goes level by level. Within a level the order is left open, so the test compares depths
// and not paths. The files are made in an order that is not by depth, so the order of creation
// alone would not give the expected result.
TEST(CliSearch, ListsEachLevelBeforeTheNext) {
    TempFolder root;
    for (const char* path : {"A/A1/A2/d3.txt", "A/A1/d2.txt", "A/d1.txt", "B/d1.txt", "d0.txt",
                             "C/C1/d2.txt", "C/d1.txt"})
        root.Write(path, "match\n");
    const CliResult result = Cli({"search", root.Path(), "MATCH"});
    ASSERT_EQ(result.Code, 0);
    // The depth of each row's file, in output order: the digit in its name.
    std::string depths;
    // Looking for ".txt" with the tab after it finds the end of a path, and the character before
    // it is the digit: "/A/d1.txt\t1" adds "1". The ++at moves past the match just found, or the
    // loop would find it again for ever.
    for (std::size_t at = 0; (at = result.Out.find(".txt\t", at)) != std::string::npos; ++at)
        depths += result.Out[at - 1];
    // One file at depth 0, three at depth 1, two at depth 2 and one at depth 3.
    EXPECT_EQ(depths, "0111223");
}

// The two options are independent: -0 changes what ends a row, from a newline to a NUL, and -l
// changes what the row holds, from number, path and count to the path alone.
TEST(CliSearch, RowFormatFollowsNullAndNamesOnly) {
    TempFolder root;
    const std::string a = root.Write("a.txt", "foo\nfoo\n");
    struct Case {
        std::vector<std::string> Options;
        std::string Out;
    };
    // The NUL is added as std::string(1, '\0') because a literal "\0" would be taken as a C string
    // and add nothing. The last case checks that short options can be written together behind one
    // dash.
    const Case cases[] = {
        {{}, "1\t" + a + "\t2\n"},
        {{"-l"}, a + "\n"},
        {{"-0"}, "1\t" + a + "\t2" + std::string(1, '\0')},
        {{"--null", "--files-with-matches"}, a + std::string(1, '\0')},
        {{"-0l"}, a + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Options));
        std::vector<std::string> args{"search", root.Path(), "foo"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());  // options after operands
        const CliResult result = Cli(args);
        EXPECT_EQ(result.Code, 0);
        EXPECT_EQ(result.Out, c.Out);
        // The NUL ending applies to standard output alone: the done text still ends in a newline.
        EXPECT_EQ(result.Err, "Search Done.\n");
    }
}

// A path can hold any byte except NUL, so rows ended by NUL can be cut apart whatever the names
// are, while newline-ended ones cannot.
TEST(CliSearch, NullEndedRowsKeepEveryName) {
    TempFolder root;
    std::vector<std::string> expected;
    for (const std::string& name : HostileNames) expected.push_back(root.Write(name, "foo\n"));
    root.Write("none.txt", "no match\n");
    std::sort(expected.begin(), expected.end());

    const CliResult rows = Cli({"search", "-0", root.Path(), "foo"});
    EXPECT_EQ(rows.Code, 0);
    // Needed because Split keeps a last piece without its end and so would hide a missing final
    // NUL. It also makes sure that there is at least one row, so front and back below have
    // something to refer to.
    ASSERT_TRUE(rows.Out.ends_with('\0'));
    std::vector<std::string> paths, numbers;
    for (const std::string& row : Split(rows.Out, '\0')) {
        // NUM and COUNT hold no tab: the path is everything between the first and the last.
        const std::size_t first = row.find('\t'), last = row.rfind('\t');
        // With fewer than two tabs first and last are equal, and the length last - first - 1 below
        // would wrap around; the test stops here instead.
        ASSERT_NE(first, last) << row;
        numbers.push_back(row.substr(0, first));
        // A tab in the name falls between the two outer ones: "3\t/r/tab\there.txt\t1" gives the
        // path "/r/tab\there.txt".
        paths.push_back(row.substr(first + 1, last - first - 1));
        EXPECT_EQ(row.substr(last + 1), "1");
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, expected);
    // The paths were sorted but the numbers were not: they are still in output order, so the first
    // must be 1 and the last the number of rows.
    EXPECT_EQ(numbers.front(), "1");
    EXPECT_EQ(numbers.back(), std::to_string(expected.size()));

    const CliResult names = Cli({"search", "-0", "-l", root.Path(), "foo"});
    EXPECT_EQ(names.Code, 0);
    ASSERT_TRUE(names.Out.ends_with('\0'));
    std::vector<std::string> listed = Split(names.Out, '\0');
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

// Search ends with 0 when there is a row, 1 when there is none and 2 after an error. The error
// wins: a run that wrote a row but could not read another file gives 2, and its row is still on
// standard output.
TEST(CliSearch, ExitStatusIsGreps) {
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Files;
        std::string Text;
        int Code;
        std::size_t Rows;
        std::size_t Named;  // files named on stderr as not read
    };
    const Case cases[] = {
        {"a row", {{"a.txt", "foo\n"}, {"b.txt", "bar\n"}}, "foo", 0, 1, 0},
        {"no row", {{"a.txt", "foo\n"}}, "zzz", 1, 0, 0},
        {"no file at all", {}, "foo", 1, 0, 0},
        {"a row and a file not read",
         {{"a.txt", "foo\n"}, {"bad.txt", Unreadable}},
         "foo",
         2,
         1,
         1},
        {"only a file not read", {{"bad.txt", Unreadable}}, "foo", 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Made inside the loop, so that no file of one case is searched in the next.
        TempFolder root;
        for (const auto& [name, bytes] : c.Files) root.Write(name, bytes);
        const CliResult result = Cli({"search", root.Path(), c.Text});
        EXPECT_EQ(result.Code, c.Code);
        EXPECT_EQ(LineCount(result.Out), c.Rows) << result.Out;
        EXPECT_TRUE(result.Err.ends_with("Search Done.\n")) << result.Err;
        // One line for each file that was not read, plus the done text, which comes last even
        // after errors.
        EXPECT_EQ(LineCount(result.Err), c.Named + 1) << result.Err;
    }

    // An output that cannot be written is an error too, not "no row".
    TempFolder root;
    root.Write("a.txt", "foo\n");
    // On Linux a write to /dev/full fails with "no space left on device". The shell makes the
    // redirection, since RunProgram sends standard output to a file of its own.
    const CliResult full =
        Shell("exec " + Quoted(ORVANTA_CLI) + " search " + Quoted(root.Path()) + " foo >/dev/full");
    EXPECT_EQ(full.Code, 2);
    EXPECT_NE(full.Err.find("cannot write the output"), std::string::npos) << full.Err;
}

// A usage error ends with 2, the same as a file that cannot be read, but it leaves standard output
// empty and writes a single line with no done text.
TEST(CliUsage, RefusesWithExitTwoAndNothingOnStdout) {
    TempFolder root;
    root.Write("a.txt", "foo\n");
    struct Case {
        std::vector<std::string> Args;
        std::string Err;  // the whole of stderr; empty: any single line
    };
    // An empty value is not a missing one: "--size-limit=" gives the option an empty text, which
    // is no number, while "--size-limit" as the last word has no value at all. "--c" begins both
    // --code-page and --case-sensitive, so it cannot be completed to one option. An option known
    // to one command is refused by name with the other, not called unknown.
    const Case cases[] = {
        {{"search", root / "missing", "foo"}, "orvanta-cli: no such folder: " + root / "missing"},
        {{"search", root / "a.txt", "foo"}, "orvanta-cli: no such folder: " + root / "a.txt"},
        {{"search", root.Path(), ""}, "orvanta-cli: the search text is empty"},
        {{"search", "--size-limit", "1,048,576", root.Path(), "foo"},
         "orvanta-cli: '1,048,576' is not a valid integer value"},
        {{"search", "--size-limit=", root.Path(), "foo"},
         "orvanta-cli: '' is not a valid integer value"},
        {{"search", root.Path(), "foo", "--size-limit"},
         "orvanta-cli: option --size-limit needs a value (see --help)"},
        {{"search", "--no-subfolders=yes", root.Path(), "foo"},
         "orvanta-cli: option --no-subfolders takes no value (see --help)"},
        {{"search", "--c", "utf-8", root.Path(), "foo"},
         "orvanta-cli: option '--c' is ambiguous (see --help)"},
        {{"search", "--bogus", root.Path(), "foo"},
         "orvanta-cli: unknown option '--bogus' (see --help)"},
        {{"search", "-x", root.Path(), "foo"}, "orvanta-cli: unknown option '-x' (see --help)"},
        {{"search", "--first-only", root.Path(), "foo"},
         "orvanta-cli: option --first-only does not apply to search (see --help)"},
        {{"replace", "-l", "a", "b"},
         "orvanta-cli: option -l does not apply to replace (see --help)"},
        {{"search", "-C", "1", root.Path(), "foo"},
         "orvanta-cli: option -C needs --lines (see --help)"},
        {{"search", "--lines", "-l", root.Path(), "foo"},
         "orvanta-cli: options -l and --lines do not go together (see --help)"},
        {{"search", "--lines", "-A", "x", root.Path(), "foo"},
         "orvanta-cli: option -A takes a number of lines, not 'x'"},
        {{"search", "--lines", "--context=-1", root.Path(), "foo"},
         "orvanta-cli: option --context takes a number of lines, not '-1'"},
        {{"search", root.Path(), "foo", "-g"},
         "orvanta-cli: option --glob needs a value (see --help)"},
        {{"replace", "-g", "*.c", "a", "b"},
         "orvanta-cli: option -g does not apply to replace (see --help)"},
        {{"replace", "--skip-vcs", "a", "b"},
         "orvanta-cli: option --skip-vcs does not apply to replace (see --help)"},
        {{"replace", "--lines", "a", "b"},
         "orvanta-cli: option --lines does not apply to replace (see --help)"},
        {{"search", "--code-page", "latin-9", root.Path(), "foo"}, ""},
        {{"search", root.Path()}, ""},
        {{"search", root.Path(), "foo", "bar"}, ""},
        {{"search", "--", root.Path(), "foo", "--help"}, ""},  // an operand after "--"
        {{"replace", "foo"}, ""},
        {{"replace", "--size-limit", "5", "a", "b"}, ""},
        {{"find", root.Path(), "foo"}, ""},
        {{"-0"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The brackets make empty arguments and blanks inside one visible in a failure: an empty
        // search text shows as [search][/r][].
        for (const std::string& arg : c.Args) shown += "[" + arg + "]";
        SCOPED_TRACE(shown);
        const CliResult result = Cli(c.Args);
        EXPECT_EQ(result.Code, 2);
        EXPECT_EQ(result.Out, "");
        if (!c.Err.empty()) {
            EXPECT_EQ(result.Err, c.Err + "\n");
        }
        EXPECT_EQ(LineCount(result.Err), 1u) << result.Err;
    }
    // One folder serves all cases, which works as long as a refused run changes nothing; this
    // confirms it after the last one.
    EXPECT_EQ(root.Read("a.txt"), "foo\n");
}

// A relative FOLDER is joined to the current folder before the walk, so the rows name their
// files fully; links on the way stay as given, and "." and empty components are dropped.
TEST(CliSearch, RelativeFolderGivesFullPaths) {
    TempFolder root;
    root.Write("work/a.txt", "foo\n");
    root.Write("work/sub/b.txt", "foo\n");
    root.Write("elsewhere/c.txt", "foo\n");
    // A link's target is resolved from the folder the link lies in, so this one leads from work/
    // to elsewhere/ beside it. c.txt is outside work and can be reached from there through the
    // link alone.
    std::filesystem::create_directory_symlink("../elsewhere", root / "work/link");
    // getcwd's spelling of the current folder, links resolved, as the program sees it.
    const std::string base = std::filesystem::canonical(root / "work").string();
    const std::string a = base + "/a.txt", b = base + "/sub/b.txt", linked = base + "/link/c.txt";
    struct Case {
        std::string Folder;
        std::vector<std::string> Paths;  // sorted
    };
    // "." and "./" must give the same rows as the bare folder. A ".." stays in the path, because
    // with a link before it, dropping both components as text could name another folder. Paths
    // through the link say link/, not elsewhere/.
    const Case cases[] = {
        {".", {a, linked, b}},
        {"./", {a, linked, b}},
        {"sub", {b}},
        {".//sub/.", {b}},
        {"link", {linked}},
        {"sub/..",
         {base + "/sub/../a.txt", base + "/sub/../link/c.txt", base + "/sub/../sub/b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Folder);
        // The change of folder is made by the shell in the child, so the test process keeps its
        // own current folder. Rows are NUL-ended names, compared as sorted lists.
        const CliResult result =
            Shell("cd " + Quoted(root / "work") + " && exec " + Quoted(ORVANTA_CLI) +
                  " search -0 -l " + Quoted(c.Folder) + " foo");
        EXPECT_EQ(result.Code, 0) << result.Err;
        std::vector<std::string> paths = Split(result.Out, '\0');
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.Paths);
    }
}

// --lines and its context options write what grep -n -H -i (with -A, -B, -C, -Z) writes for the
// same files in the same order, where the two agree: ASCII text, LF line breaks.
TEST(CliSearchLines, WritesWhatGrepWrites) {
    TempFolder root;
    root.Write("a.txt",
               "alpha\nneedle 1\nbeta\ngamma\ndelta\nNEEDLE 2\nneedle 3\nepsilon\nzeta\neta\n"
               "theta\nneedle neeDLE 4\n");
    root.Write("sub/b.txt", "x\ny\nz\nneedle");  // no break after the last line
    root.Write("sub/none.txt", "no match\n");
    // Named in the order in which the search reaches them, the folder's own file before the
    // subfolder's. none.txt can be left out, as grep writes nothing for a file without a match.
    const std::string files = Quoted(root / "a.txt") + " " + Quoted(root / "sub/b.txt");
    struct Case {
        std::vector<std::string> Options;
        std::string GrepOptions;
    };
    // For -0 the model is grep's -Z, which puts a NUL after the file name in place of the
    // separator there; the lines themselves still end in newlines.
    const Case cases[] = {
        {{}, ""},
        {{"-C", "1"}, "-C 1"},
        {{"-A", "1"}, "-A 1"},
        {{"--before-context=2"}, "-B 2"},
        {{"-C", "0"}, "-C 0"},                  // still "--" between groups
        {{"-C", "3", "-A", "0"}, "-C 3 -A 0"},  // -A wins over -C, in either order
        {{"-A", "0", "--context", "3"}, "-A 0 -C 3"},
        {{"-0"}, "-Z"},
        {{"-0", "-C", "1"}, "-Z -C 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.GrepOptions);
        std::vector<std::string> args{"search", "--lines"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(root.Path());
        args.push_back("needle");
        const CliResult result = Cli(args);
        const CliResult grep = Shell("grep -n -H -i " + c.GrepOptions + " needle " + files);
        // grep must have found something: two empty outputs would be equal too, and the comparison
        // would show nothing.
        ASSERT_EQ(grep.Code, 0) << grep.Err;
        EXPECT_EQ(result.Code, 0);
        EXPECT_EQ(result.Out, grep.Out);
        EXPECT_EQ(result.Err, "Search Done.\n");
    }
    const CliResult none = Cli({"search", "--lines", root.Path(), "absent"});
    EXPECT_EQ(none.Code, 1);
    EXPECT_EQ(none.Out, "");
}

// The lines are those the search counts, in the file's own bytes: every line break ends a line,
// a UTF-16 file's lines come as UTF-8, a code page's bytes and bytes that are not UTF-8 stay.
TEST(CliSearchLines, WritesTheLinesTheSearchCountsInTheFilesBytes) {
    struct Case {
        const char* Name;
        // Given with an explicit length where it holds NULs, since a plain literal would end at
        // the first one.
        std::string Bytes;
        std::vector<std::string> Options;
        std::string Text;
        std::string Lines;  // with "@" for the path
    };
    const Case cases[] = {
        {"line breaks", "a\rneedle\r\nb\n\rNeedle", {}, "needle", "@:2:needle\n@:5:Needle\n"},
        {"context across CR",
         "a\rneedle\r\nb",
         {"-C", "1"},
         "needle",
         "@-1-a\n@:2:needle\n@-3-b\n"},
        {"UTF-16 as UTF-8",
         std::string("\xFF\xFE"
                     "c\0a\0f\0\xE9\0\n\0x\0",
                     14),
         {},
         "caf\xC3\xA9",
         "@:1:caf\xC3\xA9\n"},
        {"not UTF-8", "\xFF needle \xE9\n", {}, "needle", "@:1:\xFF needle \xE9\n"},
        {"Windows-1252",
         "caf\xE9 \x80\r\nCAF\xC9",
         {"--code-page", "windows-1252"},
         "caf\xC3\xA9",
         "@:1:caf\xE9 \x80\n@:2:CAF\xC9\n"},
        {"text cut at a NUL", std::string("needle\0needle\n", 14), {}, "needle", "@:1:needle\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder root;
        const std::string path = root.Write("f.txt", c.Bytes);
        std::vector<std::string> args{"search", "--lines"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(root.Path());
        args.push_back(c.Text);
        const CliResult result = Cli(args);
        EXPECT_EQ(result.Code, 0) << result.Err;
        std::string expected = c.Lines;
        // Each "@" becomes the file's path. The step by path.size() goes past the text just put
        // in, so an "@" within the path itself is not replaced again.
        for (std::size_t at = 0; (at = expected.find('@', at)) != std::string::npos;
             at += path.size())
            expected.replace(at, 1, path);
        EXPECT_EQ(result.Out, expected);
    }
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
    // The limit is inclusive: 4 takes the 4-byte files and 3 does not. $100000 and 0x100000 are
    // both hexadecimal for 1,048,576, enough for big.txt with its 600,004 bytes, which the limit
    // used without the option leaves out. Zero and negative limits are valid and take no file
    // here, so the run ends with 1 and not with a usage error.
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
        EXPECT_EQ(result.Code, expected.empty() ? 1 : 0);
        EXPECT_EQ(SortedRows(result.Out), expected);
        EXPECT_EQ(result.Err, "Search Done.\n");
    }
}

// -g and --skip-vcs choose what grep -r chooses with its --include, --exclude (all includes
// first: then a file matching both is left out) and --exclude-dir options.
TEST(CliSearch, GlobsAndSkipVcsChooseTheFilesAsGrepDoes) {
    TempFolder root;
    // CVS is a file at the top and a folder under src: --skip-vcs leaves out the folder but keeps
    // the file. The folder .git.c has a name that merely begins like .git, so it is still entered.
    for (const char* name :
         {"a.c", "b.h", "x.min.c", "notes.txt", "my file.c", "CVS", "src/s.c", "src/s.min.js",
          "src/s.js", "src/.git.c/in.c", ".git/config.c", ".svn/e.c", "src/CVS/Root.c",
          "src/.hg/h.c", "src/.bzr/b.c", "src/_darcs/d.c"})
        root.Write(name, "foo\n");
    struct Case {
        std::vector<std::string> Options;
        std::vector<std::string> GrepOptions;
        std::vector<std::string> Rows;  // relative, sorted
    };
    // grep has no single option for this, so the six folders are named one by one.
    const std::vector<std::string> vcs = {"--exclude-dir=.git",   "--exclude-dir=.hg",
                                          "--exclude-dir=.svn",   "--exclude-dir=.bzr",
                                          "--exclude-dir=_darcs", "--exclude-dir=CVS"};
    const Case cases[] = {
        {{"-g", "*.c"},
         {"--include=*.c"},
         {".git/config.c", ".svn/e.c", "a.c", "my file.c", "src/.bzr/b.c", "src/.git.c/in.c",
          "src/.hg/h.c", "src/CVS/Root.c", "src/_darcs/d.c", "src/s.c", "x.min.c"}},
        {{"-g", "*.c", "--skip-vcs", "--glob=*.h", "-g", "!*.min.*"},
         {"--include=*.c", "--include=*.h", "--exclude=*.min.*"},
         {"a.c", "b.h", "my file.c", "src/.git.c/in.c", "src/s.c"}},
        {{"--glob", "!*.c", "-g!*.js", "--skip-vcs"},
         {"--exclude=*.c", "--exclude=*.js"},
         {"CVS", "b.h", "notes.txt"}},
        {{"-g", "[!a-m]*.?", "-g", "my\\ *"},
         {"--include=[!a-m]*.?", "--include=my\\ *"},
         {"my file.c", "src/CVS/Root.c", "src/s.c", "x.min.c"}},
        {{"--skip-vcs"},
         {},
         {"CVS", "a.c", "b.h", "my file.c", "notes.txt", "src/.git.c/in.c", "src/s.c", "src/s.js",
          "src/s.min.js", "x.min.c"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"search", "-l"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(root.Path());
        args.push_back("foo");
        std::vector<std::string> expected;
        for (const std::string& row : c.Rows) expected.push_back(root.Path() + "/" + row);
        std::sort(expected.begin(), expected.end());
        SCOPED_TRACE(testing::PrintToString(c.Options));
        const CliResult result = Cli(args);
        EXPECT_EQ(result.Code, 0);
        std::vector<std::string> rows = Split(result.Out, '\n');
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(result.Err, "Search Done.\n");

        // A second check on the same case: the rows were compared with the written list above, and
        // grep's answer must agree with them, so the list cannot drift from what grep does.
        std::vector<std::string> grep{"-rl"};
        grep.insert(grep.end(), c.GrepOptions.begin(), c.GrepOptions.end());
        if (std::find(c.Options.begin(), c.Options.end(), "--skip-vcs") != c.Options.end())
            grep.insert(grep.end(), vcs.begin(), vcs.end());
        grep.push_back("foo");
        grep.push_back(root.Path());
        // Started without a shell, so the patterns reach grep unexpanded. Splitting at newlines
        // works here because none of these names holds one.
        std::vector<std::string> grepRows = Split(RunProgram("/usr/bin/grep", grep).Out, '\n');
        std::sort(grepRows.begin(), grepRows.end());
        EXPECT_EQ(rows, grepRows);
    }
}

TEST(CliSearch, WritesANameThatIsNotUtf8AsItsBytes) {
    TempFolder root;
    root.Write("caf\xE9.txt", "foo\n");
    root.Write("d\xFF/x\x80.txt", "foo\n");
    // Without subfolders a single row is left, so the whole output can be compared byte for byte,
    // with no sorting.
    const CliResult result = Cli({"search", "--no-subfolders", root.Path(), "foo"});
    EXPECT_EQ(result.Out, "1\t" + root / "caf\xE9.txt" + "\t1\n");
    EXPECT_EQ(
        SortedRows(Cli({"search", root.Path(), "foo"}).Out),
        (std::vector<std::string>{root / "caf\xE9.txt" + "\t1", root / "d\xFF/x\x80.txt\t1"}));
}

TEST(CliSearch, CodePageAppliesToTheTextAndToFilesWithoutAMark) {
    TempFolder root;
    root.Write("latin.txt", "Caf\xE9\n");     // Windows-1252 bytes
    root.Write("utf8.txt", "Caf\xC3\xA9\n");  // UTF-8 bytes, no mark
    // The literal is in two pieces because a \x escape takes in all the hexadecimal digits that
    // follow it, and the C of "Caf" is one.
    root.Write("marked.txt",
               "\xEF\xBB\xBF"
               "Caf\xC3\xA9\n");  // UTF-8 with its mark
    struct Case {
        std::string CodePage;
        std::vector<std::string> Rows;
    };
    // Read as UTF-8, the lone E9 in latin.txt is no é, so that file has no match; read as
    // Windows-1252, the bytes C3 A9 in utf8.txt are two other characters, so that one has none.
    // marked.txt is found both times, because its mark decides and not the option.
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
        // The text is given in capitals, so these rows also show that case is ignored beyond
        // ASCII.
        EXPECT_EQ(SortedRows(result.Out), expected);
    }
}

TEST(CliSearch, NamesAFileItCannotReadAndGoesOn) {
    TempFolder root;
    // Lies above the good file, so the search meets it first, and the row for sub/good.txt shows
    // that the run went on after the error.
    root.Write("bad.txt", Unreadable);
    root.Write("sub/good.txt", "foo\n");
    const CliResult result = Cli({"search", root.Path(), "foo"});
    EXPECT_EQ(result.Code, 2);
    // The row is numbered 1: a file that could not be read uses up no number.
    EXPECT_EQ(result.Out, "1\t" + root / "sub/good.txt" + "\t1\n");
    EXPECT_TRUE(result.Err.starts_with("orvanta-cli: " + root / "bad.txt" + ": ")) << result.Err;
    EXPECT_TRUE(result.Err.ends_with("\nSearch Done.\n")) << result.Err;
    EXPECT_EQ(LineCount(result.Err), 2u) << result.Err;
    // The first and the last place of the path are the same, so it occurs once. Both would also be
    // equal if it were missing, which the starts_with check above rules out.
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
        // In the same folder as the named file but not named itself, to show that replace works on
        // the paths it is given and not on their folder.
        const std::string untouched = root.Write("b.txt", "foo\n");
        std::vector<std::string> args{"replace"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.insert(args.end(), {"foo", "bar", file});
        const CliResult result = Cli(args);
        EXPECT_EQ(result.Code, 0);
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(result.Err, "Replace Done.\n");
        EXPECT_EQ(root.Read(file), c.After);
        EXPECT_EQ(root.Read(untouched), "foo\n");
    }
}

// Unlike search, replace ends with 0 when nothing matched and when no file was named; 2 again
// means that at least one file failed. The files after a failed one are still processed.
TEST(CliReplace, ExitStatusIsGreps) {
    struct File {
        std::string Name;
        std::string Bytes;  // "-": not made, so it cannot be opened
        bool Replaced;      // "foo" becomes "bar" in it
    };
    struct Case {
        const char* Name;
        std::vector<File> Files;  // each named on the command line, in order
        int Code;
        std::size_t Named;  // files named on stderr as not read or not written
    };
    const Case cases[] = {
        {"every file replaced", {{"a", "foo\n", true}, {"b", "foo foo\n", true}}, 0, 0},
        {"a file without the text", {{"a", "foo\n", true}, {"b", "no match\n", false}}, 0, 0},
        {"no file named", {}, 0, 0},
        {"a missing file among others",
         {{"a", "foo\n", true}, {"missing", "-", false}, {"c", "foo\n", true}},
         2,
         1},
        {"a file not read", {{"bad", Unreadable, false}, {"a", "foo\n", true}}, 2, 1},
        {"a file not written back",
         {{"nul", std::string("foo\0bar\n", 8), false}, {"a", "foo\n", true}},
         2,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder root;
        std::vector<std::string> args{"replace", "foo", "bar"};
        // The paths follow the order of the table, which puts good files both after and before the
        // failing ones.
        for (const File& file : c.Files) {
            if (file.Bytes != "-") root.Write(file.Name, file.Bytes);
            args.push_back(root / file.Name);
        }
        const CliResult result = Cli(args);
        EXPECT_EQ(result.Code, c.Code);
        EXPECT_EQ(result.Out, "");
        EXPECT_TRUE(result.Err.ends_with("Replace Done.\n")) << result.Err;
        EXPECT_EQ(LineCount(result.Err), c.Named + 1) << result.Err;
        for (const File& file : c.Files) {
            // Each file marked as replaced begins with "foo", so a look at its start is enough. A
            // file that held the text but was refused must be unchanged to the last byte.
            if (file.Replaced) {
                EXPECT_TRUE(root.Read(file.Name).starts_with("bar")) << file.Name;
            } else if (file.Bytes != "-" && file.Bytes.find("foo") != std::string::npos) {
                EXPECT_EQ(root.Read(file.Name), file.Bytes) << file.Name;
            }
        }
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
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "Replace Done.\n");
    // Two passes over a.txt: "a" becomes "aa" for the argument, and each of those two becomes "aa"
    // for the line on standard input, four in all. Had the second mention been dropped as a
    // duplicate, the file would hold "aa".
    EXPECT_EQ(root.Read(a), "aaaa\n");
    EXPECT_EQ(root.Read(b), "xaa\n");
}

// The list is read and checked to its end before the first file is opened for replacing. That is
// why most of the bad lists start with a good entry: a.txt must be untouched even though it came
// first.
TEST(CliReplace, FilesFromRefusesEntriesNoPathCanBeBeforeTouchingAFile) {
    const std::string nul(1, '\0');
    struct Case {
        const char* Name;
        std::vector<std::string> Options;
        std::string Input;  // entries relative to the folder
        std::string Err;    // part of the one line on stderr; empty: the run goes ahead
    };
    // An empty line is skipped, but an empty NUL-ended entry is an error. PATH_MAX counts the
    // ending NUL of a path, so a name of PATH_MAX bytes is already one too long. The last input
    // has no end to its long entry, so it has to be refused by its length alone.
    const Case cases[] = {
        {"lines", {}, "a.txt\n\n-b.txt\n", ""},
        {"lines, the last without its end", {}, "a.txt\n-b.txt", ""},
        {"NUL-ended", {"-0"}, "a.txt" + nul + "new\nline.txt" + nul + "-b.txt" + nul, ""},
        {"NUL-ended, the last without its end", {"-0"}, "a.txt" + nul + "-b.txt", ""},
        {"an empty entry",
         {"-0"},
         "a.txt" + nul + nul + "-b.txt" + nul,
         "standard input holds an empty entry"},
        {"an empty entry at the start",
         {"--null"},
         nul + "a.txt" + nul,
         "standard input holds an empty entry"},
        {"a line holding a NUL byte",
         {},
         "a.txt\n-b.txt" + nul + "\n",
         "a line of standard input holds a NUL byte"},
        {"an entry longer than any path",
         {},
         "a.txt\n" + std::string(PATH_MAX, 'x') + "\n",
         "is longer than any path"},
        {"the same, NUL-ended",
         {"-0"},
         "a.txt" + nul + std::string(PATH_MAX + 70000, 'x'),
         "is longer than any path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder root;
        const std::vector<std::string> files{"a.txt", "-b.txt", "new\nline.txt"};
        for (const std::string& file : files) root.Write(file, "foo\n");
        // The run starts inside the folder so that the list can hold relative names. That lets
        // "-b.txt" begin with a dash, which must be taken as a path when it comes from the list.
        std::string script = "cd " + Quoted(root.Path()) + " && exec " + Quoted(ORVANTA_CLI) +
                             " replace --files-from -";
        for (const std::string& option : c.Options) script += " " + option;
        const CliResult result = Shell(script + " foo bar", c.Input);
        EXPECT_EQ(result.Out, "");
        if (c.Err.empty()) {
            EXPECT_EQ(result.Code, 0);
            EXPECT_EQ(result.Err, "Replace Done.\n");
            // new\nline.txt is not checked here, because just one of the accepted lists names it;
            // the two others are in each of those lists.
            EXPECT_TRUE(root.Read("a.txt").starts_with("bar"));
            EXPECT_TRUE(root.Read("-b.txt").starts_with("bar"));
        } else {
            EXPECT_EQ(result.Code, 2);
            EXPECT_NE(result.Err.find(c.Err), std::string::npos) << result.Err;
            EXPECT_EQ(LineCount(result.Err), 1u) << result.Err;
            // All three files are checked, those before the bad entry included.
            for (const std::string& file : files) EXPECT_EQ(root.Read(file), "foo\n") << file;
        }
    }
}

TEST(CliReplace, FilesFromTakesAPathOfPathMaxMinusOneBytes) {
    TempFolder root;
    // Folders of 200 bytes, then a name that makes the path PATH_MAX - 1 bytes long.
    std::string relative;
    // A single name can have 255 bytes on the usual file systems, so folders of 201 bytes with
    // their slash are added until the rest fits in one name. With a PATH_MAX of 4096 and a root
    // path of 20 bytes, 4074 bytes are to be filled; 19 folders take 3819 and leave 255 for the
    // name. The loop leaves between 55 and 255, so the name is not empty.
    while (PATH_MAX - 1 - (root.Path().size() + 1 + relative.size()) > 255)
        relative += std::string(200, 'd') + "/";
    relative += std::string(PATH_MAX - 1 - (root.Path().size() + 1 + relative.size()), 'f');
    const std::string longest = root.Write(relative, "foo\n");
    // Confirms the sum above before the program is blamed for a wrong length.
    ASSERT_EQ(longest.size(), std::size_t{PATH_MAX - 1});
    ASSERT_EQ(root.Read(longest), "foo\n");

    const CliResult taken = Cli({"replace", "--files-from", "-", "foo", "bar"}, longest + "\n");
    EXPECT_EQ(taken.Code, 0) << taken.Err;
    EXPECT_TRUE(root.Read(longest).starts_with("bar"));

    // The second entry is the same path with one byte more, so it is exactly PATH_MAX long. The
    // first entry is valid and its file now holds "bar", which must not turn into "baz".
    const CliResult refused =
        Cli({"replace", "--files-from", "-", "bar", "baz"}, longest + "\n" + longest + "x\n");
    EXPECT_EQ(refused.Code, 2);
    EXPECT_NE(refused.Err.find("longer than any path"), std::string::npos) << refused.Err;
    EXPECT_TRUE(root.Read(longest).starts_with("bar"));
}

TEST(CliReplace, FilesFromAnEndlessInputEndsInAUsageError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::string limit;  // the sanitizers reserve more address space than any such bound
#else
    // Should the bound be lost, the run fails here at 1 GiB instead of taking the machine's memory.
    const std::string limit = "ulimit -v 1048576; ";
#endif
    struct Case {
        std::string Option;
        std::string Err;
    };
    // /dev/zero gives NULs without end. Read as lines it has no line end, so what stops the run is
    // the NUL inside the line; with -0 the first byte already ends an entry with nothing in it.
    const Case cases[] = {
        {"", "orvanta-cli: a line of /dev/zero holds a NUL byte"},
        {"-0", "orvanta-cli: /dev/zero holds an empty entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Option);
        const CliResult result = Shell(limit + "exec " + Quoted(ORVANTA_CLI) + " replace " +
                                       c.Option + " --files-from /dev/zero foo bar");
        EXPECT_EQ(result.Code, 2);
        EXPECT_EQ(result.Out, "");
        EXPECT_TRUE(result.Err.starts_with(c.Err)) << result.Err;
    }
    // tr turns the NULs into x, which leaves one endless entry with neither a NUL nor a newline,
    // so the limit on its length is what ends the run. The pipeline's status is that of its last
    // command, the program under test.
    const CliResult endless = Shell(limit + "tr '\\0' x </dev/zero | " + Quoted(ORVANTA_CLI) +
                                    " replace --files-from - foo bar");
    EXPECT_EQ(endless.Code, 2);
    EXPECT_NE(endless.Err.find("longer than any path"), std::string::npos) << endless.Err;
}

TEST(CliReplace, RefusesTextsThatCannotWorkAndTouchesNothing) {
    struct Case {
        const char* Name;
        std::string CodePage, Old, New;
    };
    const Case cases[] = {
        // "Ā" would reach the worker as its look-alike "A" and replace the wrong text.
        {"a character the code page cannot hold", "windows-1252", "\xC4\x80", "B"},
        // A line break never matches within a line, and would put a bare one into the file.
        {"LF in the old text", "utf-8", "A\nB", "C"},
        {"CR in the old text", "utf-8", "\r", "C"},
        {"CR LF in the new text", "utf-8", "A", "B\r\nC"},
        {"LF in the new text", "utf-8", "A", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder root;
        // The file holds the letter Ā, a plain A and an A followed by a line break and B, so a
        // look-alike match or a match across the break would show as a change.
        const std::string file = root.Write("a.txt", "\xC4\x80 A\nB\n");  // "Ā A"
        const CliResult result = Cli({"replace", "--code-page", c.CodePage, c.Old, c.New, file});
        EXPECT_EQ(result.Code, 2);
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(LineCount(result.Err), 1u) << result.Err;
        EXPECT_EQ(root.Read(file), "\xC4\x80 A\nB\n");
    }
}

// A small file for -E: lines that an expression tells apart where a literal text cannot.
const std::string RegexFixture =
    "#include <stdio.h>\n"
    "  #include \"a.h\"\n"
    "int error = 0; // no #include here\n"
    "\n"
    "errno\n"
    "ERRNO is set\n"
    "erroneous\n";

// -E makes TEXT an expression, matched in each line on its own and ignoring case; the row counts
// the lines it matches in, as grep -c -i -E counts them (an empty match counts, so "x*" counts
// every line). Without -E the same TEXT is a literal, as before.
TEST(CliSearchRegex, CountsTheLinesTheExpressionMatches) {
    TempFolder root;
    const std::string file = root.Write("f.txt", RegexFixture);
    struct Case {
        std::vector<std::string> Options;
        std::string Text;
        int Lines;  // the row's count; 0: no row
    };
    // "^\\s+err" finds nothing because a line is matched without its neighbours: over the whole
    // file \s could take the line break of the empty line before "errno". "x*" gives 7 and not 8,
    // since the final newline ends the last line and begins no other. "(?-i)" turns case back on
    // within the expression and leaves out "ERRNO is set".
    const Case cases[] = {
        {{"-E"}, "err(or|no)", 3},  // error, errno, ERRNO; not "erroneous"
        {{}, "err(or|no)", 0},      // a literal without -E
        {{"--regex"}, "^\\s*#include", 2},
        {{"-E"}, "#include", 3},
        {{"-E"}, "x*", 7},  // an empty match in every line, the empty one included
        {{"-E"}, "^$", 1},
        {{"-E"}, "^errno", 2},
        {{"-E"}, "(?-i)^errno", 1},  // the expression may match case itself
        {{"-E"}, "\\bset\\b|stdio", 2},
        {{"-E"}, "[[:digit:]]", 1},
        {{"-E"}, "^\\s+err", 0},
        {{}, "^$", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Options) + " " + c.Text);
        std::vector<std::string> args{"search"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.insert(args.end(), {root.Path(), c.Text});
        const CliResult result = Cli(args);
        EXPECT_EQ(result.Code, c.Lines > 0 ? 0 : 1);
        EXPECT_EQ(result.Out, c.Lines > 0 ? "1\t" + file + "\t" + std::to_string(c.Lines) + "\n"
                                          : std::string());
        EXPECT_EQ(result.Err, "Search Done.\n");
    }
}

// An expression ignores case by Unicode's simple case folding, the literal search by upper-casing
// each UTF-16 unit: they part only for dotless i and for letters outside the Basic Multilingual
// Plane.
TEST(CliSearchRegex, FoldsCaseAsUnicodeWhereTheLiteralSearchUpperCasesUnits) {
    const std::string dotlessI = "\xC4\xB1";                  // ı
    const std::string deseretLong = "\xF0\x90\x90\x80";       // 𐐀, capital
    const std::string deseretLongSmall = "\xF0\x90\x90\xA8";  // 𐐨, its small letter
    struct Case {
        const char* Name;
        std::string Line, Text;
        bool Literal, Expression;  // whether each finds Text in Line
    };
    const Case cases[] = {
        {"ASCII", "Needle", "nEEDLE", true, true},
        {"Latin-1", "CAF\xC3\x89", "caf\xC3\xA9", true, true},
        {"Greek final sigma", "\xCE\xA3", "\xCF\x82", true, true},
        {"dotless i against I", "I", dotlessI, true, false},
        {"Deseret", deseretLong, deseretLongSmall, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder root;
        root.Write("f.txt", c.Line + "\n");
        // The exit code alone tells whether the text was found: 0 with a row, 1 without.
        EXPECT_EQ(Cli({"search", root.Path(), c.Text}).Code, c.Literal ? 0 : 1);
        EXPECT_EQ(Cli({"search", "-E", root.Path(), c.Text}).Code, c.Expression ? 0 : 1);
    }
}

// --lines with -E writes the lines the expression matches in, and their context, as
// grep -n -H -i -E writes them, for expressions both read alike.
TEST(CliSearchLines, WithRegexWritesTheLinesTheExpressionMatches) {
    TempFolder root;
    const std::string file = root.Write("f.txt", RegexFixture);
    struct Case {
        std::vector<std::string> Options;
        std::string Text;
    };
    const Case cases[] = {
        {{}, "err(or|no)"},
        {{}, "^ *#include"},
        {{}, "x*"},
        {{}, "^$"},
        {{"-C", "1"}, "^errno"},
        {{"-A", "2"}, "h\"$"},
        {{"-0"}, "[0-9]|stdio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Options) + " " + c.Text);
        std::vector<std::string> args{"search", "-E", "--lines"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.insert(args.end(), {root.Path(), c.Text});
        const CliResult result = Cli(args);
        // The options are spelled alike in both programs except for -0, which is -Z in grep. The
        // pattern follows -e, so that grep would take it as a pattern even if it began with a
        // dash.
        std::string grepOptions = " -n -H -i -E";
        for (const std::string& option : c.Options)
            grepOptions += " " + (option == "-0" ? "-Z" : option);
        const CliResult grep =
            Shell("grep" + grepOptions + " -e " + Quoted(c.Text) + " " + Quoted(file));
        ASSERT_EQ(grep.Code, 0) << grep.Err;
        EXPECT_EQ(result.Code, 0);
        EXPECT_EQ(result.Out, grep.Out);
        EXPECT_EQ(result.Err, "Search Done.\n");
    }
}

// RE2 takes time linear in the line: "(a+)+$", which backtracking engines take exponential time
// for, ends on a line of a million a's followed by a b, and finds no line.
TEST(CliSearchRegex, ACatastrophicExpressionEndsWithoutAMatch) {
    TempFolder root;
    const std::string file = root.Write("a.txt", std::string(1000000, 'a') + "b\n");
    // The file has 1,000,002 bytes, more than the search takes without the option. With the limit
    // left as it is, the file would be skipped and the run would also end with 1, without having
    // tried the expression.
    const CliResult search =
        Cli({"search", "-E", "--size-limit", "2000000", root.Path(), "(a+)+$"});
    EXPECT_EQ(search.Code, 1);
    EXPECT_EQ(search.Out, "");
    EXPECT_EQ(search.Err, "Search Done.\n");
    // replace has no size limit to raise. With no match the run still ends with 0, and the file
    // must come out unchanged.
    const CliResult replace = Cli({"replace", "-E", "(a+)+$", "x", file});
    EXPECT_EQ(replace.Code, 0);
    EXPECT_EQ(replace.Err, "Replace Done.\n");
    EXPECT_EQ(root.Read(file), std::string(1000000, 'a') + "b\n");
}

// An expression that is none, or a replacement naming a group the expression lacks, is refused
// in the engine's words before anything is read: no file of the folder (the unreadable one would
// be named), no list of files (/dev/zero would be refused for its NUL bytes), no file replaced.
TEST(CliRegex, RefusesAnInvalidExpressionOrReplacementBeforeReadingAnything) {
    TempFolder root;
    const std::string good = root.Write("good.txt", "bob@example (a\n");
    // Lies in the searched folder, so the literal search at the end of the test reports it on
    // standard error as well; that check therefore looks at the rows and not at the exit code.
    root.Write("bad.txt", Unreadable);
    struct Case {
        std::vector<std::string> Args;
        std::string Err;
    };
    const Case cases[] = {
        {{"search", "-E", root.Path(), "(a"}, "Invalid expression: missing ): (a"},
        {{"search", "--lines", "--regex", root.Path(), "a{2,1}"},
         "Invalid expression: invalid repetition size: {2,1}"},
        {{"search", "-E", root.Path(), "\\C"},
         "Invalid expression: \\C (any single byte) could match part of a character"},
        {{"replace", "-E", "(a", "b", good}, "Invalid expression: missing ): (a"},
        {{"replace", "-E", "(\\w+)@(\\w+)", "$3", good},
         "Invalid replacement: the expression has no group 3"},
        {{"replace", "-E", "--case-sensitive", "(\\w+)@(\\w+)", "${nope}", good},
         "Invalid replacement: the expression has no group named nope"},
        {{"replace", "-E", "(\\w+)", "$x", good},
         "Invalid replacement: a $ must be followed by a group number, {name} or $"},
        {{"replace", "-E", "--dry-run", "(\\w+)@(\\w+)", "$3", good},
         "Invalid replacement: the expression has no group 3"},
        {{"replace", "-E", "--files-from", "/dev/zero", "(\\w+)", "${2}"},
         "Invalid replacement: the expression has no group 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const CliResult result = Cli(c.Args);
        EXPECT_EQ(result.Code, 2);
        EXPECT_EQ(result.Out, "");
        // The whole of standard error is compared, so a second message, such as one about the
        // unreadable file, would fail the test.
        EXPECT_EQ(result.Err, "orvanta-cli: " + c.Err + "\n");
        EXPECT_EQ(root.Read(good), "bob@example (a\n");
    }
    // Without -E the same texts are literals, found and written as they are.
    EXPECT_EQ(Cli({"search", root.Path(), "(a"}).Out, "1\t" + good + "\t1\n");
    // The replacement "$3" goes into the file as the two characters it is, since group numbers
    // have a meaning with -E alone.
    EXPECT_EQ(Cli({"replace", "@", "$3", good}).Code, 0);
    EXPECT_EQ(root.Read(good), "bob$3example (a\n");
}

// replace -E puts each match's groups into NEW; --first-only and --case-sensitive apply as
// without -E.
TEST(CliReplace, RegexReplacesEachMatchByTheTemplateOfItsGroups) {
    const std::string before = "mail bob@example, ann@host\nMail joe@site\n";
    struct Case {
        std::vector<std::string> Options;
        std::string Old, New, After;
    };
    // "$$" writes one dollar sign, and the braces in "${1}1" keep the group number apart from the
    // digit after it. In "<$1$2>" the group that took no part in the match writes nothing. For
    // "t*" on "host", the empty matches before h, o and s each give a dash, the t gives one, and
    // the empty match right after it is passed over: "-h-o-s-".
    const Case cases[] = {
        {{"-E"},
         "(\\w+)@(\\w+)",
         "$2 at $1",
         "mail example at bob, host at ann\nMail site at joe\n"},
        {{"-E"},
         "(?P<user>\\w+)@(?P<host>\\w+)",
         "${host}.${user}",
         "mail example.bob, host.ann\nMail site.joe\n"},
        {{"-E"}, "@", "$$", "mail bob$example, ann$host\nMail joe$site\n"},
        {{"-E"}, "(\\w)@", "${1}1@", "mail bob1@example, ann1@host\nMail joe1@site\n"},
        {{"-E"}, "(b)|(e)", "<$1$2>", "mail <b>o<b>@<e>xampl<e>, ann@host\nMail jo<e>@sit<e>\n"},
        {{"-E"}, "^m(ail)", "M$1!", "Mail! bob@example, ann@host\nMail! joe@site\n"},
        {{"-E", "--case-sensitive"},
         "^m(ail)",
         "M$1!",
         "Mail! bob@example, ann@host\nMail joe@site\n"},
        {{"-E", "--first-only"},
         "(\\w+)@(\\w+)",
         "$2 at $1",
         "mail example at bob, ann@host\nMail joe@site\n"},
        // As sed: an empty match right after a match is passed over.
        {{"-E"},
         "t*",
         "-",
         "-m-a-i-l- -b-o-b-@-e-x-a-m-p-l-e-,- -a-n-n-@-h-o-s-\n-M-a-i-l- -j-o-e-@-s-i-e-\n"},
        {{}, "@", "$2", "mail bob$2example, ann$2host\nMail joe$2site\n"},  // a literal
        {{}, "(\\w+)@(\\w+)", "x", before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Options) + " " + c.Old + " " + c.New);
        TempFolder root;
        const std::string file = root.Write("a.txt", before);
        std::vector<std::string> args{"replace"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.insert(args.end(), {c.Old, c.New, file});
        const CliResult result = Cli(args);
        EXPECT_EQ(result.Code, 0);
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(result.Err, "Replace Done.\n");
        EXPECT_EQ(root.Read(file), c.After);
    }
}

// replace --dry-run -E shows the groups put in, as the replace would write them, and writes
// nothing.
TEST(CliReplace, DryRunWithRegexShowsTheGroupsPutIn) {
    TempFolder root;
    const std::string file = root.Write("a.txt", "one\nmail bob@example\nthree\n");
    const CliResult result = Cli({"replace", "-E", "--dry-run", "(\\w+)@(\\w+)", "$2 at $1", file});
    EXPECT_EQ(result.Code, 0) << result.Err;
    EXPECT_EQ(result.Out, "--- " + file + "\n+++ " + file +
                              "\n@@ -1,3 +1,3 @@\n one\n-mail bob@example\n+mail example at bob\n"
                              " three\n");
    // A dry run writes no done text, so standard error stays empty when nothing goes wrong.
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(root.Read(file), "one\nmail bob@example\nthree\n");
    // "bob" is not at the start of its line, so "^bob" changes nothing. A dry run then ends with
    // 1, where a real replace without a match ends with 0.
    const CliResult none = Cli({"replace", "-E", "--dry-run", "^bob", "x", file});
    EXPECT_EQ(none.Code, 1);
    EXPECT_EQ(none.Out, "");
}

TEST(CliPipeline, NullEndedNamesFeedReplace) {
    TempFolder root;
    for (const std::string& name : HostileNames) root.Write(name, "a foo b\n");
    root.Write("keep.txt", "no match\n");
    const std::string cli = Quoted(ORVANTA_CLI);
    // The pipeline of the README.
    const CliResult result = Shell(cli + " search -0 -l " + Quoted(root.Path()) + " foo | " + cli +
                                   " replace -0 --files-from - foo bar");
    // This is the status of the replace, the last command of the pipeline; that the search went
    // well shows in its done text and in the files.
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(result.Out, "");
    // Both programs inherit the same open file for standard error and so share its offset: the
    // lines follow each other and do not overwrite. The search's line comes first because replace
    // reads its list to the end before it works, and the list ends when the search closes the
    // pipe.
    EXPECT_EQ(result.Err, "Search Done.\nReplace Done.\n");
    for (const std::string& name : HostileNames)
        EXPECT_TRUE(root.Read(name).starts_with("a bar b")) << name;
    EXPECT_EQ(root.Read("keep.txt"), "no match\n");
}

TEST(CliHelpAndVersion, PrintOnStdoutAndExitZero) {
    // U_ICU_VERSION is a string literal from the ICU headers this test is compiled with, joined to
    // its neighbours by the compiler, so the test and the program must be built against the same
    // ICU.
    const std::string version =
        "orvanta-cli " + std::string(OrvantaVersion) + "\nICU " U_ICU_VERSION "\n";
    struct Case {
        std::vector<std::string> Args;
        bool Version;
    };
    // Help wins over other mistakes on the line: it is printed with missing operands and even
    // after an unknown option. After "--" the same word is an operand, which the usage test
    // covers.
    const Case cases[] = {
        {{"--help"}, false},
        {{"-h"}, false},
        {{"search", "--help"}, false},
        {{"replace", "a", "-h"}, false},
        {{"search", "--bogus", "--help"}, false},
        {{"--version"}, true},
        {{"-V"}, true},
        {{"replace", "--version"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const CliResult result = Cli(c.Args);
        EXPECT_EQ(result.Code, 0);
        EXPECT_EQ(result.Err, "");
        if (c.Version) {
            EXPECT_EQ(result.Out, version);
            continue;
        }
        // The start and the option names are checked, not the whole text, so the wording of the
        // help can change without touching this test.
        EXPECT_TRUE(result.Out.starts_with("Usage:")) << result.Out;
        // One line for each option, and the exit statuses.
        for (const char* option :
             {"-0, --null", "-E, --regex", "-l, --files-with-matches", "--size-limit TEXT",
              "--no-subfolders", "--first-only", "--case-sensitive", "--files-from FILE",
              "--code-page NAME", "-h, --help", "-V, --version", "Exit status:"})
            EXPECT_NE(result.Out.find(option), std::string::npos) << option;
    }
}

// The words bash's completion of orvanta-cli offers for `words` (after the program's name, the
// last one the word in hand), run in `folder`, sorted.
std::vector<std::string> Completions(const std::string& folder,
                                     const std::vector<std::string>& words) {
    // bash -c takes the first argument after the script as $0, here the folder, and the rest as
    // "$@". The program's name is word 0 of COMP_WORDS, so the last word has the index $#: for
    // "search" and "" that is 2. The loop prints nothing when no word is offered, where a bare
    // printf would print an empty line.
    std::vector<std::string> args{
        "-c",
        "cd \"$0\" && source " + Quoted(ORVANTA_COMPLETION) +
            " && COMP_WORDS=(orvanta-cli \"$@\") && COMP_CWORD=$# && _orvanta_cli &&"
            " for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done",
        folder};
    args.insert(args.end(), words.begin(), words.end());
    // Needs bash itself, as /bin/sh may have no arrays. Words are split at newlines, so a name
    // with a blank in it stays one word.
    std::vector<std::string> offered = Split(RunProgram("/bin/bash", args).Out, '\n');
    std::sort(offered.begin(), offered.end());
    return offered;
}

TEST(CliCompletion, OffersCommandsOptionsCodePagesFoldersAndFiles) {
    TempFolder root;
    // The blank in the name checks that a completion is offered as one word and not broken in two.
    root.MakeFolder("dir one");
    root.Write("file.txt", "");
    using Words = std::vector<std::string>;
    struct Case {
        Words Typed;
        Words Offered;
    };
    // A FOLDER operand offers folders only, a PATH offers files too, and a search text, a
    // replacement or a glob offers nothing. Values of options are not counted as operands: after
    // "--size-limit 5 -0" the folder is still to come. The lists are in byte order, which puts
    // "--" before "-V" and "-V" before "-h".
    const Case cases[] = {
        {{""}, {"replace", "search", "undo"}},
        {{"undo", "-"}, {"--", "--help", "--list", "--version", "-V", "-h"}},
        {{"se"}, {"search"}},
        {{"-"}, {"--help", "--version", "-V", "-h"}},
        {{"search", "--n"}, {"--no-subfolders", "--null"}},
        {{"search", "--s"}, {"--size-limit", "--skip-vcs"}},
        {{"search", "-g", ""}, {}},  // GLOB
        {{"search", "--glob", "*.c", ""}, {"dir one"}},
        {{"replace", "--f"}, {"--files-from", "--first-only"}},
        {{"replace", "--r"}, {"--regex"}},
        {{"search", "-E", ""}, {"dir one"}},  // -E takes no value: FOLDER follows
        {{"search", "--code-page", ""}, {"utf-8", "windows-1252"}},
        {{"replace", "--code-page", "=", "w"}, {"windows-1252"}},  // bash splits at "="
        {{"search", ""}, {"dir one"}},                             // FOLDER
        {{"search", "--size-limit", "5", "-0", ""}, {"dir one"}},
        {{"search", "dir one", ""}, {}},  // TEXT
        {{"replace", "old", ""}, {}},
        {{"replace", "old", "new", ""}, {"dir one", "file.txt"}},  // PATHs
        {{"replace", "--files-from", "f"}, {"file.txt"}},
        {{"replace", "--", "-", ""}, {}},  // "-" is OLD after "--"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Typed));
        EXPECT_EQ(Completions(root.Path(), c.Typed), c.Offered);
    }
}

TEST(CliCompletion, AndManPageNameEveryOptionOfTheHelp) {
    const std::string help = Cli({"--help"}).Out;
    TempFolder root;
    // Each option is followed by a newline, so that the check below matches up to the end of a
    // word: an option is not taken as present because a longer one begins with the same letters.
    const std::string completed = [&] {
        std::string all;
        for (const char* command : {"search", "replace", "undo"})
            for (const std::string& option : Completions(root.Path(), {command, "-"}))
                all += option + "\n";
        return all;
    }();
    std::string man = root.Read(ORVANTA_MAN_PAGE);
    // Manual page sources write a plain hyphen as a backslash and a hyphen. Each turn removes one
    // such pair, so starting again from the front still comes to an end.
    for (std::size_t at; (at = man.find("\\-")) != std::string::npos;) man.replace(at, 2, "-");
    std::vector<std::string> options;
    for (std::size_t at = 0; (at = help.find("--", at)) != std::string::npos;) {
        // An option's name goes on as long as there are small letters and hyphens, so
        // "--size-limit TEXT" gives "--size-limit". If the help ended right after a name, end
        // would be npos, substr would take the rest, and the next find would end the loop.
        const std::size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        options.push_back(help.substr(at, end - at));
        at = end;
    }
    // An empty or changed help text would leave no options to check, and the loop below would pass
    // without testing anything.
    ASSERT_GT(options.size(), 10u);
    for (const std::string& option : options) {
        // The bare "--" that ends the options is picked up by the scan too, but it is not an
        // option with a name of its own.
        if (option == "--") continue;
        EXPECT_NE(completed.find(option + "\n"), std::string::npos) << option;
        EXPECT_NE(man.find(option), std::string::npos) << option;
    }
}

}  // namespace
