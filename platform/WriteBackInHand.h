// SPDX-License-Identifier: MIT
#pragma once
#include <string>

// Marks a write-back in hand, from before it creates anything until after its rename and the
// sync of its folder, so that the process can end on TERM, INT or HUP without cutting one off
// (EndSignals).
//
// While any is in hand the process waits for it before it ends; once StopNew has been called no
// new one starts: its constructor waits for ever (the process is about to end). Each one knows
// the folder and the hidden name of its temporary file, so that a second signal, which ends
// the process at once, can remove that name first (RemoveNamesAndExit).
//
// Thread-safe: any thread may hold any number of them, and a program that never calls StopNew
// pays one uncontended lock for each.
class WriteBackInHand {
public:
    // `folderFd` and `tempName` stay the caller's and must outlive this object.
    WriteBackInHand(int folderFd, const std::string& tempName);
    ~WriteBackInHand();
    WriteBackInHand(const WriteBackInHand&) = delete;
    WriteBackInHand& operator=(const WriteBackInHand&) = delete;

    // Held around each call that gives a temporary file its hidden name (an exclusive create, a
    // link, and the removal of an old leftover before it), so that a name is never made after
    // RemoveNamesAndExit has looked for it: once that has begun, a Naming waits for ever.
    class Naming {
    public:
        Naming();
        ~Naming();
        Naming(const Naming&) = delete;
        Naming& operator=(const Naming&) = delete;
    };

    // The temporary file has been renamed over the original: from now on the guard names no
    // temporary file (RemoveNamesAndExit passes it by), so it may outlive the folder and name
    // it was made with, and stay in hand until the folder's sync, on any thread.
    void Renamed();

    // From now on no write-back starts. Any thread, also in a signal handler (it only stores an
    // atomic flag).
    static void StopNew();
    // Waits up to `milliseconds` until no write-back is in hand; true when none is.
    static bool WaitNoneInHand(int milliseconds);
    // Removes the hidden name of the temporary file of every write-back in hand (which may have
    // none yet, or none any more), then ends the process at once with `code`. The write-backs
    // are cut off where they are: each file keeps its old content or has its new one.
    [[noreturn]] static void RemoveNamesAndExit(int code);

private:
    const int FolderFd;
    const std::string& TempName;
    bool HasName = true;              // guarded by the state's lock
    WriteBackInHand* Next = nullptr;  // the list of those in hand; guarded by the state's lock
    WriteBackInHand* Prev = nullptr;
};
