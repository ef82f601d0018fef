// SPDX-License-Identifier: MIT
#include "SearchThread.h"

#include <utility>

#include "CodePage.h"

namespace {

// How long the worker goes on counting after the file whose turn it is, before it hands the
// files counted by then over in one hand-off: steps come to the main thread in bunches of a
// few hundred microseconds rather than one hand-off per file, which on a busy processor means
// one wake-up per file. Nothing is shown later than a person would notice.
constexpr auto HandOffEvery = std::chrono::microseconds(500);

}  // namespace

SearchThread::SearchThread(RunHost& host, const TStringList& fileList,
                           const std::string& searchText, int32_t sizeLimit, bool regex)
    : RunThread(host, fileList),
      SearchText(searchText),
      SizeLimit(sizeLimit),
      Matcher(Narrow.ToWide(SearchText), true, regex) {
    MatchCount = 0;
    FileIndex = 0;
    if (Narrow.IsUtf8() && !regex) {
        Counter = std::make_unique<Utf8LineCounter>(Narrow.ToWide(SearchText));
        if (!Counter->Usable()) Counter.reset();
    }
    Ahead = std::make_unique<SearchAhead>(
        FileList, Narrow, SizeLimit,
        [this](int i, std::string_view bytes, SearchAhead::Scratch& scratch) {
            return CountMatches(i, bytes, scratch);
        },
        Host.CountingHelpers());
    Ticket = Host.Search.NewWorker();
    LastHandOff = std::chrono::steady_clock::now();
    Start();
}

// Worker thread. Files are counted ahead, by this thread and the helpers (SearchAhead); file
// i's outcome is taken once it is there. Until the last hand-off is a while back, the worker
// counts on, so that the hand-off carries the files counted meanwhile as well.
void SearchThread::ProcessFile(int i, TStringList& /*lines*/) {
    Ahead->Release(i);
    Ahead->CountUntil(i);
    while (std::chrono::steady_clock::now() - LastHandOff < HandOffEvery && Ahead->CountOne()) {
    }
    std::exception_ptr error;
    TakeOutcome(i, error);
    LastHandOff = std::chrono::steady_clock::now();
    if (error) std::rethrow_exception(error);
}

// Main thread, in a hand-off: file i, when it has been counted already.
bool SearchThread::TakeProcessedAhead(int i, std::exception_ptr& error) {
    if (!Ahead->Done(i)) return false;
    TakeOutcome(i, error);
    return true;
}

void SearchThread::TakeOutcome(int i, std::exception_ptr& error) {
    SearchAhead::Outcome& outcome = Ahead->Take(i);
    // The counting thread narrowed the path to open the file; it is taken, not made again.
    CurrentFile.swap(outcome.Path);
    FileIndex = i;
    error = std::exchange(outcome.Error, nullptr);
    MatchCount += error ? 0 : outcome.Count;
}

// Worker thread, during a hand-off: one more file counted, whichever is next to claim.
void SearchThread::PrepareFile(int /*i*/) { Ahead->CountOne(); }

// Any counting thread. A file without a byte-order mark is counted on its bytes where the
// counter (or, for an expression in the UTF-8 code page, the expression's scan of the whole
// text) can: the same count, without decoding. Any other file is read as lines and each line is
// matched.
int32_t SearchThread::CountMatches(int i, std::string_view bytes,
                                   SearchAhead::Scratch& scratch) const {
    if (TStringList::EncodingOfMark(bytes) == TEncoding::CodePage) {
        if (Counter) return Counter->CountLines(bytes);
        if (Matcher.IsRegex() && Narrow.IsUtf8()) {
            const int32_t count = Matcher.Expression().CountLines(bytes);
            if (count >= 0) return count;
        }
    }
    scratch.Lines.LoadFromBytes(bytes, Narrow, FileList[i]);
    int32_t count = 0;
    const int lineCount = scratch.Lines.Count();
    for (int j = 0; j < lineCount; ++j)
        if (Matcher.Contains(scratch.Lines[j])) ++count;
    return count;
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
