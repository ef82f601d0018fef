// SPDX-License-Identifier: MIT
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LockedFile.h"
#include "TStringList.h"

// The preparing of a replace's files on helper threads, ahead of the worker's turn for each, so
// that the reading, the new bytes and the syncing of the new files of many files go on at once
// while the worker renames them one by one in list order:
// - every helper claims the first file of the list nobody has claimed, within a window of
//   `Window` files from the worker's, and prepares it into the file's slot (PrepareFile: read,
//   new bytes, lock, read again, LockedFile::PrepareWriteBack), which names nothing, so a run
//   that stops or is ended leaves no trace of what was prepared but the undo journal's voided
//   entries;
// - the worker takes the slots in turn and commits each (names, checks, renames);
// - a file a helper could not prepare whole (locked by another holder, large, unreadable, any
//   failure) is left to the worker, which does it as a lone worker does, with the same outcome
//   and message. Where it finds the file's lock taken, it takes it back from any later file of
//   the list prepared with it (the same path listed twice, or a hard link): that one is left to
//   the worker too.
class ReplaceAhead {
public:
    // A file's slot.
    struct Outcome {
        // The file locked, read and prepared: Prepared says whether its write-back is prepared
        // (else NewBytes are to be written back in turn). Null when the worker does the file
        // itself, or when its bytes stay as they are (Changes false).
        std::unique_ptr<LockedFile> File;
        bool Changes = false;   // the bytes change: File holds the prepared write-back
        bool Prepared = false;  // PrepareWriteBack said Prepared
        bool ByWorker = false;  // nothing of use was done: the worker does the file itself
        nlink_t Links = 0;      // the file's names when it was read
        std::string Bytes;      // as read under the lock (the write-back compares with them)
        std::string NewBytes;   // the new bytes

        // Empties the slot, for the worker to do the file itself (`byWorker`) or a helper to
        // prepare it. The buffers stay, for the next file.
        void Reset(bool byWorker);
    };
    // Prepares file `index` into `outcome` on one thread; made once for each thread (a preparer
    // keeps its own buffers and replacer). Throws, or sets ByWorker, to leave the file to the
    // worker.
    using Preparer = std::function<void(int index, Outcome& outcome)>;
    using MakePreparer = std::function<Preparer()>;

    static constexpr int Window = 64;
    // Files larger than this are left to the worker, so that the window holds at most
    // 2 x Window MiB of bytes.
    static constexpr std::int64_t LargestPrepared = std::int64_t{1} << 20;

    // `fileList` must outlive the object. `helpers` threads prepare (at least one).
    ReplaceAhead(const TStringList& fileList, MakePreparer makePreparer, int helpers);
    // Stops the helpers, waits for them, and drops every slot not taken: nothing is renamed.
    ~ReplaceAhead();
    ReplaceAhead(const ReplaceAhead&) = delete;
    ReplaceAhead& operator=(const ReplaceAhead&) = delete;

    // Worker: file i's slot, once prepared (i must not be released). Without helpers (none
    // could be made), every file is left to the worker at once (ByWorker).
    Outcome& Take(int i);
    // Worker, doing file i itself, the file examined as `examined`, when its lock is taken:
    // no helper claims a file until Resume, the files claimed are waited for, and every later
    // one prepared with the same file's lock is dropped (left to the worker), which frees it.
    void PauseFor(int i, const struct stat& examined);
    void Resume();
    // Worker: the files before `first` are done; their slots are free for files further on.
    void Release(int first);

private:
    struct Slot {
        std::atomic<int> Ready{-1};  // the index of the file whose outcome is in the slot
        Outcome Value;
    };
    int Claim();
    void HelperLoop();
    void Prepare(int i, const Preparer& preparer);

    const TStringList& FileList;
    const MakePreparer Make;
    std::vector<Slot> Slots;            // file i's outcome is in Slots[i % Window]
    std::mutex ClaimLock;               // guards the three fields below
    int Next = 0;                       // the first file nobody has claimed
    int Released = 0;                   // the first file not done
    bool Paused = false;                // the worker does a file itself: nobody claims
    std::atomic<bool> Stopping{false};  // set by the destructor
    // Counts the changes a helper waiting for room may be waiting for (Release, Resume, the
    // end); it waits for this to change.
    std::atomic<unsigned> Wakeups{0};
    std::vector<std::thread> Helpers;
};
