#include "Commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "CliHost.h"
#include "CodePage.h"
#include "Exception.h"
#include "FolderListing.h"
#include "FolderWalk.h"
#include "IntegerText.h"
#include "NumberFormat.h"
#include "SearchThread.h"
#include "StringReplaceThread.h"
#include "TStringList.h"
#include "TThread.h"

namespace {

// Arguments arrive as UTF-8; bytes that are not valid UTF-8 survive as the lone surrogates of
// the lossless decoding.
std::u16string FromArgument(const std::string& bytes) { return CodePage::Utf8().ToWide(bytes); }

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

// The whole content of `name` ("-": standard input).
std::string ReadAll(const std::string& name) {
    int fd = 0;
    if (name != "-") {
        fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw UsageError("cannot read " + name + ": " + std::strerror(errno));
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (fd != 0) close(fd);
            throw UsageError("cannot read " + name + ": " + std::strerror(error));
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    if (fd != 0) close(fd);
    return bytes;
}

// Appends one path per line of `bytes` to `fileList`; lines end at LF and empty lines name
// no file.
void AddPathLines(std::string_view bytes, TStringList& fileList) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view path = bytes.substr(0, end);
        if (!path.empty()) fileList.Add(PathFromBytes(path));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
}

void WriteStatus(const CliHost& host, OutputBuffer& out) {
    out.Append(PathToBytes(host.StatusText()));
    out.Append('\n');
    out.Flush();
}

}  // namespace

int SearchCommand(const CommandLine& line, OutputBuffer& out) {
    const CodePage& codePage = *CodePage::ByName(line.CodePageName);
    const std::u16string folder = FromArgument(line.Folder);
    const std::u16string text = FromArgument(line.SearchText);
    // The window's three conditions; no search can be busy here.
    if (!DirectoryExists(folder)) throw UsageError("no such folder: " + line.Folder);
    if (text.empty()) throw UsageError("the search text is empty");
    // The window reads the limit after "Preparing..."; here a bad limit must leave stdout empty.
    // Throws EConvertError "'%s' is not a valid integer value".
    const int32_t sizeLimit = StrToInt(FromArgument(line.SizeLimitText));

    CliHost host(codePage, out, StderrIsTerminal());
    TStringList fileList;
    {
        host.SetProgressPosition(0);
        host.SetStatusText(u"Preparing...");
        host.RepaintNow();
        // The walk runs on a thread of its own; the progress line counts its files meanwhile
        // (it redraws at most every 100 ms).
        FolderWalk walk(sizeLimit, line.IncludeSubfolders, codePage.ToNarrow(folder), codePage);
        while (!walk.WaitForEnd(std::chrono::milliseconds(100))) {
            host.SetTotalFilesCaption(FormatGrouped(walk.FilesCollected()));
            host.RepaintNow();
        }
        fileList = walk.FileList();  // shares the walk's text rather than copying it
    }
    host.SetStatusText(u"Searching...");
    host.SetProgressMax(fileList.Count());
    host.SetTotalFilesCaption(FormatGrouped(fileList.Count()));
    host.SearchRunning = 1;
    new SearchThread(host, fileList, codePage.ToNarrow(text));
    fileList.Clear();

    const bool ended = RunUntilEnded(host.SearchRunning);
    host.ClearProgress();
    if (!ended) throw Exception("the search ended without finishing");
    WriteStatus(host, out);
    return 0;
}

int ReplaceCommand(const CommandLine& line, OutputBuffer& out) {
    const CodePage& codePage = *CodePage::ByName(line.CodePageName);
    const std::u16string oldText = FromArgument(line.OldText);
    const std::u16string newText = FromArgument(line.NewText);
    // Narrowed texts that come back altered would replace other text than the one asked for,
    // or write look-alikes into the files.
    if (!ReplaceTextsSurvive(oldText, newText, codePage))
        throw UsageError("the old or the new text has characters that " +
                         std::string(codePage.Name()) + " cannot hold; nothing was replaced");

    TStringList fileList;
    for (const std::string& path : line.Paths) fileList.Add(PathFromBytes(path));
    if (!line.FilesFrom.empty()) AddPathLines(ReadAll(line.FilesFrom), fileList);

    CliHost host(codePage, out, StderrIsTerminal());
    host.ReplaceAll = line.ReplaceAll;
    host.CaseSensitive = line.CaseSensitive;
    host.SetProgressPosition(0);
    host.SetStatusText(u"Preparing...");
    host.RepaintNow();
    host.SetProgressMax(fileList.Count());
    host.SetTotalFilesCaption(FormatGrouped(fileList.Count()));
    host.ReplaceRunning = 1;
    new StringReplaceThread(host, fileList, codePage.ToNarrow(oldText), codePage.ToNarrow(newText));
    fileList.Clear();

    const bool ended = RunUntilEnded(host.ReplaceRunning);
    host.ClearProgress();
    if (!ended) throw Exception("the replace ended without finishing");
    WriteStatus(host, out);
    return 0;
}
