// SPDX-License-Identifier: MIT
#include "WriteBackInHand.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "FileSeam.h"

namespace {

// Shared by every write-back of the process. Made once and never destroyed, so that a thread
// still at work while the process ends never finds it gone.
struct InHandState {
    std::mutex Lock;  // guards every field below, and every guard's Next and Prev
    std::condition_variable NoneLeft;
    std::condition_variable Never;  // waited on by write-backs that must not start
    WriteBackInHand* First = nullptr;
    int Count = 0;
};

// Set by StopNew without the lock, also in a signal handler; read under the lock. Constant
// initialized and trivially destroyed, so it is there from the start to the very end.
std::atomic<bool> Stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free, "StopNew must be safe in a signal handler");

InHandState& State() {
    static InHandState* const state = new InHandState;
    return *state;
}

}  // namespace

WriteBackInHand::WriteBackInHand(int folderFd, const std::string& tempName)
    : FolderFd(folderFd), TempName(tempName) {
    InHandState& state = State();
    std::unique_lock lock(state.Lock);
    // The process is ending: this write-back never starts, and the file stays as it was.
    while (Stopped.load()) state.Never.wait(lock);
    Next = state.First;
    if (Next != nullptr) Next->Prev = this;
    state.First = this;
    ++state.Count;
}

WriteBackInHand::~WriteBackInHand() {
    InHandState& state = State();
    std::lock_guard lock(state.Lock);
    if (Prev != nullptr)
        Prev->Next = Next;
    else
        state.First = Next;
    if (Next != nullptr) Next->Prev = Prev;
    if (--state.Count == 0) state.NoneLeft.notify_all();
}

WriteBackInHand::Naming::Naming() { State().Lock.lock(); }

WriteBackInHand::Naming::~Naming() { State().Lock.unlock(); }

void WriteBackInHand::Renamed() {
    std::lock_guard lock(State().Lock);
    HasName = false;
}

void WriteBackInHand::StopNew() {
    // A constructor that read false before this has counted itself under the lock, and the
    // waits below see it.
    Stopped.store(true);
}

bool WriteBackInHand::WaitNoneInHand(int milliseconds) {
    InHandState& state = State();
    std::unique_lock lock(state.Lock);
    return state.NoneLeft.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [&state] { return state.Count == 0; });
}

void WriteBackInHand::RemoveNamesAndExit(int code) {
    InHandState& state = State();
    // Never given back: no write-back starts, ends or makes a name after this.
    state.Lock.lock();
    for (const WriteBackInHand* held = state.First; held != nullptr; held = held->Next)
        if (held->HasName) Seam().UnlinkAt(held->FolderFd, held->TempName.c_str(), 0);
    _exit(code);
}
