// SPDX-License-Identifier: MIT
#include "RunThread.h"

#include <chrono>
#include <exception>
#include <functional>

#include "NumberFormat.h"

namespace {

// How long one hand-off goes on stepping files processed ahead: a quarter of a frame.
constexpr auto StepsAheadBudget = std::chrono::milliseconds(4);

// Why a file failed, for the host's FileSkipped.
std::string Reason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

RunThread::RunThread(RunHost& host, const TStringList& fileList)
    : Host(host), Narrow(host.NarrowCodePage()) {
    FreeOnTerminate = true;
    FileList.AddStrings(fileList);
}

// The frame: BeginRun; unless refused, one ProcessFile and one ShowProgress per file until the
// list ends or the running field was found 0; then EndRun. A file that fails is reported to the
// host and skipped; any other failure inside the loop ends the loop. Either way an owned run
// always ends through EndRun, so the busy flag and the running field never stay set.
void RunThread::Execute() {
    try {
        Synchronize([this] { BeginRun(); });
    } catch (...) {
        // A BeginRun that failed before it took the run leaves nothing to end.
        if (!OwnsRun) Terminate();
    }
    if (!Terminated()) {
        try {
            TStringList lines;
            for (int i = 0; i < FileList.Count(); ++i) {
                bool processed = false;
                try {
                    ProcessFile(i, lines);
                    processed = true;
                } catch (...) {
                    std::exception_ptr error = std::current_exception();
                    // The progress label names the file in hand even when it could not be read.
                    CurrentFile = Narrow.ToNarrow(FileList[i]);
                    FileIndex = i;
                    std::u16string path(FileList[i]);
                    std::string reason = Reason(error);
                    try {
                        Synchronize([&] { Host.FileSkipped(path, reason); });
                    } catch (...) {
                    }
                }
                // One hand-off for the file: its kind's step, then the progress; then the same
                // for every following file the kind has processed ahead already (one worker
                // that had processed them by then would step them in the same order), up to
                // the first the running field stops. The worker meanwhile prepares the next
                // file, rather than wait idle.
                std::function<void()> prepareNext;
                if (i + 1 < FileList.Count()) prepareNext = [this, i] { PrepareFile(i + 1); };
                int next = i + 1;
                Synchronize(
                    [this, processed, i, &next] {
                        if (processed) RunFileStep(i);
                        ShowProgress();
                        // Bounded in time: a window's thread returns to its event loop within
                        // a frame, and the files left are stepped in the next hand-off.
                        const auto start = std::chrono::steady_clock::now();
                        while (ContinueFlag != 0 && next < FileList.Count() &&
                               std::chrono::steady_clock::now() - start < StepsAheadBudget &&
                               StepAhead(next))
                            ++next;
                    },
                    prepareNext);
                if (ContinueFlag == 0) break;
                i = next - 1;
            }
        } catch (...) {
            // A step that failed on the main thread: the run ends here, in order.
        }
        try {
            AfterFiles();
        } catch (...) {
        }
    }
    if (!Terminated()) {
        try {
            Synchronize([this] { EndRun(); });
        } catch (...) {
        }
    }
}

// Main thread, in a hand-off: the steps of file i, when the kind has processed it ahead.
bool RunThread::StepAhead(int i) {
    std::exception_ptr error;
    if (!TakeProcessedAhead(i, error)) return false;
    if (error) {
        try {
            Host.FileSkipped(std::u16string(FileList[i]), Reason(error));
        } catch (...) {
        }
    } else {
        RunFileStep(i);
    }
    ShowProgress();
    return true;
}

// Main thread: the kind's step for file i; its failure is the file's.
void RunThread::RunFileStep(int i) {
    try {
        FileStep();
    } catch (...) {
        try {
            Host.FileSkipped(std::u16string(FileList[i]), Reason(std::current_exception()));
        } catch (...) {
        }
    }
}

void RunThread::BeginRun() {
    OwnsRun = ClaimRun();
    if (!OwnsRun) Terminate();
}

void RunThread::ShowProgress() {
    ContinueFlag = RunningField();
    Host.SetProgressPosition(Host.ProgressPosition() + 1);
    // The caption names the file without its folder. Only the name is widened: a '/' byte is a
    // '/' in either code page (no UTF-8 sequence holds one), so it is cut from the narrow path.
    const std::size_t slash = CurrentFile.find_last_of('/');
    const std::string_view name =
        std::string_view(CurrentFile).substr(slash == std::string::npos ? 0 : slash + 1);
    Caption.clear();
    Caption.push_back(u'(');
    Caption.append(FormatGrouped(FileIndex));
    Caption.append(u")  ", 3);
    Narrow.AppendWide(name, Caption);
    Host.SetCurrentFileCaption(Caption);
    ResetFileState();
    Host.RepaintNow();
}

void RunThread::EndRun() {
    ReleaseRun();
    Host.SetProgressPosition(0);
    Host.SetTotalFilesCaption(u"0");
    Host.SetCurrentFileCaption(u"0");
    Host.SetStatusText(DoneText());
}
