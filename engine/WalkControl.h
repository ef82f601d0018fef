// SPDX-License-Identifier: MIT
#pragma once
#include <atomic>
#include <cstdint>

// What a walk (CollectFiles) shares with a thread that watches it: how many files it has
// collected so far, and a request to end early. Both are atomic, for any thread.
class WalkControl {
public:
    // Set by the watcher: the walk ends at its next folder entry, with its lists as far as they
    // got.
    std::atomic<bool> StopRequested{false};
    // The number of files in the walk's FileList, kept up to date by the walk after every
    // folder and every 1,024 files.
    std::atomic<int32_t> FilesCollected{0};
};
