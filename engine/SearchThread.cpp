#include "SearchThread.h"

#include <chrono>
#include <utility>

#include "CodePage.h"
#include "FileRead.h"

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
      Matcher(Narrow.ToWide(SearchText)) {
    MatchCount = 0;
    FileIndex = 0;
    if (Narrow.IsUtf8()) {
        Counter = std::make_unique<Utf8LineCounter>(Narrow.ToWide(SearchText));
        if (!Counter->Usable()) Counter.reset();
    }
    Ticket = ++Host.SearchTickets;
    Start();
}

// Main thread. A worker made before the search run taken last belongs to that run and is
// refused, even when the run has ended meanwhile (its thread started late).
void SearchThread::BeginRun() {
    if (Ticket <= Host.SearchTicketsClaimed) {
        Terminate();
        return;
    }
    RunThread::BeginRun();
    if (OwnsRun) Host.SearchTicketsClaimed = Host.SearchTickets;
}

// Worker thread. A line counts once however often it holds the text. A file without a
// byte-order mark is counted on its bytes where the counter can (the same count, without
// decoding); any other file is read as lines and each line is matched.
void SearchThread::ProcessFile(int i, TStringList& lines) {
    const std::u16string_view path = FileList[i];
    // A file not read ahead (the first of the run) is read here, the same way.
    if (Ahead.Index != i) PrepareFile(i);
    Ahead.Index = -1;
    CurrentFile.swap(Ahead.Path);
    Bytes.swap(Ahead.Bytes);
    if (Ahead.Error) std::rethrow_exception(std::exchange(Ahead.Error, nullptr));
    const std::string_view bytes(Bytes.data(), Ahead.Size);
    const bool onBytes = Counter && TStringList::EncodingOfMark(bytes) == TEncoding::CodePage;
    if (!onBytes) lines.LoadFromBytes(bytes, Narrow, path);
    FileIndex = i;
    if (onBytes) {
        MatchCount += Counter->CountLines(bytes);
        return;
    }
    const int count = lines.Count();
    for (int j = 0; j < count; ++j)
        if (Matcher.Contains(lines[j])) ++MatchCount;
}

// Worker thread: reads file i for ProcessFile(i), or keeps why it could not. Called during the
// previous file's hand-off (reading ahead), or by ProcessFile for a file not read ahead.
// Reading has no effect of its own, so a run that stops before file i loses nothing by it.
void SearchThread::PrepareFile(int i) {
    const std::u16string_view path = FileList[i];
    if (DiskAhead) DiskAhead->Reached(i);
    const auto start = std::chrono::steady_clock::now();
    Ahead.Index = i;
    Ahead.Error = nullptr;
    Ahead.Path.clear();
    try {
        Narrow.AppendNarrow(path, Ahead.Path);
        // In the UTF-8 code page the narrow path is the system's path already (both are the
        // lossless UTF-8 form): the file is opened by it rather than by a second conversion.
        Ahead.Size = (Narrow.IsUtf8() ? ReadFileBytesAt(Ahead.Path, Ahead.Bytes, Folders, SizeLimit)
                                      : ReadFileBytes(path, Ahead.Bytes, Folders, SizeLimit))
                         .size();
    } catch (...) {
        Ahead.Error = std::current_exception();
    }
    // A read that took this long waited for the disk: from now on a helper keeps the disk busy
    // with the next files. A run whose files are all in the page cache never makes one; a
    // third thread would only take turns with the two that hand the files over. The helper
    // reads FileList, which nothing changes during the run.
    if (!DiskAhead && std::chrono::steady_clock::now() - start > DiskWait) {
        DiskAhead = std::make_unique<FileReadAhead>(
            FileList.Count(), [this](int index) { return PathToBytes(FileList[index]); },
            FileReadAhead::Limits{});
        DiskAhead->Reached(i);
    }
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
