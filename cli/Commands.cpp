// SPDX-License-Identifier: MIT
#include "Commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "CliHost.h"
#include "CodePage.h"
#include "Exception.h"
#include "FileNameFilter.h"
#include "FileReplacer.h"
#include "FolderListing.h"
#include "FolderWalk.h"
#include "IntegerText.h"
#include "LinePattern.h"
#include "LockedFile.h"
#include "MatchLines.h"
#include "NumberFormat.h"
#include "RunCommands.h"
#include "StringReplaceThread.h"
#include "TStringList.h"
#include "TThread.h"
#include "UndoJournal.h"
#include "UnifiedDiff.h"
#include "WalkOptions.h"

namespace {

// Arguments arrive as UTF-8; bytes that are not valid UTF-8 survive as the lone surrogates of
// the lossless decoding.
std::u16string FromArgument(const std::string& bytes) { return CodePage::Utf8().ToWide(bytes); }

// replace --dry-run: what a replace would write, as a unified diff on `out`, reading every file
// read-only and writing nothing. A UTF-16 file, which patch cannot take, gets a line of its own.
// 0 when something would change, 1 when nothing would, 2 when a file could not be read.
int DryRun(const CommandLine& line, const TStringList& fileList, const std::u16string& oldText,
           const std::u16string& newText, const CodePage& codePage, OutputBuffer& out) {
    // As the worker takes them: the texts through narrow form, as the window hands them over;
    // with -E an expression and a template, which ReplaceCommand has checked.
    const LinePattern pattern(codePage.ToWide(codePage.ToNarrow(oldText)), !line.CaseSensitive,
                              line.Regex);
    FileReplacer replacer(pattern, codePage.ToWide(codePage.ToNarrow(newText)), line.ReplaceAll,
                          codePage);
    std::string bytes, newBytes, diff;
    bool changes = false, failed = false;
    for (int i = 0; i < fileList.Count(); ++i) {
        const std::string path = PathToBytes(fileList[i]);
        try {
            LockedFile file(fileList[i]);
            const std::string_view read = file.Read(bytes);
            if (!replacer.Replace(read, newBytes, path)) continue;
            changes = true;
            diff.clear();
            const TEncoding encoding = TStringList::EncodingOfMark(read);
            if (encoding == TEncoding::Utf16LE || encoding == TEncoding::Utf16BE) {
                diff = path + ": " + std::to_string(replacer.Replacements()) +
                       " replacements (UTF-16)\n";
            } else {
                AppendUnifiedDiff(path, read, newBytes, 3, diff);
            }
            out.Append(diff);
        } catch (const std::exception& error) {
            failed = true;
            out.Flush();
            std::string why = error.what();
            if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
            std::fprintf(stderr, "orvanta-cli: %s: %s\n", path.c_str(), why.c_str());
        }
    }
    out.Flush();
    if (failed) return 2;
    return changes ? 0 : 1;
}

// Runs the worker's steps on this thread until the run of the kind has ended: its EndRun has
// set the running field back to 0 (nothing else does in this program: there is no Stop) and
// no worker thread is left. False when the worker ended without an EndRun.
bool RunUntilEnded(const int32_t& runningField) {
    using namespace std::chrono_literals;
    while (runningField != 0) {
        // After a step, keep looking for the next one for a moment: the worker queues it within
        // microseconds, and going to sleep in between would cost a wake-up per file.
        if (CheckSynchronize(50)) continue;
        // A worker that ended without its EndRun (it cannot, short of a fault) must not leave
        // the program waiting for ever.
        if (RunningThreadCount() == 0 && !CheckSynchronize()) return false;
        WaitForSynchronize(10);
    }
    // EndRun was the worker's last step; it only has to return and delete itself.
    while (RunningThreadCount() != 0) {
        CheckSynchronize();
        std::this_thread::sleep_for(100us);
    }
    return true;
}

bool StderrIsTerminal() { return isatty(2) == 1; }

// Closes a file descriptor other than standard input when it goes out of scope.
struct InputFile {
    int Fd = 0;
    ~InputFile() {
        if (Fd > 0) close(Fd);
    }
};

// Appends to `fileList` the entries of `name` ("-": standard input): the bytes before each LF,
// or with `nullEnded` before each NUL byte; the last entry may lack its end. Reads all of it
// before it returns, a chunk at a time, holding no more than one entry beside the list, so an
// endless input without ends fails early rather than filling the memory. Without `nullEnded`
// an empty line names no file. Throws UsageError for an input that cannot be read and for an
// entry that no path can be: one longer than PATH_MAX - 1 bytes, an empty one with -0, a line
// holding a NUL byte.
void AddPathEntries(const std::string& name, bool nullEnded, TStringList& fileList) {
    const std::string shown = name == "-" ? "standard input" : name;
    const std::string nothingDone = "; nothing was replaced";
    InputFile input;
    if (name != "-") {
        input.Fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (input.Fd < 0) throw UsageError("cannot read " + shown + ": " + std::strerror(errno));
    }
    const char end = nullEnded ? '\0' : '\n';
    std::string entry;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(input.Fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw UsageError("cannot read " + shown + ": " + std::strerror(errno));
        }
        if (got == 0) break;
        std::string_view bytes(chunk, static_cast<std::size_t>(got));
        for (;;) {
            const std::size_t at = bytes.find(end);
            const std::string_view piece = bytes.substr(0, at);
            if (!nullEnded && piece.find('\0') != std::string_view::npos)
                throw UsageError("a line of " + shown +
                                 " holds a NUL byte (-0 reads NUL-ended names)" + nothingDone);
            if (entry.size() + piece.size() >= PATH_MAX)
                throw UsageError("an entry of " + shown + " is longer than any path (" +
                                 std::to_string(PATH_MAX - 1) + " bytes)" + nothingDone);
            entry.append(piece);
            if (at == std::string_view::npos) break;
            if (!entry.empty()) {
                fileList.Add(PathFromBytes(entry));
                entry.clear();
            } else if (nullEnded) {
                throw UsageError(shown + " holds an empty entry" + nothingDone);
            }
            bytes.remove_prefix(at + 1);
        }
    }
    if (!entry.empty()) fileList.Add(PathFromBytes(entry));
}

