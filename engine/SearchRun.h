// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>

// The run control of searches: whether a search worker owns the run, whether the search is to go
// on, and which worker may take the run. Every operation is for the main thread only (a command,
// or a worker's step run through Synchronize), so none needs a lock. ReplaceRun holds the same
// for replaces; the two kinds share nothing and may run at once.
//
//   state       SearchBusy  SearchRunning  entered by
//   Idle        0           0              the host's creation; End
//   Requested   0           1              Request (the Search command), before the worker is made
//   Running     1           1              Claim by the worker that takes the run
//   Stopping    1           0              Stop
//
// A Stop while Requested leaves both fields 0; the worker still takes the run, searches its first
// file and ends after it.
class SearchRun {
public:
    uint8_t SearchBusy = 0;     // a search worker owns the run
    int32_t SearchRunning = 0;  // the search is to go on; copied by every ShowProgress
    // Search workers made so far, and how many of them the run taken last has claimed.
    uint32_t SearchTickets = 0;
    uint32_t SearchTicketsClaimed = 0;

    // The Search command refuses to start while a worker owns the run.
    bool Busy() const { return SearchBusy != 0; }
    // The Search command: the search is to go on, from before its folder walk.
    void Request() { SearchRunning = 1; }
    // Whether the search is still to go on (Stop, or the end of a run, sets it back).
    bool Requested() const { return SearchRunning != 0; }
    // A new worker's constructor: the worker's ticket, for its Claim.
    uint32_t NewWorker() { return ++SearchTickets; }
    // The BeginRun of the worker with `ticket`: true when it takes the run. A worker is refused
    // while another owns the run, and so is one made before the run taken last, even when that
    // run has ended by now: two quick Search commands (the second before the first worker's
    // BeginRun) make one run, whichever worker's thread starts first.
    bool Claim(uint32_t ticket) {
        if (ticket <= SearchTicketsClaimed || SearchBusy != 0) return false;
        SearchBusy = 1;
        SearchTicketsClaimed = SearchTickets;
        return true;
    }
    // The EndRun of the worker that took the run.
    void End() {
        SearchBusy = 0;
        SearchRunning = 0;
    }
    // The Stop command: true when a search that was to go on now stops after the file in hand.
    bool Stop() {
        if (SearchRunning != 1) return false;
        SearchRunning = 0;
        return true;
    }
};
