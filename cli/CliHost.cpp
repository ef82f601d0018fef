// SPDX-License-Identifier: MIT
#include "CliHost.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "Exception.h"
#include "NumberFormat.h"

namespace {

void WriteStderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(2, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

constexpr auto RedrawInterval = std::chrono::milliseconds(100);

}  // namespace

CliHost::CliHost(const CodePage& codePage, OutputBuffer& out, bool showProgress)
    : Page(codePage), Out(out), ShowProgress(showProgress) {
    winsize size{};
    if (ShowProgress && ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        TerminalColumns = size.ws_col;
}

void CliHost::AppendRow(const std::u16string& number, const std::u16string& path,
                        const std::u16string& count) {
    ++Rows;
    if (ShowLines) {
        WriteLines(path);
        return;
    }
    if (NamesOnly) {
        Out.Append(PathToBytes(path));
    } else {
        Out.Append(PathToBytes(number));
        Out.Append('\t');
        Out.Append(PathToBytes(path));
        Out.Append('\t');
        Out.Append(PathToBytes(count));
    }
    Out.Append(RowEnd);
}

// The search counted the file a moment ago; its lines are read again here, on the main thread
// in the row's step, within the run's size limit. A file changed meanwhile shows what it holds
// now.
void CliHost::WriteLines(const std::u16string& path) {
    try {
        ShowLines->Read(path, LinesSizeLimit);
    } catch (const EFileError& error) {
        FileSkipped(path, error.what());
        return;
    }
    const std::string pathBytes = PathToBytes(path);
    for (const MatchLines::Line& line : ShowLines->Lines()) {
        if (LineGroups && line.StartsGroup && LinesWritten) Out.Append("--\n");
        LinesWritten = true;
        const char separator = line.Matches() ? ':' : '-';
        Out.Append(pathBytes);
        Out.Append(RowEnd == '\0' ? '\0' : separator);
        Out.Append(std::to_string(line.Number));
        Out.Append(separator);
        Out.Append(ShowLines->LineBytes(line));
        Out.Append('\n');
    }
}

void CliHost::RepaintNow() {
    if (!ShowProgress) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - LastDraw < RedrawInterval) return;
    LastDraw = now;
    DrawProgress();
}

void CliHost::DrawProgress() {
    // "Searching... 1,234 / 20,000  name.c", cut to the width of the terminal; while the
    // folder is walked, "Preparing... 12,345 files".
    std::u16string line = Status;
    if (Max > 0 || Position > 0)
        line += u" " + FormatGrouped(Position) + u" / " + FormatGrouped(Max);
    else if (!TotalFiles.empty() && CurrentFile.empty())
        line += u" " + TotalFiles + u" files";
    const std::size_t nameStart = CurrentFile.find(u")  ");
    if (nameStart != std::u16string::npos) line += u"  " + CurrentFile.substr(nameStart + 3);
    const std::size_t width =
        static_cast<std::size_t>(TerminalColumns > 1 ? TerminalColumns - 1 : 1);
    if (line.size() > width) {
        std::size_t cut = width;
        // Do not split a surrogate pair.
        if (line[cut - 1] >= 0xD800 && line[cut - 1] <= 0xDBFF) --cut;
        line.resize(cut);
    }
    for (char16_t& c : line)
        if (c < 0x20 || c == 0x7F) c = u'?';  // a control character in a name would garble it
    WriteStderr("\r" + PathToBytes(line) + "\x1b[K");
    ProgressShown = true;
}

void CliHost::ClearProgress() {
    if (!ProgressShown) return;
    WriteStderr("\r\x1b[K");
    ProgressShown = false;
}

void CliHost::WriteStatusLine() {
    ClearProgress();
    WriteStderr(PathToBytes(Status) + "\n");
}

void CliHost::FileSkipped(const std::u16string& path, const std::string& reason) {
    ++Failed;
    ClearProgress();
    const std::string pathBytes = PathToBytes(path);
    // The reason may name the file already ("PATH: invalid UTF-8"); name it once.
    std::string_view why = reason;
    if (why.starts_with(pathBytes) && why.substr(pathBytes.size()).starts_with(": "))
        why.remove_prefix(pathBytes.size() + 2);
    WriteStderr("orvanta-cli: " + pathBytes + ": " + std::string(why) + "\n");
}

void CliHost::FileNote(const std::string& note) {
    ClearProgress();
    WriteStderr("orvanta-cli: " + note + "\n");
}