// The folder to search as a full path, so that every row names its file fully: an absolute
// `folder` as given, a relative one joined to the current folder (getcwd), as the window's
// folder box takes a folder from its command line. Links are not resolved: the rows keep the
// names the user gave. Empty and "." components are dropped; ".." is kept, since taking it out
// by text would name another folder after a link. Throws UsageError when the current folder
// cannot be had (removed meanwhile).
std::string AbsoluteFolder(const std::string& folder) {
    if (folder.starts_with('/')) return folder;
    char* current = getcwd(nullptr, 0);  // glibc: as long as it needs to be
    if (current == nullptr)
        throw UsageError("cannot take " + folder +
                         " from the current folder: " + std::strerror(errno));
    std::string path = current;
    std::free(current);
    std::size_t start = 0;
    while (start <= folder.size()) {
        const std::size_t end = std::min(folder.find('/', start), folder.size());
        const std::string_view part = std::string_view(folder).substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!path.ends_with('/')) path += '/';
            path.append(part);
        }
        start = end + 1;
    }
    return path;
}

}  // namespace

int SearchCommand(const CommandLine& line, OutputBuffer& out) {
    const CodePage& codePage = *CodePage::ByName(line.CodePageName);
    const std::u16string text = FromArgument(line.SearchText);
    const std::u16string folder = FromArgument(AbsoluteFolder(line.Folder));
    // The command's conditions, asked first for a message of each; no search can be busy here.
    if (const CommandRefusal refusal = SearchRefusal(folder, text, false, line.Regex, codePage))
        throw UsageError(refusal.Reason);
    // The command reads the limit after "Preparing..."; here a bad limit must fail before it.
    // Throws EConvertError "'%s' is not a valid integer value".
    const std::u16string sizeLimitText = FromArgument(line.SizeLimitText);
    StrToInt(sizeLimitText);

    CliHost host(codePage, out, StderrIsTerminal());
    host.Regex = line.Regex;
    host.NamesOnly = line.NamesOnly;
    host.RowEnd = line.NullEnded ? '\0' : '\n';
    if (line.Lines) {
        // The text as the search holds it: narrowed in the run's code page.
        host.ShowLines = std::make_unique<MatchLines>(
            codePage.ToNarrow(text), codePage, line.LinesBefore, line.LinesAfter, line.Regex);
        host.LinesSizeLimit = StrToInt(sizeLimitText);
        host.LineGroups = line.ContextGiven;
    }
    // The progress line counts the files of the walk meanwhile (it redraws at most every
    // 100 ms).
    // Globs are matched as the bytes they arrived as, as names are on disk.
    WalkOptions walkOptions;
    walkOptions.FileNames = FileNameFilter(line.Globs);
    walkOptions.SkipVersionControl = line.SkipVersionControl;
    StartSearchRun(
        host, folder, text, line.IncludeSubfolders, sizeLimitText,
        [&host](FolderWalk& walk) {
            while (!walk.WaitForEnd(std::chrono::milliseconds(100))) {
                host.SetTotalFilesCaption(FormatGrouped(walk.FilesCollected()));
                host.RepaintNow();
            }
            return true;
        },
        walkOptions);

    const bool ended = RunUntilEnded(host.Search.SearchRunning);
    host.ClearProgress();
    if (!ended) throw Exception("the search ended without finishing");
    out.Flush();
    host.WriteStatusLine();
    // As grep's: a file that could not be read outweighs the rows found.
    if (host.FailedFiles() > 0) return 2;
    return host.RowCount() > 0 ? 0 : 1;
}

