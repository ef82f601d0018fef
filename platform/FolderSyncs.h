// SPDX-License-Identifier: MIT
#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WriteBackInHand.h"

// Syncs the folders of renamed files on a thread of its own, so that a run of write-backs goes
// on to its next file while the disk makes the last rename durable. Each folder handed over is
// synced after it was handed over; a folder handed over again before its sync began is synced
// once for all of its files.
//
// Each write-back stays in hand (WriteBackInHand) until its folder is synced, so that TERM, INT
// and HUP still let the syncs of renames already made finish before the process ends.
//
// Thread-safe.
class FolderSyncs {
public:
    FolderSyncs() = default;
    // Finishes the syncs handed over (their failures are lost unless taken).
    ~FolderSyncs();
    FolderSyncs(const FolderSyncs&) = delete;
    FolderSyncs& operator=(const FolderSyncs&) = delete;

    // After a rename in the folder `folder` (its path, the key) open as `folderFd` (not taken:
    // duplicated where needed): syncs it soon. `path` names the renamed file in a failure's
    // message; `inHand` is its write-back's guard, already marked Renamed, kept until then.
    void Add(const std::string& folder, int folderFd, const std::string& path,
             std::unique_ptr<WriteBackInHand> inHand);
    // A sync that failed, for each file whose rename it leaves in doubt: the file's path, and
    // "PATH: replaced, but its folder cannot be synced: ...".
    struct Failure {
        std::string Path;
        std::string Message;
    };
    // Waits until every folder handed over is synced; the failures of all syncs done so far,
    // taken.
    std::vector<Failure> Finish();

private:
    struct Pending {
        int Fd = -1;  // a duplicate of the folder's descriptor, closed after its sync
        std::vector<std::string> Paths;
        std::vector<std::unique_ptr<WriteBackInHand>> InHand;
    };
    void Loop();
    // Syncs the folder of `pending`, closes its descriptors and lets its write-backs go.
    static void Sync(Pending& pending, std::vector<Failure>& failed);
    static Failure FailureOf(const std::string& path, const std::string& error);

    std::mutex Lock;  // guards every field below
    std::condition_variable Changed;
    std::map<std::string, Pending> Waiting;  // by folder
    bool Stopping = false;
    std::vector<Failure> Failures;
    std::thread Syncer;  // made with the first Add
    // The most folders that wait, each with a descriptor, before Add waits for the syncs.
    static constexpr std::size_t MostWaiting = 256;
};
