// SPDX-License-Identifier: MIT
#include "FileReadAhead.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <utility>

#include "FileRead.h"
#include "FileSeam.h"

namespace {

// After this many files in a row were found cached, the helper leaves a stretch of the list
// alone: first this long, twice as long each time it comes back to cached files, up to the
// longest; a file found not cached brings the stretch back to the shortest.
constexpr int CachedInARow = 8;
constexpr int ShortestStretch = 16;
constexpr int LongestStretch = 1024;

}  // namespace

FileReadAhead::FileReadAhead(int count, PathOf pathOf, Limits limits, Hint hint)
    : Count(count),
      PathAt(std::move(pathOf)),
      Bound(limits),
      Ask(hint ? std::move(hint) : SystemHint()) {
    if (Count > 1) Helper = std::thread(&FileReadAhead::Run, this);
}

FileReadAhead::~FileReadAhead() {
    Stopping.store(true);
    ReaderAt.store(Count);
    ReaderAt.notify_one();
    if (Helper.joinable()) Helper.join();
}

void FileReadAhead::Reached(int index) {
    // Several readers may tell at once: the index only moves on.
    int at = ReaderAt.load();
    do {
        if (index <= at) return;
    } while (!ReaderAt.compare_exchange_weak(at, index));
    // Paired with the helper's store of WakeAt and load of ReaderAt: either it sees this index
    // and does not wait, or this sees its WakeAt and wakes it.
    if (index >= WakeAt.load()) ReaderAt.notify_one();
}

bool FileReadAhead::WaitForReader(int index) {
    for (;;) {
        WakeAt.store(index);
        const int at = ReaderAt.load();
        if (at >= index || Stopping.load()) break;
        ReaderAt.wait(at);
    }
    WakeAt.store(INT_MAX);
    return !Stopping.load();
}

void FileReadAhead::Run() {
    struct Asked {
        int Index;
        std::uint64_t Bytes;
    };
    std::deque<Asked> ahead;  // files asked for and not yet taken by the reader, in order
    std::uint64_t bytesAhead = 0;
    int next = 1;
    int cached = 0;
    int stretch = ShortestStretch;
    while (!Stopping.load()) {
        const int at = ReaderAt.load();
        while (!ahead.empty() && ahead.front().Index <= at) {
            bytesAhead -= ahead.front().Bytes;
            ahead.pop_front();
        }
        // Files the reader has taken already need nothing.
        if (next <= at) next = at + 1;
        if (next >= Count) return;
        const bool full =
            next - 1 - at >= Bound.Files || (!ahead.empty() && bytesAhead >= Bound.Bytes);
        if (full) {
            // Wait for the reader to take the oldest file asked for, and a few more files when
            // the count is the bound, so the helper wakes once for a batch.
            const int batch = Bound.Files / 8 > 1 ? Bound.Files / 8 : 1;
            const int until =
                ahead.empty() ? at + 1
                              : ahead.front().Index + (bytesAhead >= Bound.Bytes ? 0 : batch - 1);
            if (!WaitForReader(until)) return;
            continue;
        }
        const Hinted hinted = Ask(PathAt(next));
        ahead.push_back({next, hinted.Bytes});
        bytesAhead += hinted.Bytes;
        ++next;
        if (!hinted.WasCached) {
            cached = 0;
            stretch = ShortestStretch;
        } else if (++cached >= CachedInARow) {
            // The files are in the page cache already: leave the next stretch to the reader.
            cached = 0;
            if (!WaitForReader(next + stretch)) return;
            stretch = stretch * 2 < LongestStretch ? stretch * 2 : LongestStretch;
        }
    }
}

FileReadAhead::Hint FileReadAhead::SystemHint() {
    auto folders = std::make_shared<FolderCache>();
    return [folders](const std::string& path) {
        Hinted hinted;
        const int fd = folders->Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return hinted;
        struct stat st {};
        if (Seam().Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            hinted.Bytes = static_cast<std::uint64_t>(st.st_size);
            // A read that may not wait tells whether the first page is cached.
            char byte;
            struct iovec one {
                &byte, 1
            };
            if (preadv2(fd, &one, 1, 0, RWF_NOWAIT) < 0) {
                hinted.WasCached = false;
                posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
            }
        }
        Seam().Close(fd);
        return hinted;
    };
}

std::uint64_t FileReadAhead::ThreadDiskReads() {
    struct rusage usage {};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    return static_cast<std::uint64_t>(usage.ru_inblock);
}
