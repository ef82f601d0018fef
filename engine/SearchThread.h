#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "FileRead.h"
#include "FileReadAhead.h"
#include "RunThread.h"
#include "TextSearch.h"

// The worker of a search: counts, in each file of FileList, the lines that contain SearchText
// ignoring case, and adds a row for every file with at least one. Created on the main thread;
// starts itself and deletes itself when done. `sizeLimit` is the limit the command gave
// CollectFiles: no file is read past it, and one that holds more than it now (it grew since the
// walk, or yields more than the size it reports) is skipped as one that cannot be read.
class SearchThread : public RunThread {
public:
    SearchThread(RunHost& host, const TStringList& fileList, const std::string& searchText,
                 int32_t sizeLimit);

protected:
    void AddResult();
    void BeginRun() override;
    uint8_t& BusyFlag() override { return Host.SearchBusy; }
    int32_t& RunningField() override { return Host.SearchRunning; }
    std::u16string DoneText() const override { return u"Search Done."; }
    void PrepareFile(int i) override;
    void ProcessFile(int i, TStringList& lines) override;
    void FileStep() override;
    void ResetFileState() override { MatchCount = 0; }

private:
    std::string SearchText;  // narrow, as given
    int32_t SizeLimit;       // the walk's size limit, in bytes
    // SearchText widened and upper-cased once for the whole run; used on the worker thread.
    IgnoreCaseMatcher Matcher;
    // The same test on the bytes of a file without a byte-order mark, where the run's code page
    // is UTF-8 and the text upper-cased is ASCII; null otherwise. Used on the worker thread.
    std::unique_ptr<Utf8LineCounter> Counter;
    std::string Bytes;  // the bytes of the file in hand; the buffer is reused
    // A file read by PrepareFile: ahead, while the main thread ran the previous file's steps,
    // or for the first file by ProcessFile itself.
    struct ReadAhead {
        int Index = -1;            // the file's index in FileList; -1: none
        std::string Path;          // its narrow path
        std::string Bytes;         // its bytes (the first Size); the buffer is reused
        std::size_t Size = 0;      // unset when Error is
        std::exception_ptr Error;  // why it could not be read
    } Ahead;
    FolderCache Folders;     // the folder of the last file read, held open (worker thread)
    // Keeps the disk busy with the files after the one being read; made by the first
    // PrepareFile whose read waited for the disk, then told of each file read (worker thread).
    std::unique_ptr<FileReadAhead> DiskAhead;
    int32_t MatchCount = 0;  // matching lines of the current file
    uint32_t Ticket = 0;     // this worker's number among the host's search workers
};
