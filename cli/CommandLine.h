// SPDX-License-Identifier: MIT
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "RunCommands.h"

// A command line that cannot be run: the message is one line for stderr; the exit code is 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parsed arguments of orvanta-cli. Texts and paths are kept as the bytes they arrived as
// (UTF-8 by convention); the commands decode them.
struct CommandLine {
    enum class Kind { Help, Version, Search, Replace, Undo };
    Kind Command = Kind::Help;

    // Both commands.
    std::string CodePageName = "utf-8";
    // -0: search ends each row with a NUL byte, replace reads NUL-ended entries from FilesFrom;
    // a newline otherwise.
    bool NullEnded = false;
    // -E/--regex: SearchText and OldText are regular expressions (RE2's syntax), NewText a
    // template of their groups ($1, ${name}, $$): the host's Regular Expression option.
    bool Regex = false;

    // search [-E] [-l | --lines [-A N] [-B N] [-C N]] [--size-limit TEXT] [--no-subfolders]
    //        [-g GLOB]... [--skip-vcs] FOLDER TEXT
    bool NamesOnly = false;  // -l: each row is only the path
    // --lines: every line that holds the text instead of the row, as grep -n writes it, with
    // LinesBefore and LinesAfter lines of context (-B, -A; -C sets both where they are not
    // given). ContextGiven: one of them was given (even as 0), so "--" stands between groups.
    bool Lines = false;
    int LinesBefore = 0;
    int LinesAfter = 0;
    bool ContextGiven = false;
    std::string SizeLimitText = DefaultSizeLimitText;
    bool IncludeSubfolders = true;
    // -g/--glob, repeatable: the files kept by name, as ripgrep's -g takes them (FileNameFilter);
    // none keeps every file.
    std::vector<std::string> Globs;
    bool SkipVersionControl = false;  // --skip-vcs: .git, .hg, .svn, .bzr, _darcs, CVS not walked
    std::string Folder;
    std::string SearchText;

    // replace [-E] [--first-only] [--case-sensitive] [--files-from FILE] OLD NEW [PATH...]
    bool ReplaceAll = true;
    bool CaseSensitive = false;
    std::string FilesFrom;  // empty: none; "-": stdin
    std::string OldText;
    std::string NewText;
    std::vector<std::string> Paths;
    bool KeepUndo = true;  // --no-undo: keep nothing to undo the replace with
    bool DryRun = false;   // --dry-run: write nothing, print what would change as a diff

    // undo [--list] [RUN]
    bool ListRuns = false;
    std::string RunName;  // empty: the last replace
};

// Reads the arguments after the program name with getopt_long. The command comes first among
// the operands; options may stand before, between or after them, whatever POSIXLY_CORRECT says;
// "--" ends the options, so that a text or path may begin with "-". An option's value is the
// next argument whatever it looks like ("--size-limit -1"), or follows "=". "-h"/"--help" and
// "-V"/"--version" anywhere before "--" ask for the usage or the version, whatever else stands
// there. Throws UsageError for anything else that does not fit. Not thread-safe (getopt's
// globals).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text printed by --help.
std::string UsageText();

// The text printed by --version: the program's version and those of the libraries it uses.
std::string VersionText();
