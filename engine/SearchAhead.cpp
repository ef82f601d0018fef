// SPDX-License-Identifier: MIT
#include "SearchAhead.h"

#include <chrono>
#include <climits>
#include <utility>

namespace {

// How long a read of a file in the page cache never takes (a 512 KiB file is read from memory
// in well under a millisecond here), and a read from the disk always does.
constexpr auto DiskWait = std::chrono::milliseconds(2);

}  // namespace

SearchAhead::SearchAhead(const TStringList& fileList, const CodePage& narrow, int32_t sizeLimit,
                         CountFile count, int helpers)
    : FileList(fileList),
      Narrow(narrow),
      SizeLimit(sizeLimit),
      CountLines(std::move(count)),
      Slots(Window) {
    // A list the worker can count alone before a helper would have started needs none.
    if (FileList.Count() < 2) helpers = 0;
    std::lock_guard<std::mutex> hold(HelpersLock);
    try {
        for (int h = 0; h < helpers; ++h) Helpers.emplace_back(&SearchAhead::HelperLoop, this);
    } catch (...) {
        // A helper the system would not make: the threads made so far (or the worker alone)
        // count every file all the same.
    }
}

SearchAhead::~SearchAhead() {
    std::vector<std::thread> helpers;
    {
        std::lock_guard<std::mutex> hold(HelpersLock);
        Stopping.store(true);
        helpers.swap(Helpers);
    }
    // Wakes a helper waiting for room in the window.
    Released.store(INT_MAX);
    Released.notify_all();
    for (std::thread& helper : helpers) helper.join();
}

void SearchAhead::Release(int first) {
    if (first <= Released.load(std::memory_order_relaxed)) return;
    Released.store(first, std::memory_order_release);
    Released.notify_all();
}

bool SearchAhead::Done(int i) const {
    return Slots[static_cast<std::size_t>(i % Window)].Ready.load(std::memory_order_acquire) == i;
}

SearchAhead::Outcome& SearchAhead::Take(int i) {
    return Slots[static_cast<std::size_t>(i % Window)].Value;
}

// The next file to count, or -1 when every file is claimed or the window is full. A file is
// claimed once, by one thread, which alone writes its slot until it is Ready.
int SearchAhead::Claim() {
    int next = Next.load(std::memory_order_relaxed);
    for (;;) {
        if (next >= FileList.Count() || Stopping.load(std::memory_order_relaxed)) return -1;
        // Acquire: the slot of the file a window back was taken before the worker released it.
        if (static_cast<int64_t>(next) >=
            static_cast<int64_t>(Released.load(std::memory_order_acquire)) + Window)
            return -1;
        if (Next.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) return next;
    }
}

bool SearchAhead::CountOne() {
    const int i = Claim();
    if (i < 0) return false;
    Count(i, WorkerScratch);
    return true;
}

void SearchAhead::CountUntil(int i) {
    Slot& slot = Slots[static_cast<std::size_t>(i % Window)];
    for (;;) {
        const int ready = slot.Ready.load(std::memory_order_acquire);
        if (ready == i) return;
        // File i is claimed (every file before the window's end is claimed before one past it
        // can be): count another while one is left, else wait for the thread counting it.
        if (!CountOne()) slot.Ready.wait(ready, std::memory_order_acquire);
    }
}

void SearchAhead::HelperLoop() {
    Scratch scratch;
    while (!Stopping.load(std::memory_order_relaxed)) {
        const int released = Released.load(std::memory_order_acquire);
        const int i = Claim();
        if (i >= 0) {
            Count(i, scratch);
            continue;
        }
        if (Next.load(std::memory_order_relaxed) >= FileList.Count()) return;
        // The window is full: wait until the worker takes files (or the run ends).
        Released.wait(released, std::memory_order_acquire);
    }
}

// Reads and counts file i into its slot. Time alone does not tell a read that waited for the
// disk: a read from the page cache now and then takes as long when the thread is put aside
// for a moment.
void SearchAhead::Count(int i, Scratch& scratch) {
    Slot& slot = Slots[static_cast<std::size_t>(i % Window)];
    Outcome& outcome = slot.Value;
    outcome.Count = 0;
    outcome.Error = nullptr;
    const std::u16string_view path = FileList[i];
    if (scratch.DiskReadsBefore < 0)
        scratch.DiskReadsBefore = static_cast<int64_t>(FileReadAhead::ThreadDiskReads());
    if (FileReadAhead* disk = DiskAhead.load(std::memory_order_acquire)) disk->Reached(i);
    const auto start = std::chrono::steady_clock::now();
    scratch.Path.clear();
    try {
        Narrow.AppendNarrow(path, scratch.Path);
        // In the UTF-8 code page the narrow path is the system's path already (both are the
        // lossless UTF-8 form): the file is opened by it rather than by a second conversion.
        const std::string_view bytes =
            Narrow.IsUtf8()
                ? ReadFileBytesAt(scratch.Path, scratch.Bytes, scratch.Folders, SizeLimit)
                : ReadFileBytes(path, scratch.Bytes, scratch.Folders, SizeLimit);
        if (std::chrono::steady_clock::now() - start > DiskWait &&
            FileReadAhead::ThreadDiskReads() > static_cast<uint64_t>(scratch.DiskReadsBefore))
            StartDiskAhead(i);
        outcome.Count = CountLines(i, bytes, scratch);
    } catch (...) {
        // A file that cannot be read, or text that cannot be decoded: skipped as unreadable.
        outcome.Error = std::current_exception();
    }
    // The path goes with the outcome; the slot's old buffer comes back for the next file.
    outcome.Path.swap(scratch.Path);
    slot.Ready.store(i, std::memory_order_release);
    slot.Ready.notify_all();
}

// A run whose files are all in the page cache never makes these helpers: more threads would
// only take turns with those that count. The helper reads FileList, which nothing
// changes during the run.
void SearchAhead::StartDiskAhead(int reached) {
    if (DiskAhead.load(std::memory_order_acquire) != nullptr) return;
    std::lock_guard<std::mutex> hold(HelpersLock);
    if (DiskAheadOwner || Stopping.load()) return;
    try {
        while (static_cast<int>(Helpers.size()) < DiskHelpers)
            Helpers.emplace_back(&SearchAhead::HelperLoop, this);
    } catch (...) {
        // Fewer helpers: the files are read all the same, only more slowly.
    }
    try {
        DiskAheadOwner = std::make_unique<FileReadAhead>(
            FileList.Count(), [this](int index) { return PathToBytes(FileList[index]); },
            FileReadAhead::Limits{});
    } catch (...) {
        return;  // no helper for the disk: the files are read all the same, only more slowly
    }
    DiskAheadOwner->Reached(reached);
    DiskAhead.store(DiskAheadOwner.get(), std::memory_order_release);
}
