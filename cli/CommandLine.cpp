// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include <getopt.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <string_view>

#include "CodePage.h"
#include "Version.h"

namespace {

// Options without a short form have ids above every character.
enum OptionId : int {
    // These ids equal the characters of ShortOptions, so getopt_long returns the same id for "-0"
    // and "--null" and the parser needs one case for both. An id changed here must be changed in
    // ShortOptions too.
    NullOption = '0',
    NamesOnlyOption = 'l',
    HelpOption = 'h',
    VersionOption = 'V',
    AfterOption = 'A',
    BeforeOption = 'B',
    ContextOption = 'C',
    GlobOption = 'g',
    RegexOption = 'E',
    // Starting at 256 also keeps these ids apart from the values getopt_long uses for its own
    // answers: 1 for an operand, ':' for a missing value and '?' for an option it did not take.
    SizeLimitOption = 256,
    NoSubfoldersOption,
    FirstOnlyOption,
    CaseSensitiveOption,
    CodePageOption,
    FilesFromOption,
    NoUndoOption,
    DryRunOption,
    ListOption,
    LinesOption,
    SkipVcsOption,
};

// The null third field makes getopt_long return the id in the fourth instead of storing it
// somewhere. The entry of nulls ends the table for getopt_long; the loops below run over that
// entry as well, so each tests the name before using it.
const option LongOptions[] = {
    {"null", no_argument, nullptr, NullOption},
    {"files-with-matches", no_argument, nullptr, NamesOnlyOption},
    {"help", no_argument, nullptr, HelpOption},
    {"version", no_argument, nullptr, VersionOption},
    {"size-limit", required_argument, nullptr, SizeLimitOption},
    {"no-subfolders", no_argument, nullptr, NoSubfoldersOption},
    {"first-only", no_argument, nullptr, FirstOnlyOption},
    {"case-sensitive", no_argument, nullptr, CaseSensitiveOption},
    {"code-page", required_argument, nullptr, CodePageOption},
    {"files-from", required_argument, nullptr, FilesFromOption},
    {"no-undo", no_argument, nullptr, NoUndoOption},
    {"dry-run", no_argument, nullptr, DryRunOption},
    {"list", no_argument, nullptr, ListOption},
    {"lines", no_argument, nullptr, LinesOption},
    {"after-context", required_argument, nullptr, AfterOption},
    {"before-context", required_argument, nullptr, BeforeOption},
    {"context", required_argument, nullptr, ContextOption},
    {"glob", required_argument, nullptr, GlobOption},
    {"skip-vcs", no_argument, nullptr, SkipVcsOption},
    {"regex", no_argument, nullptr, RegexOption},
    {nullptr, 0, nullptr, 0},
};

// "-": every operand comes back in order as option 1 (glibc's RETURN_IN_ORDER), so options may
// stand anywhere even under POSIXLY_CORRECT, and nothing after "--" is taken for an option.
// ":": a missing value is told apart from an unknown option.
constexpr char ShortOptions[] = "-:0lhVEA:B:C:g:";

// The option as a user would write it: "--size-limit", "-0".
std::string OptionName(int id) {
    // The long name wins even when the short form was typed: "-A" without its value is reported as
    // "--after-context".
    for (const option& o : LongOptions)
        if (o.name != nullptr && o.val == id) return "--" + std::string(o.name);
    return "-" + std::string(1, static_cast<char>(id));
}

// Tells the two meanings of a nonzero optopt after '?' apart: an option of the table that was
// given a value it does not take, or a character that is no option.
bool IsKnownOption(int id) {
    for (const option& o : LongOptions)
        if (o.name != nullptr && o.val == id) return true;
    return false;
}

// The message for a long option getopt_long did not take: a prefix of more than one option, or
// none.
std::string UnknownLongOption(std::string_view written) {
    // Only the part before '=' is the name, so "--co=3" is compared as "--co". Without an '=',
    // find returns npos and the whole argument is taken.
    const std::string_view name = written.substr(0, written.find('='));
    // Counts the long options that begin with what was written. "--co" begins both "--code-page"
    // and "--context", so it counts 2 and is ambiguous; "--colour" begins none and is unknown. A
    // prefix of exactly one option is taken by getopt_long itself as that option.
    int matches = 0;
    for (const option& o : LongOptions)
        if (o.name != nullptr && ("--" + std::string(o.name)).starts_with(name)) ++matches;
    if (matches > 1) return "option '" + std::string(name) + "' is ambiguous";
    return "unknown option '" + std::string(written) + "'";
}

// Whether an option may be given with a command. An option added to LongOptions needs a case here
// as well: the default refuses it for every command.
bool AcceptedBy(CommandLine::Kind command, int id) {
    switch (id) {
        case NullOption:
        case HelpOption:
        case VersionOption:
        case CodePageOption:
            return true;
        case RegexOption:
            return command == CommandLine::Kind::Search || command == CommandLine::Kind::Replace;
        case NamesOnlyOption:
        case SizeLimitOption:
        case NoSubfoldersOption:
        case LinesOption:
        case AfterOption:
        case BeforeOption:
        case ContextOption:
        case GlobOption:
        case SkipVcsOption:
            return command == CommandLine::Kind::Search;
        case FirstOnlyOption:
        case CaseSensitiveOption:
        case FilesFromOption:
        case NoUndoOption:
        case DryRunOption:
            return command == CommandLine::Kind::Replace;
        case ListOption:
            return command == CommandLine::Kind::Undo;
        default:
            return false;
    }
}

// The value of -A, -B or -C: a decimal count of lines, as grep takes it.
int ContextLength(const std::string& written, const std::string& value) {
    // At most nine digits keeps the value at 999999999 or below, which fits an int, so stoi cannot
    // throw. Signs, spaces and an empty value are refused, while "0" is a valid length.
    const bool digits = !value.empty() && value.size() <= 9 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits)
        throw UsageError("option " + written + " takes a number of lines, not '" + value + "'");
    return std::stoi(value);
}

