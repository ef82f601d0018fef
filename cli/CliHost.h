#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "CodePage.h"
#include "OutputBuffer.h"
#include "RunHost.h"

// The window's part played on a terminal: result rows go to standard output as
// NUM<TAB>PATH<TAB>COUNT (or only PATH) ended by a newline or a NUL byte, the progress goes to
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

    void FileSkipped(const std::u16string& path, const std::string& reason) override;
    void FileNote(const std::string& note) override;
    bool KeepsUndo() const override { return KeepUndo; }
    // The main thread only waits for steps during a run.
    StepReads ReadsInSteps() const override { return StepReads::Any; }

    // Removes the progress line from the terminal, if one is shown.
    void ClearProgress();
    // The status text last set.
    const std::u16string& StatusText() const { return Status; }
    // Removes the progress line and writes the status text last set as a line of standard
    // error.
    void WriteStatusLine();
    // The files named by FileSkipped so far: those that could not be read or written.
    int FailedFiles() const { return Failed; }

    // The check marks of the replace options.
    bool ReplaceAll = true;
    bool CaseSensitive = false;
    bool KeepUndo = true;
    // How rows are written: only the path (-l), and the byte that ends each row (-0: NUL).
    bool NamesOnly = false;
    char RowEnd = '\n';

private:
    void DrawProgress();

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
    std::u16string CurrentFile;  // the current-file label: "(index)  name"
    std::u16string TotalFiles;   // the total-files label
    std::u16string Status;
};
