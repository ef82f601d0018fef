#include "CommandLine.h"

#include <cstddef>
#include <string_view>

#include "CodePage.h"

namespace {

// The value of an option: after "=" in the same argument, or the next argument.
std::string OptionValue(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
                        bool hasInlineValue, std::string_view inlineValue) {
    if (hasInlineValue) return std::string(inlineValue);
    if (i + 1 >= args.size()) throw UsageError("option " + std::string(name) + " needs a value");
    return args[++i];
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--help") return line;
    }
    if (args.empty()) throw UsageError("a command is missing: search or replace (see --help)");
    if (args[0] == "search") {
        line.Command = CommandLine::Kind::Search;
    } else if (args[0] == "replace") {
        line.Command = CommandLine::Kind::Replace;
    } else {
        throw UsageError("unknown command '" + args[0] + "': use search or replace (see --help)");
    }
    const bool search = line.Command == CommandLine::Kind::Search;

    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name = arg;
        std::string_view inlineValue;
        const std::size_t equals = name.find('=');
        const bool hasInlineValue = name.starts_with("--") && equals != std::string_view::npos;
        if (hasInlineValue) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        auto value = [&] { return OptionValue(args, i, name, hasInlineValue, inlineValue); };
        auto flag = [&] {
            if (hasInlineValue) throw UsageError("option " + std::string(name) + " takes no value");
            return true;
        };

        if (name == "--code-page") {
            line.CodePageName = value();
            if (CodePage::ByName(line.CodePageName) == nullptr)
                throw UsageError("unknown code page '" + line.CodePageName +
                                 "': use utf-8 or windows-1252");
        } else if (search && name == "--size-limit") {
            line.SizeLimitText = value();
        } else if (search && name == "--no-subfolders" && flag()) {
            line.IncludeSubfolders = false;
        } else if (!search && name == "--first-only" && flag()) {
            line.ReplaceAll = false;
        } else if (!search && name == "--case-sensitive" && flag()) {
            line.CaseSensitive = true;
        } else if (!search && name == "--files-from") {
            line.FilesFrom = value();
            if (line.FilesFrom.empty()) throw UsageError("option --files-from needs a file name");
        } else {
            throw UsageError("unknown option '" + arg + "' for " + args[0] + " (see --help)");
        }
    }

    if (search) {
        if (operands.size() != 2) throw UsageError("search takes a folder and a text (see --help)");
        line.Folder = operands[0];
        line.SearchText = operands[1];
    } else {
        if (operands.size() < 2)
            throw UsageError("replace takes the old text, the new text and paths (see --help)");
        line.OldText = operands[0];
        line.NewText = operands[1];
        line.Paths.assign(operands.begin() + 2, operands.end());
    }
    return line;
}

std::string UsageText() {
    return R"(Usage:
  orvanta-cli search [--size-limit TEXT] [--no-subfolders] [--code-page NAME] FOLDER TEXT
  orvanta-cli replace [--first-only] [--case-sensitive] [--code-page NAME]
                      [--files-from FILE] OLD NEW [PATH...]
  orvanta-cli --help

search   Lists every file of FOLDER, and breadth first of the folders below it, whose size is
         at most the size limit and which has a line containing TEXT, ignoring case. Writes
         one row per file, NUM<TAB>PATH<TAB>COUNT (COUNT: the number of such lines), then
         "Search Done.".
           --size-limit TEXT  the size limit in bytes, an integer text (default 524288;
                              "$" or "0x" for hexadecimal)
           --no-subfolders    only the files of FOLDER itself

replace  Replaces OLD by NEW in every file named, in order: the PATHs, then one path per line
         of FILE ("-" for standard input). Every file named is written back in the encoding
         it was read with, each line ending in CR LF, even when nothing in it changed; a file
         named twice is processed twice. Writes "Replace Done." at the end.
           --first-only       replace the first occurrence of each file only (every
                              occurrence otherwise)
           --case-sensitive   match case (case is ignored otherwise)
           --files-from FILE  read more paths from FILE, one per line

Both:
  --code-page NAME  the code page of files without a byte-order mark and of the texts:
                    utf-8 (the default) or windows-1252
  Arguments are read as UTF-8. "--" ends the options. While standard error is a terminal it
  shows the progress; files that could not be read or written are named there.

Exit status: 0 after a run, 2 for a command that cannot run (usage, a missing folder, an
empty search text, a size limit that is no integer text, a text the code page cannot hold).

Example:
  orvanta-cli search src foo | head -n -1 | cut -f2 | orvanta-cli replace foo bar --files-from -
)";
}
