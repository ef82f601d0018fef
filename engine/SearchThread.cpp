// SPDX-License-Identifier: MIT
#include "SearchThread.h"

#include <utility>

#include "CodePage.h"

SearchThread::SearchThread(RunHost& host, const TStringList& fileList,
                           const std::string& searchText, int32_t sizeLimit, bool regex)
    : RunThread(host, fileList),
      SearchText(searchText),
      SizeLimit(sizeLimit),
      Matcher(Narrow.ToWide(SearchText), true, regex),
      Reads(FileList, Narrow, sizeLimit) {
    MatchCount = 0;
    FileIndex = 0;
    if (Narrow.IsUtf8() && !regex) {
        Counter = std::make_unique<Utf8LineCounter>(Narrow.ToWide(SearchText));
        if (!Counter->Usable()) Counter.reset();
    }
    Ticket = Host.Search.NewWorker();
    Start();
}

// Worker thread. A line counts once however often it holds the text. The file was read and
// counted ahead, during the previous file's hand-off; the first file of the run is read here.
void SearchThread::ProcessFile(int i, TStringList& /*lines*/) {
    SearchReads::File& file = Reads.Current();
    if (file.Index != i) PrepareFile(i);
    file.Index = -1;
    CurrentFile.swap(file.Path);
    FileIndex = i;
    // The main thread's read of a later file, done in the hand-off that just returned.
    Reads.TakeMainRead();
    if (file.Error) std::rethrow_exception(std::exchange(file.Error, nullptr));
    MatchCount += AheadCount;
}

// Worker thread: reads and counts file i for ProcessFile(i), or keeps why it could not. Called
// during the previous file's hand-off, or by ProcessFile for the first file. A file the main
// thread has read already is only counted. Reading and counting have no effect of their own,
// so a run that stops before file i loses nothing by them.
void SearchThread::PrepareFile(int i) {
    SearchReads::File& file = Reads.Read(i);
    AheadCount = 0;
    if (file.Error) return;
    try {
        AheadCount = CountMatches(file);
    } catch (...) {
        // Text that cannot be decoded: the file is skipped as one that cannot be read.
        file.Error = std::current_exception();
    }
}

// A file without a byte-order mark is counted on its bytes where the counter (or, for an
// expression in the UTF-8 code page, the expression's scan of the whole text) can: the same
// count, without decoding. Any other file is read as lines and each line is matched.
int32_t SearchThread::CountMatches(const SearchReads::File& file) {
    const std::string_view bytes = file.Text();
    if (TStringList::EncodingOfMark(bytes) == TEncoding::CodePage) {
        if (Counter) return Counter->CountLines(bytes);
        if (Matcher.IsRegex() && Narrow.IsUtf8()) {
            const int32_t count = Matcher.Expression().CountLines(bytes);
            if (count >= 0) return count;
        }
    }
    AheadLines.LoadFromBytes(bytes, Narrow, FileList[file.Index]);
    int32_t count = 0;
    const int lineCount = AheadLines.Count();
    for (int j = 0; j < lineCount; ++j)
        if (Matcher.Contains(AheadLines[j])) ++count;
    return count;
}

// Main thread, last in the hand-off of file i: the main thread's share of the reading.
void SearchThread::AfterFileSteps(int i) { Reads.ReadInHandOff(i, Host.ReadsInSteps()); }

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
