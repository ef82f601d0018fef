// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "CodePage.h"
#include "FileRead.h"
#include "FileReadAhead.h"
#include "RunHost.h"
#include "TStringList.h"

// The reading of a search's files, shared between its worker and the main thread, so that the
// worker only counts while the main thread runs the previous file's steps:
// - the worker reads file i (Read) during the hand-off of file i - 1, and counts it there;
// - at the end of the hand-off of every other file, the main thread reads file i + 2
//   (ReadInHandOff), as the host allows; the worker takes that read up once the hand-off has
//   returned (TakeMainRead), never before, and uses it in its turn;
// - after a read that waited for the disk, a helper (FileReadAhead) keeps the disk busy with
//   the next files.
// Nothing is shared outside a hand-off: the main thread's slot passes to the worker only after
// Synchronize has returned, so no lock is needed. Reading has no effect of its own: a run that
// stops leaves the files read ahead unused.
class SearchReads {
public:
    // A file read: its bytes, or why it could not be read.
    struct File {
        int Index = -1;             // the file's index in the list; -1: none
        std::string Path;           // its narrow path
        std::string Bytes;          // its bytes (the first Size); the buffer is reused
        std::size_t Size = 0;       // unset when Error is
        std::exception_ptr Error;   // why it could not be read
        bool SlowFromDisk = false;  // its read was slow and read from the disk
        std::string_view Text() const { return {Bytes.data(), Size}; }
    };

    // `fileList` and `narrow` must outlive the object; no file is read past `sizeLimit` bytes.
    SearchReads(const TStringList& fileList, const CodePage& narrow, int32_t sizeLimit);
    ~SearchReads();

    // Worker thread: file i, read now, or taken from the main thread's read of it.
    File& Read(int i);
    // Worker thread: the file Read gave last (Index -1 once its turn has come).
    File& Current() { return Ahead; }
    // Worker thread, once the hand-off in which the main thread may have read has returned:
    // takes that read up for its turn.
    void TakeMainRead();
    // Main thread, last in the hand-off of file i: after every other file, reads file i + 2 as
    // `reads` allows (any file, only one at hand, or none), unless other programs keep the
    // processors busy (then the two threads no longer run side by side, and a read here would
    // only lengthen the hand-off the worker waits for). Never throws: a file it cannot read is
    // left to the worker.
    void ReadInHandOff(int i, RunHost::StepReads reads);

private:
    // Reads file i into `into`, through `folders`. `diskReadsBefore` is the calling thread's
    // disk reads (FileReadAhead::ThreadDiskReads) before its first read of the run; -1 takes
    // them now.
    void ReadInto(int i, File& into, FolderCache& folders, int64_t& diskReadsBefore);
    void StartDiskAhead(int reached);

    const TStringList& FileList;
    const CodePage& Narrow;
    const int32_t SizeLimit;

    // Worker thread: the file read for the next count.
    File Ahead;
    // Main thread: the file read at the end of the last hand-off (two after the file handed
    // over); the worker moves it to ReadyAhead once that hand-off has returned.
    File MainAhead;
    FolderCache MainFolders;
    AtHandFolders AtHand;
    int64_t MainDiskReadsBefore = -1;
    // Worker thread: MainAhead's file, taken over after the hand-off, waiting for its turn.
    File ReadyAhead;
    FolderCache Folders;  // the folder of the last file read, held open (worker thread)
    // Keeps the disk busy with the files after the one being read (worker thread).
    std::unique_ptr<FileReadAhead> DiskAhead;
    int64_t DiskReadsBefore = -1;  // the worker's, as for ReadInto
};
