// SPDX-License-Identifier: MIT
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>

// Keeps the disk busy with the files a reader is about to read. A helper thread asks the
// system to bring the next files of the reader's list into the page cache, in list order, while
// the reader works on the file in hand, so that a disk that serves many requests at once is
// given many. It only warms the page cache: nothing is read into memory of ours and nothing is
// known of a file's content before the reader reads it itself, which it does as if no helper
// were there (a file changed or removed meanwhile is read as it is then).
//
// Bounded: the files asked for and not yet taken by the reader are never more than
// Limits::Files, and their sizes never add up to more than Limits::Bytes (beyond one file).
// When the files turn out to be in the page cache already, the helper stops asking for a
// growing stretch of the list and tries again further on, so a warm run costs it next to
// nothing.
//
// Made by the first reader that waited for the disk and destroyed by the owner of the readers
// once they are done; told by any of them (Reached keeps the furthest index told). The
// destructor stops the helper and waits for it: at most the file it is asking for at that
// moment.
class FileReadAhead {
public:
    struct Limits {
        int Files = 64;
        std::uint64_t Bytes = 32u << 20;
    };
    // What the system was asked for one file: its size, and whether it was in the page cache
    // already. A file that cannot be opened gives 0 bytes, found cached.
    struct Hinted {
        std::uint64_t Bytes = 0;
        bool WasCached = true;
    };
    // Asks the system to bring the file at `path` into the page cache. Runs on the helper.
    using Hint = std::function<Hinted(const std::string& path)>;
    // The path of file `index` as the system takes it. Runs on the helper.
    using PathOf = std::function<std::string(int index)>;

    // Starts the helper over files 0 .. count - 1; it begins with file 1, since the reader
    // starts on file 0 at once. Without `hint`, the files are asked for through the system
    // (SystemHint).
    FileReadAhead(int count, PathOf pathOf, Limits limits, Hint hint = nullptr);
    ~FileReadAhead();
    FileReadAhead(const FileReadAhead&) = delete;
    FileReadAhead& operator=(const FileReadAhead&) = delete;

    // A reader has taken file `index`: the window moves past it, unless a reader has told a
    // later one already.
    void Reached(int index);

    // A Hint through the system: opens the file through the file seam (relative to the folder
    // of the file before, held open), looks whether its first page is cached, and if not asks
    // for the whole file with posix_fadvise(POSIX_FADV_WILLNEED), which starts the reads and
    // returns without waiting for them.
    static Hint SystemHint();

    // The blocks this thread has had read from a disk so far (the system's count of its block
    // input operations). Reads served by the page cache leave it as it is, so a slow read that
    // did not raise it was slow for some other reason (the thread was preempted).
    static std::uint64_t ThreadDiskReads();

private:
    void Run();
    // Waits until the reader has reached `index`, or the helper is to stop. False: stop.
    bool WaitForReader(int index);

    const int Count;
    const PathOf PathAt;
    const Limits Bound;
    const Hint Ask;
    // Written by the reader, read by the helper: the index of the file the reader has taken
    // (file 0 from the start).
    std::atomic<int> ReaderAt{0};
    // Written by the helper before it waits: the reader wakes it once it reaches this index.
    std::atomic<int> WakeAt{0x7fffffff};
    std::atomic<bool> Stopping{false};
    std::thread Helper;
};