// An option as scanned, kept until the command is known: options may stand before the command, so
// whether one applies can only be judged after the whole scan.
struct GivenOption {
    int Id;
    std::string Written;  // for messages, long or short as given: "--files-with-matches", "-l"
    std::string Value;
};

}  // namespace

// Parses in two passes: getopt_long first sorts the arguments into options and operands, then the
// options are checked against the command and stored. `args` is without the program's name. Help
// wins over version, version over a scan error, and a scan error over a missing or unknown
// command; errors are thrown as UsageError. The scan uses getopt's global variables, so two
// threads must not parse at once.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    // getopt_long takes a mutable argv; in RETURN_IN_ORDER mode it reorders nothing.
    std::vector<std::string> copies{"orvanta-cli"};
    // All strings are in place before their addresses are taken below; adding one to `copies`
    // later could move them and leave the pointers in argv dangling.
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    std::vector<GivenOption> given;
    std::vector<std::string> operands;
    std::string firstError;
    // Zero, not 1, makes glibc also reset its hidden scan state and read the leading "-" of
    // ShortOptions again, so a second call in one process does not continue the first.
    optind = 0;  // a full new start of getopt's scan
    opterr = 0;  // the messages are ours
    for (;;) {
        // Set anew for each option because getopt_long writes it only for a long one. A value left
        // from an earlier "--null" would make a following "-l" look as if it had been written in
        // the long form.
        int longIndex = -1;
        const int id = getopt_long(argc, argv.data(), ShortOptions, LongOptions, &longIndex);
        if (id == -1) break;
        // An operand, with its text in optarg. No OptionId has the value 1, so it cannot be
        // mistaken for an option.
        if (id == 1) {
            operands.emplace_back(optarg);
            continue;
        }
        std::string error;
        // The leading ':' after the "-" in ShortOptions brings this answer; optopt then holds the
        // id of the option whose value is missing.
        if (id == ':') {
            error = "option " + OptionName(optopt) + " needs a value";
        } else if (id == '?') {
            // optopt is 0 for a long option that is unknown or ambiguous, the option itself for
            // one given a value it does not take, the character for an unknown short option.
            if (optopt != 0 && IsKnownOption(optopt))
                error = "option " + OptionName(optopt) + " takes no value";
            else if (optopt != 0)
                error = "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
            else
                error = UnknownLongOption(argv[optind - 1]);
        } else {
            // An abbreviated long option is recorded under its full name: "--cont 3" is stored as
            // ContextOption, "--context", "3". A short one keeps its letter, as in "-C". optarg is
            // null for an option without a value, which is stored as an empty text.
            given.push_back(
                {id, longIndex >= 0 ? OptionName(id) : "-" + std::string(1, static_cast<char>(id)),
                 optarg != nullptr ? optarg : ""});
        }
        // The first error is only remembered and the scan goes on, so that a help or version
        // option later on the line is still found and answered.
        if (firstError.empty() && !error.empty()) firstError = error + " (see --help)";
    }
    // The scan stops at "--" and leaves optind behind it. For "search -- -x y" the loop has taken
    // "search", and "-x" and "y" are added here, so the operands keep their order.
    for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]);

    // Help returns this object as it was constructed, before an error or a missing command is
    // looked at.
    CommandLine line;
    for (const GivenOption& option : given)
        if (option.Id == HelpOption) return line;
    // A second loop, after the one for help, makes help win whichever of the two was written
    // first.
    for (const GivenOption& option : given) {
        if (option.Id == VersionOption) {
            line.Command = CommandLine::Kind::Version;
            return line;
        }
    }
    if (!firstError.empty()) throw UsageError(firstError);

    if (operands.empty())
        throw UsageError("a command is missing: search, replace or undo (see --help)");
    // The command is the first operand, not the first argument: "-l search src foo" is a search
    // too.
    const std::string& command = operands[0];
    if (command == "search") {
        line.Command = CommandLine::Kind::Search;
    } else if (command == "replace") {
        line.Command = CommandLine::Kind::Replace;
    } else if (command == "undo") {
        line.Command = CommandLine::Kind::Undo;
    } else {
        throw UsageError("unknown command '" + command +
                         "': use search, replace or undo (see --help)");
    }

    // -1 means not given, which must stay distinct from a given 0: "-A 0" has to override "-C 3".
    int before = -1, after = -1, context = -1;
    std::string contextWritten;
    for (const GivenOption& option : given) {
        // Options are checked in the order given, so the first that does not fit is the one named.
        // Help and version have returned above and need no case in the switch.
        if (!AcceptedBy(line.Command, option.Id))
            throw UsageError("option " + option.Written + " does not apply to " + command +
                             " (see --help)");
        switch (option.Id) {
            case NullOption:
                line.NullEnded = true;
                break;
            case NamesOnlyOption:
                line.NamesOnly = true;
                break;
            // Kept as the text given; it is not read as a number here.
            case SizeLimitOption:
                line.SizeLimitText = option.Value;
                break;
            case NoSubfoldersOption:
                line.IncludeSubfolders = false;
                break;
            case FirstOnlyOption:
                line.ReplaceAll = false;
                break;
            case CaseSensitiveOption:
                line.CaseSensitive = true;
                break;
            case CodePageOption:
                // The name is looked up now so that an unknown one is a usage error; only the name
                // is stored.
                line.CodePageName = option.Value;
                if (CodePage::ByName(line.CodePageName) == nullptr)
                    throw UsageError("unknown code page '" + line.CodePageName +
                                     "': use utf-8 or windows-1252");
                break;
            case NoUndoOption:
                line.KeepUndo = false;
                break;
            case DryRunOption:
                line.DryRun = true;
                break;
            case ListOption:
                line.ListRuns = true;
                break;
            case FilesFromOption:
                line.FilesFrom = option.Value;
                if (line.FilesFrom.empty())
                    throw UsageError("option --files-from needs a file name");
                break;
            case LinesOption:
                line.Lines = true;
                break;
            // Globs add up in the order given, where a repeated option with a single value, such
            // as --size-limit, keeps its last one.
            case GlobOption:
                line.Globs.push_back(option.Value);
                break;
            case SkipVcsOption:
                line.SkipVersionControl = true;
                break;
            case RegexOption:
                line.Regex = true;
                break;
            case AfterOption:
            case BeforeOption:
            case ContextOption: {
                const int length = ContextLength(option.Written, option.Value);
                (option.Id == AfterOption    ? after
                 : option.Id == BeforeOption ? before
                                             : context) = length;
                // Both the name for the message below and the mark that a length was given. "-C 0"
                // sets it too, so ContextGiven can be true while both lengths are 0.
                contextWritten = option.Written;
                break;
            }
        }
    }
    // Tested after the loop because --lines may stand before or after the context options.
    if (!contextWritten.empty() && !line.Lines)
        throw UsageError("option " + contextWritten + " needs --lines (see --help)");
    if (line.Lines && line.NamesOnly)
        throw UsageError("options -l and --lines do not go together (see --help)");
    // As grep: -A and -B win over -C, whatever their order.
    line.ContextGiven = !contextWritten.empty();
    // With "-C 2 -B 0", before is 0 and is used as given, while after is still -1 and takes the 2.
    // With none given, max turns the -1 into 0.
    line.LinesBefore = before >= 0 ? before : std::max(context, 0);
    line.LinesAfter = after >= 0 ? after : std::max(context, 0);

    if (line.Command == CommandLine::Kind::Search) {
        // Three operands with the command itself counted. An empty folder or text passes this
        // test.
        if (operands.size() != 3) throw UsageError("search takes a folder and a text (see --help)");
        line.Folder = operands[1];
        line.SearchText = operands[2];
    } else if (line.Command == CommandLine::Kind::Undo) {
        // A run's name is optional, but not allowed together with --list.
        if (operands.size() > 2 || (line.ListRuns && operands.size() > 1))
            throw UsageError("undo takes at most the name of a run (see --help)");
        if (operands.size() == 2) line.RunName = operands[1];
    } else {
        // The paths may be none here, since --files-from can supply them.
        if (operands.size() < 3)
            throw UsageError("replace takes the old text, the new text and paths (see --help)");
        line.OldText = operands[1];
        line.NewText = operands[2];
        line.Paths.assign(operands.begin() + 3, operands.end());
    }
    return line;
}

