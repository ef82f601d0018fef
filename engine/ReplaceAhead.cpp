// SPDX-License-Identifier: MIT
#include "ReplaceAhead.h"

#include <utility>

void ReplaceAhead::Outcome::Reset(bool byWorker) {
    File.reset();  // a prepared write-back is dropped with its file
    Changes = false;
    Prepared = false;
    ByWorker = byWorker;
    Links = 0;
}

ReplaceAhead::ReplaceAhead(const TStringList& fileList, MakePreparer makePreparer, int helpers)
    : FileList(fileList), Make(std::move(makePreparer)), Slots(Window) {
    try {
        for (int h = 0; h < helpers; ++h) Helpers.emplace_back(&ReplaceAhead::HelperLoop, this);
    } catch (...) {
        // A helper the system would not make: fewer prepare, or the worker does every file.
    }
}

ReplaceAhead::~ReplaceAhead() {
    Stopping.store(true);
    Wakeups.fetch_add(1);
    Wakeups.notify_all();
    for (std::thread& helper : Helpers) helper.join();
    // The slots' files close as the slots go: their prepared write-backs are dropped.
}

// The next file to prepare, or -1 when every file is claimed, the window is full or the worker
// has paused the claims. A file is claimed once, by one thread, which alone writes its slot
// until it is Ready.
int ReplaceAhead::Claim() {
    std::lock_guard hold(ClaimLock);
    if (Paused || Next >= FileList.Count() || Next >= Released + Window) return -1;
    return Next++;
}

void ReplaceAhead::HelperLoop() {
    Preparer preparer;
    try {
        preparer = Make();
    } catch (...) {
        // No replacer to be had: the files this helper claims are left to the worker.
        preparer = [](int, Outcome& outcome) { outcome.ByWorker = true; };
    }
    while (!Stopping.load()) {
        const unsigned wakeups = Wakeups.load();
        const int i = Claim();
        if (i >= 0) {
            Prepare(i, preparer);
            continue;
        }
        {
            std::lock_guard hold(ClaimLock);
            if (Next >= FileList.Count()) return;
        }
        // The window is full or the claims are paused: wait until that changes.
        Wakeups.wait(wakeups);
    }
}

void ReplaceAhead::Prepare(int i, const Preparer& preparer) {
    Slot& slot = Slots[static_cast<std::size_t>(i % Window)];
    Outcome& outcome = slot.Value;
    outcome.Reset(false);
    try {
        preparer(i, outcome);
    } catch (...) {
        // Whatever went wrong is the worker's to find again and report in the file's turn.
        outcome.ByWorker = true;
    }
    if (outcome.ByWorker) outcome.Reset(true);
    slot.Ready.store(i, std::memory_order_release);
    slot.Ready.notify_all();
}

ReplaceAhead::Outcome& ReplaceAhead::Take(int i) {
    Slot& slot = Slots[static_cast<std::size_t>(i % Window)];
    {
        std::lock_guard hold(ClaimLock);
        // Nobody has claimed it and no helper will: the worker's own. While helpers run the
        // worker waits for them, so that it does the same calls for each file in every run.
        if (Next <= i && Helpers.empty()) {
            Next = i + 1;
            slot.Value.Reset(true);
            return slot.Value;
        }
    }
    for (;;) {
        const int ready = slot.Ready.load(std::memory_order_acquire);
        if (ready == i) return slot.Value;
        slot.Ready.wait(ready, std::memory_order_acquire);
    }
}

void ReplaceAhead::PauseFor(int i, const struct stat& examined) {
    int claimed = 0;
    {
        std::lock_guard hold(ClaimLock);
        Paused = true;
        claimed = Next;
    }
    // The files claimed before the pause: each is waited for, and dropped where it holds the
    // same file.
    for (int j = i + 1; j < claimed; ++j) {
        Slot& slot = Slots[static_cast<std::size_t>(j % Window)];
        for (int ready = slot.Ready.load(std::memory_order_acquire); ready != j;
             ready = slot.Ready.load(std::memory_order_acquire))
            slot.Ready.wait(ready, std::memory_order_acquire);
        Outcome& outcome = slot.Value;
        if (!outcome.File) continue;
        const struct stat& held = outcome.File->Examined();
        if (held.st_dev != examined.st_dev || held.st_ino != examined.st_ino) continue;
        outcome.Reset(true);
    }
}

void ReplaceAhead::Resume() {
    {
        std::lock_guard hold(ClaimLock);
        Paused = false;
    }
    Wakeups.fetch_add(1);
    Wakeups.notify_all();
}

void ReplaceAhead::Release(int first) {
    {
        std::lock_guard hold(ClaimLock);
        if (first <= Released) return;
        Released = first;
    }
    // One more file fits in the window: one waiting helper is enough.
    Wakeups.fetch_add(1);
    Wakeups.notify_one();
}
