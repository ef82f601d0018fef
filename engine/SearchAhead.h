// SPDX-License-Identifier: MIT
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "FileRead.h"
#include "FileReadAhead.h"
#include "TStringList.h"

// The reading and counting of a search's files on several threads at once, for a worker that
// takes the outcomes one by one in list order:
// - every counting thread (the worker, and the helpers made here) claims the first file of the
//   list nobody has claimed, reads it, counts it and leaves the outcome in the file's slot;
// - the slots are a window of `Window` files from the first file not yet taken: nobody claims a
//   file past it, so memory stays bounded however long the list, and a run that stops leaves
//   at most a window of outcomes unused;
// - the worker takes the outcomes in turn; while the one it needs is not there it counts files
//   itself (CountUntil), so it never waits while a file is left to claim; the main thread may
//   take outcomes too, during a hand-off, while the worker waits for it (Done, Take);
// - after a read that waited for the disk, more helpers count (DiskHelpers in all, each waiting
//   for its own read, so that a disk that serves many reads at once is given many), and one
//   more (FileReadAhead) asks for the files after the ones claimed.
// Reading and counting have no effect of their own: an outcome is a count or the reason a file
// could not be read, and nothing is shown of it before the worker's turn for the file comes.
class SearchAhead {
public:
    // A file's outcome: its narrow path, and its count or why it could not be read or decoded.
    struct Outcome {
        std::string Path;
        int32_t Count = 0;
        std::exception_ptr Error;
    };
    // What one counting thread keeps from file to file.
    struct Scratch {
        std::string Path;   // the narrow path of the file in hand
        std::string Bytes;  // its bytes (a buffer reused from file to file)
        FolderCache Folders;
        TStringList Lines;  // its lines, where it is matched line by line
        int64_t DiskReadsBefore = -1;
    };
    // Counts the lines that match in the bytes of file `index`; throws when they cannot be
    // decoded. Runs on every counting thread at once.
    using CountFile = std::function<int32_t(int index, std::string_view bytes, Scratch& scratch)>;

    static constexpr int Window = 1024;
    // The counting helpers once files are found to come from the disk.
    static constexpr int DiskHelpers = 15;

    // `fileList` and `narrow` must outlive the object; no file is read past `sizeLimit` bytes.
    // `helpers` threads count beside the worker (0: the worker counts alone).
    SearchAhead(const TStringList& fileList, const CodePage& narrow, int32_t sizeLimit,
                CountFile count, int helpers);
    // Stops the helpers and waits for them: at most the file each has in hand.
    ~SearchAhead();
    SearchAhead(const SearchAhead&) = delete;
    SearchAhead& operator=(const SearchAhead&) = delete;

    // Worker: the files before `first` are taken; their slots are free for files further on.
    void Release(int first);
    // Worker: counts files until file i's outcome is there (i must not be released).
    void CountUntil(int i);
    // Worker: claims the next file and counts it, if the window has room; false when it has
    // none or every file is claimed.
    bool CountOne();
    // Worker, or the main thread while the worker waits for it: whether file i's outcome is
    // there, and then the outcome, for taking (i must not be released).
    bool Done(int i) const;
    Outcome& Take(int i);

private:
    struct Slot {
        std::atomic<int> Ready{-1};  // the index of the file whose outcome is in the slot
        Outcome Value;
    };
    int Claim();
    void Count(int i, Scratch& scratch);
    void HelperLoop();
    void StartDiskAhead(int reached);

    const TStringList& FileList;
    const CodePage& Narrow;
    const int32_t SizeLimit;
    const CountFile CountLines;
    std::vector<Slot> Slots;            // file i's outcome is in Slots[i % Window]
    std::atomic<int> Next{0};           // the first file nobody has claimed
    std::atomic<int> Released{0};       // the first file not taken (written by the worker)
    std::atomic<bool> Stopping{false};  // set by the destructor
    Scratch WorkerScratch;              // the worker's
    std::mutex HelpersLock;  // guards Helpers once the run has started, and DiskAheadOwner
    std::vector<std::thread> Helpers;
    std::unique_ptr<FileReadAhead> DiskAheadOwner;
    std::atomic<FileReadAhead*> DiskAhead{nullptr};
};
