// SPDX-License-Identifier: MIT
#pragma once

// Ending on TERM, INT and HUP: the file being written back is finished, no temporary name is
// left, and the process ends with 128 + the signal's number, as a shell reports a process that
// a signal ended. A second of these signals while the first waits ends the process at once,
// after removing the hidden names of the temporary files in hand (WriteBackInHand), so each
// file keeps its old content or has its new one.
//
// How: a handler for the three signals, on whatever thread the signal reaches (also one sent to
// a single thread), writes the signal's number to a pipe and returns; a watcher thread reads
// it, stops new write-backs, waits until none is in hand and ends the process with _exit. No
// signal is blocked, so threads and the programs the window starts see the signal mask they
// would see anyway. A signal ignored when the program started (nohup, a background job of a
// shell script) stays ignored.
class EndSignals {
public:
    // Main thread, at the very start of main, before any other thread exists. Installs the
    // handlers and starts the watcher; a second call does nothing. Without it the signals keep
    // the system's default action (the process ends at once). `endNote`, when set, is written
    // to standard error just before a signal ends the process (orvanta-cli erases its progress
    // line with it); it must stay valid for the life of the process.
    static void Install(const char* endNote = nullptr);

    // Ends the process with `code` (128 + the signal's number if one of the signals has
    // arrived) once no write-back is in hand; no new one starts after this call. For ending
    // while workers still run: they are neither stopped nor waited for, only the file each has
    // in hand is finished. Flushes nothing. Any thread.
    [[noreturn]] static void Exit(int code);
};
