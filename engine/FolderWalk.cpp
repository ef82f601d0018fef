// SPDX-License-Identifier: MIT
#include "FolderWalk.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "CollectFiles.h"
#include "Exception.h"
#include "TThread.h"
#include "WalkControl.h"

// What the caller and the walk's thread share; whichever lets go last frees it.
struct FolderWalk::State {
    State(int32_t sizeLimit, bool includeSubfolders, const std::string& folder,
          const CodePage& codePage, const WalkOptions& options)
        : SizeLimit(sizeLimit),
          IncludeSubfolders(includeSubfolders),
          Folder(folder),
          Page(codePage),
          Options(options) {}

    // Walks; runs once, on the walk's thread or on the caller's.
    void Run() {
        TStringList dirList;
        try {
            CollectFiles(FileList, dirList, SizeLimit, IncludeSubfolders, Folder, Page, &Control,
                         &Errors, Options);
        } catch (...) {
            Error = std::current_exception();
        }
        Control.FilesCollected.store(FileList.Count(), std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> hold(Lock);
            Ended = true;
        }
        EndedSignal.notify_all();
    }

    const int32_t SizeLimit;
    const bool IncludeSubfolders;
    const std::string Folder;
    const CodePage& Page;
    const WalkOptions Options;
    WalkControl Control;
    // Written by the walk until Ended is set, read by the caller only after it has seen it.
    TStringList FileList;
    std::vector<WalkError> Errors;
    std::exception_ptr Error;

    std::mutex Lock;
    std::condition_variable EndedSignal;
    bool Ended = false;  // guarded by Lock
};

namespace {

// The walk's thread: holds its share of the state and deletes itself when the walk has ended.
class WalkThread : public TThread {
public:
    explicit WalkThread(std::shared_ptr<FolderWalk::State> state) : Shared(std::move(state)) {
        FreeOnTerminate = true;
        Start();
    }

protected:
    void Execute() override { Shared->Run(); }

private:
    std::shared_ptr<FolderWalk::State> Shared;
};

}  // namespace

FolderWalk::FolderWalk(int32_t sizeLimit, bool includeSubfolders, const std::string& folder,
                       const CodePage& codePage, const WalkOptions& options)
    : Shared(std::make_shared<State>(sizeLimit, includeSubfolders, folder, codePage, options)) {
    try {
        new WalkThread(Shared);  // owns itself
    } catch (const EThread&) {
        // No thread to be had: walk here and now.
        Shared->Run();
    }
}

FolderWalk::~FolderWalk() { Stop(); }

void FolderWalk::Stop() { Shared->Control.StopRequested.store(true, std::memory_order_relaxed); }

bool FolderWalk::WaitForEnd(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(Shared->Lock);
    return Shared->EndedSignal.wait_for(hold, timeout, [this] { return Shared->Ended; });
}

int32_t FolderWalk::FilesCollected() const {
    return Shared->Control.FilesCollected.load(std::memory_order_relaxed);
}

const TStringList& FolderWalk::FileList() const {
    if (Shared->Error) std::rethrow_exception(Shared->Error);
    return Shared->FileList;
}

const std::vector<WalkError>& FolderWalk::Errors() const { return Shared->Errors; }
