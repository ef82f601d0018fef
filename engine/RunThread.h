// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <exception>
#include <string>

#include "RunHost.h"
#include "TStringList.h"
#include "TThread.h"

// The frame both workers share: BeginRun, a loop over FileList with one ShowProgress per file,
// EndRun. A derived worker says which run-control fields are its own and what it does with one
// file. The worker deletes itself when Execute returns (FreeOnTerminate).
class RunThread : public TThread {
protected:
    // Runs on the creating (main) thread; the derived constructor sets its own fields, then
    // calls Start() as its last step.
    RunThread(RunHost& host, const TStringList& fileList);

    void Execute() override;

    // Main thread, through Synchronize.
    virtual void BeginRun();
    void ShowProgress();
    void EndRun();
    void RunFileStep(int i);
    bool StepAhead(int i);

    // The kind's run control (main thread, in the steps) and done text. ClaimRun is BeginRun's
    // test: true when this worker takes the run. RunningField is the value ShowProgress copies
    // into ContinueFlag. ReleaseRun is EndRun's first step, for the worker that took the run.
    virtual bool ClaimRun() = 0;
    virtual int32_t RunningField() const = 0;
    virtual void ReleaseRun() = 0;
    virtual std::u16string DoneText() const = 0;

    // Worker thread: reads file i into `lines` and does the kind's work on it. Sets
    // CurrentFile and FileIndex once the file has been read. Throws when the file cannot be
    // read or written; the frame then skips it (reports it to the host) and goes on.
    virtual void ProcessFile(int i, TStringList& lines) = 0;
    // Worker thread, while the hand-off of file i - 1 runs on the main thread: may read file i
    // ahead into state of its own, for ProcessFile(i) to take up. It must touch nothing a step
    // touches and change nothing outside the worker: a run that stops at that hand-off never
    // processes file i, and the reading ahead leaves no trace.
    virtual void PrepareFile(int /*i*/) {}
    // Main thread, in the hand-off of an earlier file, once that file's steps have run and the
    // run goes on: true when file i has been processed ahead (on any thread) and its outcome
    // can be taken at once, with no wait; it then sets CurrentFile and FileIndex as
    // ProcessFile(i) would have, and `error` when file i failed. Its steps then run in the same
    // hand-off, as if the worker had processed it and handed it over. Never, unless a kind
    // says otherwise.
    virtual bool TakeProcessedAhead(int /*i*/, std::exception_ptr& /*error*/) { return false; }
    // Worker thread, after the last file it processes (the list's end, or a stop), before
    // EndRun: whatever the kind still has in hand is finished or dropped here.
    virtual void AfterFiles() {}
    // Main thread: after a ProcessFile that succeeded, in the same hand-off as the file's
    // ShowProgress and just before it (the search adds its row here). A failure here counts as
    // a failure of the file: it is reported to the host, and ShowProgress still runs.
    virtual void FileStep() {}
    // Main thread, in ShowProgress after the common steps.
    virtual void ResetFileState() {}
    RunHost& Host;
    const CodePage& Narrow;    // the host's code page, fixed for the run
    TStringList FileList;      // owned copy of the caller's list
    int32_t ContinueFlag = 1;  // last copy of the kind's running field
    std::string CurrentFile;   // narrow path of the file taken last
    int32_t FileIndex = 0;     // its 0-based index in FileList
    bool OwnsRun = false;      // set by BeginRun when this worker took the run

private:
    std::u16string Caption;  // the progress caption, built on the main thread; reused
};
