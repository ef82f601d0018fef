// SPDX-License-Identifier: MIT
#include "StringReplaceThread.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <new>

#include "Exception.h"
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
    Helpers = Host.ReplaceHelpers(FileCount);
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
//
// With helpers, all of that up to the new file's name was done ahead (ReplaceAhead) where it
// could be, and only the name, the last check and the rename are done here, in the file's turn.
void StringReplaceThread::ProcessFile(int i, TStringList& /*lines*/) {
    Prepare();
    if (!Ahead) {
        ProcessInTurn(i);
        return;
    }
    ReplaceAhead::Outcome& outcome = Ahead->Take(i);
    // The slot's file is closed (its lock given back) before the slot is free for another.
    struct Done {
        ReplaceAhead& Ahead;
        ReplaceAhead::Outcome& Outcome;
        int Next;
        ~Done() {
            Outcome.File.reset();
            Ahead.Release(Next);
        }
    } done{*Ahead, outcome, i + 1};
    CurrentFile = Narrow.ToNarrow(FileList[i]);
    FileIndex = i;
    if (outcome.ByWorker) {
        ProcessInTurn(i);
        return;
    }
    if (!outcome.Changes) return;
    LockedFile& file = *outcome.File;
    if (!outcome.Prepared) {
        file.WriteBack(outcome.NewBytes, Undo.get());
    } else if (!file.CommitWriteBack()) {
        // Changed since it was prepared: done anew, as a lone worker would now.
        outcome.File.reset();
        ProcessInTurn(i);
        return;
    }
    NoteLinks(file.Path(), outcome.Links);
}

void StringReplaceThread::Prepare() {
    if (!OldMatcher) OldMatcher.emplace(OldWide, !CaseSensitive, Regex);
    if (!Replacer) Replacer.emplace(*OldMatcher, NewWide, ReplaceAll, Narrow);
    if (Helpers > 0 && !Ahead && FileList.Count() > 1) {
        Syncs = std::make_unique<FolderSyncs>();
        Ahead = std::make_unique<ReplaceAhead>(
            FileList, [this] { return MakePreparer(); }, Helpers);
    }
}

// Runs on a helper thread: touches only the file, its own replacer and the outcome, and the
// journal and the syncs, which take calls from any thread.
ReplaceAhead::Preparer StringReplaceThread::MakePreparer() {
    auto replacer = std::make_shared<FileReplacer>(*OldMatcher, NewWide, ReplaceAll, Narrow);
    return [this, replacer](int i, ReplaceAhead::Outcome& outcome) {
        // No wait for a lock: a file another holds is the worker's, which waits as it always
        // does.
        auto file = std::make_unique<LockedFile>(FileList[i], std::chrono::milliseconds(0));
        if (file->Examined().st_size > ReplaceAhead::LargestPrepared) {
            outcome.ByWorker = true;
            return;
        }
        std::string_view bytes = file->Read(outcome.Bytes);
        if (!replacer->Replace(bytes, outcome.NewBytes, file->Path())) return;
        file->LockForWriting();
        if (!file->Holds(bytes)) {
            bytes = file->Read(outcome.Bytes);
            if (!replacer->Replace(bytes, outcome.NewBytes, file->Path())) return;
        }
        outcome.Links = file->Links();
        file->SyncFolderLater(*Syncs);
        switch (file->PrepareWriteBack(outcome.NewBytes, Undo.get())) {
            case LockedFile::Ahead::Unchanged:
                return;
            case LockedFile::Ahead::Prepared:
                outcome.Prepared = true;
                break;
            case LockedFile::Ahead::Later:
                break;
        }
        outcome.Changes = true;
        outcome.File = std::move(file);
    };
}

void StringReplaceThread::ProcessInTurn(int i) {
    const std::u16string_view path = FileList[i];
    // With helpers, the lock is first tried without a wait (see LockForWriting below).
    LockedFile file(path, Ahead ? std::chrono::milliseconds(0) : LockedFile::DefaultLockWait);
    struct Paused {
        ReplaceAhead* Ahead = nullptr;
        ~Paused() {
            if (Ahead != nullptr) Ahead->Resume();
        }
    } paused;
    try {
        std::string_view bytes = file.Read(Bytes);
        CurrentFile = Narrow.ToNarrow(path);
        FileIndex = i;

        if (!Replacer->Replace(bytes, NewBytes, file.Path())) return;
        try {
            file.LockForWriting();
        } catch (const EFileError&) {
            if (!Ahead) throw;
            // A later file of the list prepared ahead may be this same file (listed twice, or
            // a hard link) and hold its lock: no helper claims a file now, and any such one
            // gives the lock back. Then the lock is waited for as a lone worker waits.
            paused.Ahead = Ahead.get();
            Ahead->PauseFor(i, file.Examined());
            file.WaitForLock(LockedFile::DefaultLockWait);
            file.LockForWriting();
        }
        if (!file.Holds(bytes)) {
            bytes = file.Read(Bytes);
            if (!Replacer->Replace(bytes, NewBytes, file.Path())) return;
        }
        const nlink_t links = file.Links();
        if (Syncs) file.SyncFolderLater(*Syncs);
        if (!file.WriteBack(NewBytes, Undo.get())) return;
        NoteLinks(file.Path(), links);
    } catch (const std::bad_alloc&) {
        ReleaseBuffers();
        FailFile(file.Path(), "too large to replace");
    }
    // Buffers grown for a large file are not kept for the rest of the run.
    if (Bytes.capacity() > KeptBufferBytes || NewBytes.capacity() > KeptBufferBytes)
        ReleaseBuffers();
}

// The other names of a hard-linked file keep the old text (as with sed -i): snapshots made with
// cp -al and package stores that share files by links rely on that.
void StringReplaceThread::NoteLinks(const std::string& path, nlink_t links) {
    if (links > 1)
        Note =
            path + ": had " + std::to_string(links) + " links; the other names keep the old text";
}

// Worker thread: the files prepared ahead and not reached (a stop) are dropped, untouched; the
// folders' syncs are waited for, and any that failed reported.
void StringReplaceThread::AfterFiles() {
    Ahead.reset();
    if (!Syncs) return;
    for (const FolderSyncs::Failure& failure : Syncs->Finish()) {
        const std::u16string path = PathFromBytes(failure.Path);
        Synchronize([&] { Host.FileSkipped(path, failure.Message); });
    }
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
