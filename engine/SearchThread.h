// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "FileRead.h"
#include "FileReadAhead.h"
#include "LinePattern.h"
#include "RunThread.h"
#include "Utf8LineCounter.h"

// The worker of a search: counts, in each file of FileList, the lines that contain SearchText
// ignoring case, and adds a row for every file with at least one. With `regex`, SearchText is a
// regular expression the command has found valid, and a line counts when it holds a match. Created on the main thread;
// starts itself and deletes itself when done. `sizeLimit` is the limit the command gave
// CollectFiles: no file is read past it, and one that holds more than it now (it grew since the
// walk, or yields more than the size it reports) is skipped as one that cannot be read.
class SearchThread : public RunThread {
public:
    SearchThread(RunHost& host, const TStringList& fileList, const std::string& searchText,
                 int32_t sizeLimit, bool regex = false);

protected:
    void AddResult();
    bool ClaimRun() override { return Host.Search.Claim(Ticket); }
    int32_t RunningField() const override { return Host.Search.SearchRunning; }
    void ReleaseRun() override { Host.Search.End(); }
    std::u16string DoneText() const override { return u"Search Done."; }
    void PrepareFile(int i) override;
    void ProcessFile(int i, TStringList& lines) override;
    void FileStep() override;
    void ResetFileState() override { MatchCount = 0; }

private:
    std::string SearchText;  // narrow, as given
    int32_t SizeLimit;       // the walk's size limit, in bytes
    // SearchText widened and upper-cased (or compiled) once for the whole run; used on the
    // worker thread.
    LinePattern Matcher;
    // The same test on the bytes of a file without a byte-order mark, where the run's code page
    // is UTF-8 and the text upper-cased is ASCII; null otherwise. Used on the worker thread.
    std::unique_ptr<Utf8LineCounter> Counter;
    // A file read, and counted, ahead of its turn: by PrepareFile while the main thread ran the
    // previous file's steps (or, for the first file, by ProcessFile itself).
    struct ReadAhead {
        int Index = -1;             // the file's index in FileList; -1: none
        std::string Path;           // its narrow path
        std::string Bytes;          // its bytes (the first Size); the buffer is reused
        std::size_t Size = 0;       // unset when Error is
        std::exception_ptr Error;   // why it could not be read
        bool SlowFromDisk = false;  // its read was slow and read from the disk
    };
    // Reads file i into `into`, through `folders`. `diskReadsBefore` is the calling thread's
    // disk reads (FileReadAhead::ThreadDiskReads) before its first read of the run; -1 takes
    // them now.
    void ReadInto(int i, ReadAhead& into, FolderCache& folders, int64_t& diskReadsBefore);
    // The lines of the file in `file` that hold the text (worker thread).
    int32_t CountMatches(const ReadAhead& file);
    void AfterFileSteps(int i) override;
    void StartDiskAhead(int reached);

    // Worker thread: the file PrepareFile read and counted for the next ProcessFile.
    ReadAhead Ahead;
    int32_t AheadCount = 0;
    TStringList AheadLines;  // its lines, where it is matched line by line
    // Main thread, when the host reads ahead in steps: the file read at the end of the last
    // hand-off (two after the file handed over). The worker moves it to ReadyAhead once that
    // hand-off has returned, and only then; the main thread fills it again in the next one.
    ReadAhead MainAhead;
    FolderCache MainFolders;
    AtHandFolders AtHand;
    int64_t MainDiskReadsBefore = -1;
    // Worker thread: MainAhead's file, taken over after the hand-off, waiting for its turn.
    ReadAhead ReadyAhead;
    FolderCache Folders;  // the folder of the last file read, held open (worker thread)
    // Keeps the disk busy with the files after the one being read; made by the worker after
    // the first read (its own or the main thread's) that was slow and read from the disk, then
    // told of each file taken (worker thread).
    std::unique_ptr<FileReadAhead> DiskAhead;
    int64_t DiskReadsBefore = -1;  // the worker's, as for ReadInto
    int32_t MatchCount = 0;        // matching lines of the current file
    uint32_t Ticket = 0;           // this worker's ticket for its Claim (SearchRun)
};
