// SPDX-License-Identifier: MIT
#include "SearchThread.h"

#include <chrono>
#include <utility>

#include "CodePage.h"
#include "FileRead.h"
#include "ProcessorContention.h"

namespace {

// How long a read of a file in the page cache never takes (a 512 KiB file is read from memory
// in well under a millisecond here), and a read from the disk always does.
constexpr auto DiskWait = std::chrono::milliseconds(2);

}  // namespace

SearchThread::SearchThread(RunHost& host, const TStringList& fileList,
                           const std::string& searchText, int32_t sizeLimit)
    : RunThread(host, fileList),
      SearchText(searchText),
      SizeLimit(sizeLimit),
      Matcher(Narrow.ToWide(SearchText), true) {
    MatchCount = 0;
    FileIndex = 0;
    if (Narrow.IsUtf8()) {
        Counter = std::make_unique<Utf8LineCounter>(Narrow.ToWide(SearchText));
        if (!Counter->Usable()) Counter.reset();
    }
    Ticket = Host.Search.NewWorker();
    Start();
}

// Worker thread. A line counts once however often it holds the text. The file was read and
// counted ahead, during the previous file's hand-off; the first file of the run is read here.
void SearchThread::ProcessFile(int i, TStringList& /*lines*/) {
    if (Ahead.Index != i) PrepareFile(i);
    Ahead.Index = -1;
    CurrentFile.swap(Ahead.Path);
    FileIndex = i;
    // The main thread's read of a later file, done in the hand-off that just returned.
    if (MainAhead.Index >= 0) {
        std::swap(ReadyAhead, MainAhead);
        MainAhead.Index = -1;
        if (ReadyAhead.SlowFromDisk) StartDiskAhead(ReadyAhead.Index);
    }
    if (Ahead.Error) std::rethrow_exception(std::exchange(Ahead.Error, nullptr));
    MatchCount += AheadCount;
}

// Worker thread: reads and counts file i for ProcessFile(i), or keeps why it could not. Called
// during the previous file's hand-off, or by ProcessFile for the first file. A file the main
// thread has read already is only counted. Reading and counting have no effect of their own,
// so a run that stops before file i loses nothing by them.
void SearchThread::PrepareFile(int i) {
    if (DiskAhead) DiskAhead->Reached(i);
    if (ReadyAhead.Index == i) {
        std::swap(Ahead, ReadyAhead);
        ReadyAhead.Index = -1;
    } else {
        ReadInto(i, Ahead, Folders, DiskReadsBefore);
        if (Ahead.SlowFromDisk) StartDiskAhead(i);
    }
    AheadCount = 0;
    if (Ahead.Error) return;
    try {
        AheadCount = CountMatches(Ahead);
    } catch (...) {
        // Text that cannot be decoded: the file is skipped as one that cannot be read.
        Ahead.Error = std::current_exception();
    }
}

// A file without a byte-order mark is counted on its bytes where the counter can (the same
// count, without decoding); any other file is read as lines and each line is matched.
int32_t SearchThread::CountMatches(const ReadAhead& file) {
    const std::string_view bytes(file.Bytes.data(), file.Size);
    if (Counter && TStringList::EncodingOfMark(bytes) == TEncoding::CodePage)
        return Counter->CountLines(bytes);
    AheadLines.LoadFromBytes(bytes, Narrow, FileList[file.Index]);
    int32_t count = 0;
    const int lineCount = AheadLines.Count();
    for (int j = 0; j < lineCount; ++j)
        if (Matcher.Contains(AheadLines[j])) ++count;
    return count;
}

void SearchThread::ReadInto(int i, ReadAhead& into, FolderCache& folders,
                            int64_t& diskReadsBefore) {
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

// Worker thread. After a read that waited for the disk, a helper keeps the disk busy with the
// next files. A run whose files are all in the page cache never makes one; a third thread
// would only take turns with the two that hand the files over. The helper reads FileList,
// which nothing changes during the run.
void SearchThread::StartDiskAhead(int reached) {
    if (DiskAhead) return;
    DiskAhead = std::make_unique<FileReadAhead>(
        FileList.Count(), [this](int index) { return PathToBytes(FileList[index]); },
        FileReadAhead::Limits{});
    DiskAhead->Reached(reached);
}

// Main thread, last in the hand-off of file i, where the host lets it: after every other file,
// reads file i + 2, which the worker takes up once the hand-off has returned and counts during
// the next one. The two threads thus share the reading: the worker reads one file of each pair
// and counts both, this thread runs both files' steps and reads the other. Half the reads
// balance the two threads best: with all of them here the worker waits for this thread's read
// (docs/benchmarks.md has the figures). While other programs keep the processors busy the two
// threads no longer run side by side, and every read here would only lengthen the hand-off the
// worker waits for.
void SearchThread::AfterFileSteps(int i) {
    const RunHost::StepReads reads = Host.ReadsInSteps();
    if (reads == RunHost::StepReads::None || i % 2 != 0 || i + 2 >= FileList.Count()) return;
    if (ProcessorsBusy()) return;
    if (reads == RunHost::StepReads::Any) {
        ReadInto(i + 2, MainAhead, MainFolders, MainDiskReadsBefore);
        return;
    }
    // Only a file at hand; any other is left to the worker, which reads it in its turn. Nothing
    // here may fail the step: a failure only leaves the file to the worker as well.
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

// Main thread, in the file's progress hand-off.
void SearchThread::FileStep() {
    if (MatchCount > 0) AddResult();
}

// Main thread: a new row numbered by the row count after the append.
void SearchThread::AddResult() {
    const std::string number = std::to_string(Host.RowCount() + 1);
    const std::string count = std::to_string(MatchCount);
    Host.AppendRow(std::u16string(number.begin(), number.end()), Narrow.ToWide(CurrentFile),
                   std::u16string(count.begin(), count.end()));
}
