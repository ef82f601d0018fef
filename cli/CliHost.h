// SPDX-License-Identifier: MIT
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "CodePage.h"
#include "MatchLines.h"
#include "OutputBuffer.h"
#include "RunHost.h"

// The window's part played on a terminal: result rows go to standard output as
// NUM<TAB>PATH<TAB>COUNT (or only PATH) ended by a newline or a NUL byte, or, with ShowLines,
// as the file's matching lines (WriteLines), the progress goes to
// standard error as one line that is rewritten in place (only when standard error is a
// terminal), and files that could not be read or written are named and counted on standard
// error. The status text goes to standard error at the end of a run (WriteStatusLine).
//
// Main thread only, like every RunHost. Owns no worker; the commands create them.
class CliHost : public RunHost {
public:
    CliHost(const CodePage& codePage, OutputBuffer& out, bool showProgress);

    const CodePage& NarrowCodePage() const override { return Page; }

    int ProgressPosition() const override { return Position; }
    void SetProgressPosition(int position) override { Position = position; }
    void SetProgressMax(int maximum) override { Max = maximum; }
    // Shown on the progress line while no file has been searched (the count of a walk).
    void SetTotalFilesCaption(const std::u16string& caption) override { TotalFiles = caption; }
    void SetCurrentFileCaption(const std::u16string& caption) override { CurrentFile = caption; }
    void SetStatusText(const std::u16string& text) override { Status = text; }
    int RowCount() const override { return Rows; }
    void AppendRow(const std::u16string& number, const std::u16string& path,
                   const std::u16string& count) override;
    // Redraws the progress line, at most about ten times a second.
    void RepaintNow() override;

    bool ReplaceAllChecked() const override { return ReplaceAll; }
    bool CaseSensitiveChecked() const override { return CaseSensitive; }
    bool RegexChecked() const override { return Regex; }

    void FileSkipped(const std::u16string& path, const std::string& reason) override;
    void FileNote(const std::string& note) override;
    bool KeepsUndo() const override { return KeepUndo; }
    // A search counts on every processor; the main thread only takes the counts.
    int CountingHelpers() const override { return OneFewerThanProcessors(); }
    int ReplaceHelpers(int files) const override { return PreparingHelpersFor(files); }

    // Removes the progress line from the terminal, if one is shown.
    void ClearProgress();
    // The status text last set.
    const std::u16string& StatusText() const { return Status; }
    // Removes the progress line and writes the status text last set as a line of standard
    // error.
    void WriteStatusLine();
    // The files named by FileSkipped so far: those that could not be read or written.
    int FailedFiles() const { return Failed; }

    // -E: the search text, or a replace's old text, is a regular expression.
    bool Regex = false;
    // The check marks of the replace options.
    bool ReplaceAll = true;
    bool CaseSensitive = false;
    bool KeepUndo = true;
    // How rows are written: only the path (-l), and the byte that ends each row (-0: NUL).
    bool NamesOnly = false;
    char RowEnd = '\n';
    // --lines: each row is written as the lines of its file that hold the text, read again from
    // the file by ShowLines (made with the run's narrow text, code page, context and -E) within
    // LinesSizeLimit, as grep -n writes them: PATH:LINE:TEXT, context as PATH-LINE-TEXT, with
    // `LineGroups` "--" before every group but the first of the run, and with -0 (RowEnd NUL)
    // a NUL after PATH. A file that cannot be read again is named and counted as FileSkipped.
    std::unique_ptr<MatchLines> ShowLines;
    int64_t LinesSizeLimit = 0;
    bool LineGroups = false;

private:
    void DrawProgress();
    void WriteLines(const std::u16string& path);

    const CodePage& Page;
    OutputBuffer& Out;
    const bool ShowProgress;
    int TerminalColumns = 80;
    bool ProgressShown = false;
    std::chrono::steady_clock::time_point LastDraw{};

    int Position = 0;
    int Max = 0;
    int Rows = 0;
    int Failed = 0;
    bool LinesWritten = false;   // a line was written by WriteLines: later groups get "--"
    std::u16string CurrentFile;  // the current-file label: "(index)  name"
    std::u16string TotalFiles;   // the total-files label
    std::u16string Status;
};
