#include "StringReplaceThread.h"

#include "LockedFile.h"
#include "ReplaceInLine.h"

// Main thread. The base copies the list and sets FreeOnTerminate; the texts are stored and
// widened before the thread starts and never written again.
StringReplaceThread::StringReplaceThread(RunHost& host, const TStringList& fileList,
                                         const std::string& oldText, const std::string& newText)
    : RunThread(host, fileList) {
    OldText = oldText;
    NewText = newText;
    FileCount = FileList.Count();
    FileIndex = 0;
    ContinueFlag = 1;
    OldWide = Narrow.ToWide(OldText);
    NewWide = Narrow.ToWide(NewText);
    // Counted until this worker's BeginRun, so that the end of a replace run still under way
    // does not clear the ReplaceRunning the command has just set for this one.
    Host.Replace.NewWorker();
    try {
        Start();
    } catch (...) {
        Host.Replace.WorkerNotStarted();
        throw;
    }
}

// Main thread. The options are the check marks as they stand now, not when the command ran;
// they are copied even by a worker that is then refused.
void StringReplaceThread::BeginRun() {
    ReplaceAll = Host.ReplaceAllChecked();
    CaseSensitive = Host.CaseSensitiveChecked();
    RunThread::BeginRun();
}

// Worker thread. Holds file i locked against other writers from before it is read until it has
// been written back, replaces in its lines, and writes it back only if its bytes changed.
// Throws (the frame skips the file) when the file cannot be held, read or written; the load
// refuses a file whose text would not come back whole as soon as it sees a NUL, and the save
// one with an odd UTF-16 byte.
void StringReplaceThread::ProcessFile(int i, TStringList& lines) {
    const std::u16string_view path = FileList[i];
    LockedFile file(path);
    lines.LoadFromFile(file, Narrow);
    CurrentFile = Narrow.ToNarrow(path);
    FileIndex = i;

    if (!OldMatcher) OldMatcher.emplace(OldWide, !CaseSensitive);
    for (int j = 0; j < lines.Count(); ++j) {
        const std::u16string_view line = lines[j];
        // False: the pattern occurs nowhere, the line stays as it is (and so does its narrow
        // form, so the first-occurrence modes go on with the next line).
        if (!ReplaceInLine(line, *OldMatcher, NewWide, ReplaceAll, NewLine)) continue;
        if (NewLine == line) continue;  // replaced by the same text: nothing to store or test
        // With the first occurrence only, the file is done with the first line whose narrow
        // form changed. A change that the code page narrows to the same text does not count.
        bool stop = false;
        if (!ReplaceAll) {
            NarrowBefore.clear();
            NarrowAfter.clear();
            Narrow.AppendNarrow(line, NarrowBefore);
            Narrow.AppendNarrow(NewLine, NarrowAfter);
            stop = NarrowBefore != NarrowAfter;
        }
        lines.Put(j, NewLine);
        if (stop) break;
    }
    lines.SaveToFile(file, Narrow);
}

bool ReplaceTextsSurvive(const std::u16string& oldText, const std::u16string& newText,
                         const CodePage& codePage) {
    return codePage.ToWide(codePage.ToNarrow(oldText)) == oldText &&
           codePage.ToWide(codePage.ToNarrow(newText)) == newText;
}
