// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <string>

#include "CodePage.h"
#include "ReplaceRun.h"
#include "SearchRun.h"

// What a run needs of whatever stands for the window: the run control and the display.
// The window, the CLI and the tests implement it. Every member is used on the main thread only,
// in a command or in a worker's step run through Synchronize; no lock is needed.
class RunHost {
public:
    virtual ~RunHost() = default;

    // The run control of each kind of run (main thread only): the fields the commands and the
    // workers' steps set, and the rules by which they set them.
    SearchRun Search;
    ReplaceRun Replace;

    // The code page of narrow text for this host's runs.
    virtual const CodePage& NarrowCodePage() const { return CodePage::System(); }

    // Display (main thread only).
    virtual int ProgressPosition() const = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void SetProgressMax(int maximum) = 0;
    virtual void SetTotalFilesCaption(const std::u16string& caption) = 0;   // Label4
    virtual void SetCurrentFileCaption(const std::u16string& caption) = 0;  // Label6
    virtual void SetStatusText(const std::u16string& text) = 0;
    virtual int RowCount() const = 0;
    // Appends a result row of three texts: number, full path, count.
    virtual void AppendRow(const std::u16string& number, const std::u16string& path,
                           const std::u16string& count) = 0;
    // Shows every pending display change before it returns.
    virtual void RepaintNow() = 0;
    // Repaints the whole display before it returns, however short the time since the last
    // repaint: a command's "Preparing...". RepaintNow unless the host repaints otherwise.
    virtual void RepaintAll() { RepaintNow(); }

    // The check marks of "&Replace All" and "&Case Sensitive", read by a replace worker's
    // BeginRun.
    virtual bool ReplaceAllChecked() const = 0;
    virtual bool CaseSensitiveChecked() const = 0;
    // The Regular Expression option: the search text, and the old text of a replace, are
    // regular expressions, and a replace's new text a template of their groups. Read by the
    // Search and Replace commands when they run. Off unless a front end turns it on.
    virtual bool RegexChecked() const { return false; }

    // How many helper threads read and count a search's files beside its worker. None unless
    // a front end asks for them; a front end that does gives OneFewerThanProcessors, so that
    // the counting takes every processor and the main thread's steps come in between.
    virtual int CountingHelpers() const { return 0; }
    static int OneFewerThanProcessors();

    // How many helper threads prepare the next files of a replace of `files` files (read, new
    // bytes, the new file written and synced) while its worker renames each in turn. None
    // unless a front end asks for them; a front end that does gives PreparingHelpersFor.
    virtual int ReplaceHelpers(int files) const {
        (void)files;
        return 0;
    }
    // The work waits mostly for the disk, so many more threads than processors keep many
    // syncs in flight at once: PreparingHelpers. A list of FewFiles or fewer is done in a few
    // milliseconds by the worker alone, and so it is, with the same calls in every run.
    static constexpr int PreparingHelpers = 16;
    static constexpr int FewFiles = 16;
    static int PreparingHelpersFor(int files) { return files > FewFiles ? PreparingHelpers : 0; }

    // Whether a replace keeps what it takes to undo it (UndoJournal); read when its worker is
    // made.
    virtual bool KeepsUndo() const { return true; }
    // A word on a file that a worker did handle, "PATH: ..." (a replaced file's other names keep
    // the old text); not a failure. The window ignores it; the CLI prints it.
    virtual void FileNote(const std::string& note) { (void)note; }
    // A file a worker could not read or write, or a folder or entry the search's walk could not
    // list or examine, and why (the window ignores it; the CLI prints it).
    virtual void FileSkipped(const std::u16string& path, const std::string& reason) {
        (void)path;
        (void)reason;
    }
};
