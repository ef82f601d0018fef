// SPDX-License-Identifier: MIT
#include "StringReplaceThread.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "FileRead.h"
#include "LockedFile.h"
#include "ReplaceInLine.h"

// Main thread. The base copies the list and sets FreeOnTerminate; the texts are stored before
// the thread starts and never written again.
StringReplaceThread::StringReplaceThread(RunHost& host, const TStringList& fileList,
                                         const std::u16string& oldText,
                                         const std::u16string& newText, bool regex)
    : RunThread(host, fileList), Regex(regex) {
    OldWide = oldText;
    NewWide = newText;
    OldText = Narrow.ToNarrow(OldWide);
    NewText = Narrow.ToNarrow(NewWide);
    FileCount = FileList.Count();
    FileIndex = 0;
    ContinueFlag = 1;
    if (Host.KeepsUndo()) {
        std::string first = FileList.Count() > 0 ? PathToBytes(FileList[0]) : std::string();
        if (!first.empty() && first[0] != '/') {
            char* here = getcwd(nullptr, 0);
            if (here != nullptr) first = std::string(here) + "/" + first;
            std::free(here);
        }
        Undo = std::make_unique<UndoJournal>(OldText, NewText, first);
    }
    // Counted until this worker's BeginRun, so that the end of a replace run still under way
    // does not clear the ReplaceRunning the command has just set for this one.
    Host.Replace.NewWorker();
    try {
        Start();
    } catch (...) {
        Host.Replace.WorkerNotStarted();
        throw;
    }
}

// Main thread. The options are the check marks as they stand now, not when the command ran;
// they are copied even by a worker that is then refused.
void StringReplaceThread::BeginRun() {
    ReplaceAll = Host.ReplaceAllChecked();
    CaseSensitive = Host.CaseSensitiveChecked();
    RunThread::BeginRun();
}

// Worker thread. Reads file i read-only and makes its new bytes (FileReplacer: every line
// replaced as the options say, each with its own break, the mark kept). Only when those differ
// from the bytes read is the file opened for writing and locked; it is then read again under
// the lock, its new bytes made anew if it changed meanwhile, and written back. So a file the
// replace leaves as it is is never opened for writing. Throws (the frame skips the file) when
// the file cannot be read or written, or would not come back whole (a NUL, invalid UTF-8 after
// the UTF-8 mark, an odd UTF-16 byte); a file too large to hold in memory is named so and left
// as it was.
void StringReplaceThread::ProcessFile(int i, TStringList& /*lines*/) {
    const std::u16string_view path = FileList[i];
    LockedFile file(path);
    try {
        std::string_view bytes = file.Read(Bytes);
        CurrentFile = Narrow.ToNarrow(path);
        FileIndex = i;

        if (!OldMatcher) OldMatcher.emplace(OldWide, !CaseSensitive, Regex);
        if (!Replacer) Replacer.emplace(*OldMatcher, NewWide, ReplaceAll, Narrow);
        if (!Replacer->Replace(bytes, NewBytes, file.Path())) return;
        file.LockForWriting();
        if (!file.Holds(bytes)) {
            bytes = file.Read(Bytes);
            if (!Replacer->Replace(bytes, NewBytes, file.Path())) return;
        }
        const nlink_t links = file.Links();
        if (!file.WriteBack(NewBytes, Undo.get())) return;
        // The other names of a hard-linked file keep the old text (as with sed -i): snapshots
        // made with cp -al and package stores that share files by links rely on that.
        if (links > 1)
            Note = file.Path() + ": had " + std::to_string(links) +
                   " links; the other names keep the old text";
    } catch (const std::bad_alloc&) {
        ReleaseBuffers();
        FailFile(file.Path(), "too large to replace");
    }
    // Buffers grown for a large file are not kept for the rest of the run.
    if (Bytes.capacity() > KeptBufferBytes || NewBytes.capacity() > KeptBufferBytes)
        ReleaseBuffers();
}

void StringReplaceThread::ReleaseBuffers() {
    std::string().swap(Bytes);
    std::string().swap(NewBytes);
}

// Main thread, in the file's hand-off.
void StringReplaceThread::FileStep() {
    if (Note.empty()) return;
    Host.FileNote(Note);
    Note.clear();
}

bool ReplaceTextsSurvive(const std::u16string& oldText, const std::u16string& newText,
                         const CodePage& codePage) {
    return codePage.ToWide(codePage.ToNarrow(oldText)) == oldText &&
           codePage.ToWide(codePage.ToNarrow(newText)) == newText;
}
