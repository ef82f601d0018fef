// SPDX-License-Identifier: MIT
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CodePage.h"
#include "TStringList.h"
#include "WalkError.h"
#include "WalkOptions.h"

// CollectFiles on a thread of its own, so that the thread that asked for it stays free while a
// large tree is walked: the window keeps painting and taking Stop, the CLI draws its progress
// line. The constructor copies the arguments (`options` included) and starts the walk; the caller
// waits for its end in slices of its own choosing and shows FilesCollected in between.
//
// Made, asked and destroyed on one thread (the caller's). When no thread can be had, the
// constructor walks on the caller's thread itself, as CollectFiles alone would, and the walk has
// ended when it returns. Destroying a walk that has not ended stops it (Stop) and leaves it to
// end on its own thread, which then frees what it holds: nobody waits for it. Its thread counts
// in RunningThreadCount until then.
class FolderWalk {
public:
    FolderWalk(int32_t sizeLimit, bool includeSubfolders, const std::string& folder,
               const CodePage& codePage, const WalkOptions& options = WalkOptions());
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Asks the walk to end at its next entry, with its lists as far as they got; it then ends
    // on its own thread (WaitForEnd tells when).
    void Stop();
    // Waits up to `timeout` for the walk to end; true once it has.
    bool WaitForEnd(std::chrono::milliseconds timeout) const;
    // The number of files collected so far; a little behind the walk until it has ended.
    int32_t FilesCollected() const;
    // The files collected, once WaitForEnd has returned true. A failure of the walk itself (out
    // of memory) is raised here, as CollectFiles would have raised it.
    const TStringList& FileList() const;
    // The folders that could not be listed and the entries that could not be examined, in walk
    // order (CollectFiles), once WaitForEnd has returned true.
    const std::vector<WalkError>& Errors() const;

    struct State;  // shared with the walk's thread; of no use to callers

private:
    std::shared_ptr<State> Shared;
};
