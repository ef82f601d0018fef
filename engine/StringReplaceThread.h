// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "FileReplacer.h"
#include "FolderSyncs.h"
#include "LinePattern.h"
#include "ReplaceAhead.h"
#include "RunThread.h"
#include "UndoJournal.h"

// The worker of a replace: in each file of FileList replaces OldText by NewText (every or the
// first occurrence, matching case or not, as the two menu options say at BeginRun) and writes
// the file back in the encoding it was read with, with its own line breaks and mark, unless
// its bytes did not change (then it is not even opened for writing). Created on the main thread;
// starts itself and deletes itself when done.
class StringReplaceThread : public RunThread {
public:
    // The texts are ones the host's code page holds (ReplaceTextsSurvive: narrowing and
    // widening them gives them back), so they pass as they are. With `regex`, `oldText` is a
    // regular expression and `newText` a template of its groups (LineReplacement), both
    // already found valid by the command.
    StringReplaceThread(RunHost& host, const TStringList& fileList, const std::u16string& oldText,
                        const std::u16string& newText, bool regex = false);

protected:
    void BeginRun() override;
    bool ClaimRun() override { return Host.Replace.Claim(); }
    int32_t RunningField() const override { return Host.Replace.ReplaceRunning; }
    void ReleaseRun() override { Host.Replace.End(); }
    std::u16string DoneText() const override { return u"Replace Done."; }
    void ProcessFile(int i, TStringList& lines) override;
    void AfterFiles() override;
    void FileStep() override;

private:
    // File i done wholly in its turn: read, new bytes, lock, read again, write-back.
    void ProcessInTurn(int i);
    // Makes the matcher and the replacer for the first file; with helpers, starts them.
    void Prepare();
    // A preparer for one helper thread (ReplaceAhead), with its own replacer.
    ReplaceAhead::Preparer MakePreparer();
    // Notes a file's other names after its write-back, for FileStep.
    void NoteLinks(const std::string& path, nlink_t links);

    // The texts narrowed in the host's code page, for the undo journal.
    std::string OldText;
    std::string NewText;
    int32_t FileCount = 0;
    bool ReplaceAll = false;     // copied from the menu at BeginRun
    bool CaseSensitive = false;  // copied from the menu at BeginRun
    bool Regex = false;          // OldText is a regular expression

    // Worker thread only. The texts as the command gave them, and buffers reused from line to
    // line.
    std::u16string OldWide;
    std::u16string NewWide;
    // OldWide prepared for the scans (or compiled, as an expression), matching case as
    // CaseSensitive says: made for the first file, once BeginRun has copied the option.
    std::optional<LinePattern> OldMatcher;
    // Makes each file's new bytes; made with OldMatcher.
    std::optional<FileReplacer> Replacer;
    // The bytes of the file in hand as read, and its new bytes.
    std::string Bytes;
    std::string NewBytes;
    // Larger buffers are let go after their file.
    static constexpr std::size_t KeptBufferBytes = std::size_t{16} << 20;
    void ReleaseBuffers();
    // A word on the file just written, for the host in its hand-off (FileNote): set by the
    // worker, taken and cleared on the main thread while the worker waits.
    std::string Note;
    // Keeps each original before its rename; null when the host keeps no undo.
    std::unique_ptr<UndoJournal> Undo;
    // With helpers (the host's ReplaceHelpers): the folders' syncs after the renames, and the
    // files prepared ahead. Made for the first file; Ahead goes first, since its helpers use
    // the others.
    int Helpers = 0;
    std::unique_ptr<FolderSyncs> Syncs;
    std::unique_ptr<ReplaceAhead> Ahead;
};

// True when both texts come back unchanged from narrowing and widening in `codePage`. A replace
// whose texts do not survive is refused before any worker exists.
bool ReplaceTextsSurvive(const std::u16string& oldText, const std::u16string& newText,
                         const CodePage& codePage);
