// SPDX-License-Identifier: MIT
#include "SearchReads.h"

#include <chrono>
#include <utility>

#include "ProcessorContention.h"

namespace {

// How long a read of a file in the page cache never takes (a 512 KiB file is read from memory
// in well under a millisecond here), and a read from the disk always does.
constexpr auto DiskWait = std::chrono::milliseconds(2);

}  // namespace

SearchReads::SearchReads(const TStringList& fileList, const CodePage& narrow, int32_t sizeLimit)
    : FileList(fileList), Narrow(narrow), SizeLimit(sizeLimit) {}

SearchReads::~SearchReads() = default;

SearchReads::File& SearchReads::Read(int i) {
    if (DiskAhead) DiskAhead->Reached(i);
    if (ReadyAhead.Index == i) {
        std::swap(Ahead, ReadyAhead);
        ReadyAhead.Index = -1;
    } else {
        ReadInto(i, Ahead, Folders, DiskReadsBefore);
        if (Ahead.SlowFromDisk) StartDiskAhead(i);
    }
    return Ahead;
}

void SearchReads::TakeMainRead() {
    if (MainAhead.Index < 0) return;
    std::swap(ReadyAhead, MainAhead);
    MainAhead.Index = -1;
    if (ReadyAhead.SlowFromDisk) StartDiskAhead(ReadyAhead.Index);
}

void SearchReads::ReadInto(int i, File& into, FolderCache& folders, int64_t& diskReadsBefore) {
    const std::u16string_view path = FileList[i];
    if (diskReadsBefore < 0)
        diskReadsBefore = static_cast<int64_t>(FileReadAhead::ThreadDiskReads());
    const auto start = std::chrono::steady_clock::now();
    into.Index = i;
    into.Error = nullptr;
    into.Path.clear();
    try {
        Narrow.AppendNarrow(path, into.Path);
        // In the UTF-8 code page the narrow path is the system's path already (both are the
        // lossless UTF-8 form): the file is opened by it rather than by a second conversion.
        into.Size = (Narrow.IsUtf8() ? ReadFileBytesAt(into.Path, into.Bytes, folders, SizeLimit)
                                     : ReadFileBytes(path, into.Bytes, folders, SizeLimit))
                        .size();
    } catch (...) {
        into.Error = std::current_exception();
    }
    // Time alone does not tell a read that waited for the disk: a read from the page cache now
    // and then takes as long when the thread is put aside for a moment.
    into.SlowFromDisk = std::chrono::steady_clock::now() - start > DiskWait &&
                        FileReadAhead::ThreadDiskReads() > static_cast<uint64_t>(diskReadsBefore);
}

// Worker thread. A run whose files are all in the page cache never makes a helper; a third
// thread would only take turns with the two that hand the files over. The helper reads
// FileList, which nothing changes during the run.
void SearchReads::StartDiskAhead(int reached) {
    if (DiskAhead) return;
    DiskAhead = std::make_unique<FileReadAhead>(
        FileList.Count(), [this](int index) { return PathToBytes(FileList[index]); },
        FileReadAhead::Limits{});
    DiskAhead->Reached(reached);
}

// Main thread. Half the reads balance the two threads best: with all of them here the worker
// waits for this thread's read (docs/benchmarks.md has the figures).
void SearchReads::ReadInHandOff(int i, RunHost::StepReads reads) {
    if (reads == RunHost::StepReads::None || i % 2 != 0 || i + 2 >= FileList.Count()) return;
    if (ProcessorsBusy()) return;
    if (reads == RunHost::StepReads::Any) {
        ReadInto(i + 2, MainAhead, MainFolders, MainDiskReadsBefore);
        return;
    }
    // Only a file at hand; any other is left to the worker, which reads it in its turn.
    try {
        MainAhead.Path.clear();
        Narrow.AppendNarrow(FileList[i + 2], MainAhead.Path);
        const std::string system = Narrow.IsUtf8() ? MainAhead.Path : PathToBytes(FileList[i + 2]);
        if (!ReadFileBytesIfAtHand(system, MainAhead.Bytes, AtHand, SizeLimit, MainAhead.Size))
            return;
    } catch (...) {
        return;
    }
    MainAhead.Index = i + 2;
    MainAhead.Error = nullptr;
    MainAhead.SlowFromDisk = false;
}