int ReplaceCommand(const CommandLine& line, OutputBuffer& out) {
    const CodePage& codePage = *CodePage::ByName(line.CodePageName);
    const std::u16string oldText = FromArgument(line.OldText);
    const std::u16string newText = FromArgument(line.NewText);
    // The command's conditions, asked before the list is read, for a message of each.
    if (const CommandRefusal refusal =
            ReplaceRefusal(oldText, newText, line.Regex, line.CaseSensitive, codePage))
        throw UsageError(refusal.Reason);

    TStringList fileList;
    for (const std::string& path : line.Paths) fileList.Add(PathFromBytes(path));
    if (!line.FilesFrom.empty()) AddPathEntries(line.FilesFrom, line.NullEnded, fileList);

    if (line.DryRun) return DryRun(line, fileList, oldText, newText, codePage, out);

    CliHost host(codePage, out, StderrIsTerminal());
    host.Regex = line.Regex;
    host.ReplaceAll = line.ReplaceAll;
    host.CaseSensitive = line.CaseSensitive;
    host.KeepUndo = line.KeepUndo;
    StartReplaceRun(host, fileList, oldText, newText);
    fileList.Clear();

    const bool ended = RunUntilEnded(host.Replace.ReplaceRunning);
    host.ClearProgress();
    if (!ended) throw Exception("the replace ended without finishing");
    out.Flush();
    host.WriteStatusLine();
    return host.FailedFiles() > 0 ? 2 : 0;
}

int UndoCommand(const CommandLine& line, OutputBuffer& out) {
    if (line.ListRuns) {
        for (const UndoJournal::Run& run : UndoJournal::List()) {
            char when[32] = "";
            const std::time_t started = static_cast<std::time_t>(run.Started);
            std::tm local{};
            localtime_r(&started, &local);
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
            out.Append(run.Name + "\t" + when + "\t" + run.Where + "\t" + run.OldText + "\t" +
                       run.NewText + "\t" + std::to_string(run.Files) +
                       (run.Undone ? "\tundone" : "") + "\n");
        }
        out.Flush();
        return 0;
    }
    const UndoJournal::Outcome outcome = UndoJournal::Undo(line.RunName);
    for (const std::string& message : outcome.Messages)
        std::fprintf(stderr, "orvanta-cli: %s\n", message.c_str());
    std::fprintf(stderr, "Undo Done: %d restored, %d left, %d failed.\n", outcome.Restored,
                 outcome.Left, outcome.Failed);
    if (outcome.Failed > 0) return 2;
    return outcome.Left > 0 ? 1 : 0;
}
