// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>

// The run control of replaces, as SearchRun is of searches: whether a replace worker owns the
// run, whether the replace is to go on, and how many workers wait for their BeginRun. Every
// operation is for the main thread only (a command, or a worker's step run through
// Synchronize), so none needs a lock.
//
//   state       ReplaceBusy  ReplaceRunning  entered by
//   Idle        0            0               the host's creation; End
//   Requested   0            1               Request (the Replace command), before the worker
//   Running     1            1               Claim by the worker that takes the run
//
// Nothing stops a replace: ReplaceRunning is cleared only by End. The Replace command does not
// look at ReplaceBusy: a command during a run makes a second worker, refused by Claim, and its
// request must outlive the end of the run under way.
class ReplaceRun {
public:
    uint8_t ReplaceBusy = 0;     // a replace worker owns the run
    int32_t ReplaceRunning = 0;  // the replace is to go on; copied by every ShowProgress
    // Replace workers made and not yet through their Claim.
    int32_t ReplaceRequests = 0;

    // The Replace command: the replace is to go on.
    void Request() { ReplaceRunning = 1; }
    // A new worker's constructor, before it starts its thread.
    void NewWorker() { ++ReplaceRequests; }
    // A worker whose thread could not start: no Claim will come.
    void WorkerNotStarted() { --ReplaceRequests; }
    // A worker's BeginRun: true when it takes the run, false while another owns it.
    bool Claim() {
        --ReplaceRequests;
        if (ReplaceBusy != 0) return false;
        ReplaceBusy = 1;
        return true;
    }
    // The EndRun of the worker that took the run. While another worker waits for its Claim,
    // ReplaceRunning stays as the new command set it, so the new run is not cut short.
    void End() {
        ReplaceBusy = 0;
        if (ReplaceRequests == 0) ReplaceRunning = 0;
    }
};