std::string UsageText() {
    // A raw string: backslashes and quotes are printed as they stand, and a closing parenthesis
    // followed by a double quote would end it. Options and defaults are repeated here by hand, so
    // a change to LongOptions or AcceptedBy needs one here too.
    return R"(Usage:
  orvanta-cli search [-0|--null] [-E|--regex] [-l|--files-with-matches] [--size-limit TEXT]
                     [--no-subfolders] [-g|--glob GLOB]... [--skip-vcs]
                     [--lines [-A N] [-B N] [-C N]] [--code-page utf-8|windows-1252] FOLDER TEXT
  orvanta-cli replace [-0|--null] [-E|--regex] [--first-only] [--case-sensitive] [--no-undo]
                      [--dry-run] [--code-page utf-8|windows-1252] [--files-from FILE|-]
                      OLD NEW [PATH...]
  orvanta-cli undo [--list] [RUN]
  orvanta-cli -h|--help
  orvanta-cli -V|--version

search lists every file of FOLDER, and breadth first of the folders below it, whose size is at
most the size limit and which has a line containing TEXT, ignoring case: one row per file,
NUM<TAB>PATH<TAB>COUNT (COUNT: the number of such lines).
  -0, --null                the rows end with a NUL byte instead of a newline
  -E, --regex               TEXT is a regular expression (see Regular expressions below)
  -l, --files-with-matches  each row is only the PATH
  --size-limit TEXT         the size limit in bytes, an integer text (default 524288; "$" or
                            "0x" for hexadecimal)
  --no-subfolders           only the files of FOLDER itself
  -g, --glob GLOB           only files whose name (without its folder) matches GLOB; repeat
                            for more; "!GLOB" leaves out the files it matches. A name is kept
                            when it matches any GLOB without "!" (or there is none) and no
                            "!GLOB". fnmatch(3) syntax: * ? [a-z] [!a-z] \ (escapes)
  --skip-vcs                do not walk folders named .git, .hg, .svn, .bzr, _darcs or CVS
  --lines                   every line that holds TEXT instead of the row, as PATH:LINE:TEXT
                            (grep -n's form; with -0 a NUL instead of the first colon), the
                            text in the file's own bytes (UTF-16 files as UTF-8)
  -A, --after-context N     with --lines: N lines after each such line, as PATH-LINE-TEXT,
  -B, --before-context N    N lines before it, or both (-C, --context N); "--" between
  -C, --context N           groups, as grep writes them

replace replaces OLD by NEW in every file named, in order: the PATHs, then the entries of FILE.
  -0, --null                the entries of FILE end with a NUL byte (a newline otherwise)
  -E, --regex               OLD is a regular expression and NEW a template of its groups
  --first-only              replace the first occurrence of each file only (every occurrence
                            otherwise)
  --case-sensitive          match case (case is ignored otherwise)
  --files-from FILE         read more paths from FILE ("-": standard input)
  --no-undo                 keep nothing to undo the replace with
  --dry-run                 write nothing: print what would change as a unified diff (a UTF-16
                            file as one line: PATH: N replacements (UTF-16)), exit 0 when
                            something would change, 1 when nothing would

undo puts back the originals of the last replace (or of RUN), in every file that still holds
exactly what that replace wrote; files changed since are left and named. Each replace keeps
what it takes under $XDG_STATE_HOME/orvanta/undo (~/.local/state/orvanta/undo); the last 20
are kept. An undo cannot be applied twice.
  --list                    list the kept replaces, newest first: RUN, time, first file,
                            texts, files

Regular expressions (-E): RE2's syntax, Perl-like without backreferences and lookaround, in
time linear in the text whatever the expression. Each line is matched on its own (^ and $ are
its start and end). In NEW, $1 or ${1} is the text of group 1, ${name} that of the group named
(?P<name>...), $$ a dollar sign; a group the expression lacks, or any other $, is refused
before any file is read ("Invalid replacement: ..."), as is an invalid expression ("Invalid
expression: ..."). Ignoring case, an expression folds case as Unicode's simple case folding
does, where the literal search upper-cases each UTF-16 unit. The two differ only for dotless i
(the literal search also takes it for I and i) and for letters outside the Basic Multilingual
Plane (only an expression folds them).
  orvanta-cli search -E --lines src 'err(or|no)'
  orvanta-cli replace -E '(\w+)@(\w+)' '$2 at $1' notes.txt

Both:
  --code-page NAME          the code page of files without a byte-order mark and of the texts:
                            utf-8 (the default) or windows-1252
  -h, --help                print this help and exit
  -V, --version             print the version and exit

Arguments are read as UTF-8. Options may stand anywhere; "--" ends them. Standard output holds
only the rows. Standard error shows the progress while it is a terminal, names each file that
could not be read or written, and ends with "Search Done." or "Replace Done.".

Exit status:
  0  search: at least one row; replace: every file named was processed
  1  search: no row
  2  the command could not run (usage, FOLDER, TEXT, size limit, OLD or NEW, an invalid
     expression or replacement), or a file could not be read or written back (the other files
     are still done)

Example:
  orvanta-cli search -0 -l src foo | orvanta-cli replace -0 --files-from - foo bar
)";
}

std::string VersionText() {
    // u_getVersion asks the ICU library loaded at run time, which can differ from the headers this
    // was built with.
    UVersionInfo icu;
    u_getVersion(icu);
    char icuText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(icu, icuText);
    return "orvanta-cli " + std::string(OrvantaVersion) + "\nICU " + icuText + "\n";
}
