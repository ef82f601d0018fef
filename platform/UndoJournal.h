// SPDX-License-Identifier: MIT
#pragma once
#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// What it takes to undo a replace, kept on disk: one folder per run under the undo folder
// ($XDG_STATE_HOME/orvanta/undo, by default ~/.local/state/orvanta/undo, mode 0700), holding a
// journal and a backup of every file the run replaced.
//
// The backup is the original file itself: just before the rename that puts a file's new text
// in place, the original's inode is hard-linked into the run's folder, so it keeps its bytes,
// owner, mode, times and attributes and costs no space. Where no link can be made (another file
// system, one without hard links) the original bytes are copied there instead, up to
// MaxCopyBytes a file and MaxRunCopyBytes a run; past that, or when the copy fails, the file is
// not replaced ("cannot keep an undo copy"). The run's folder is 0700 and its backups are
// reachable through it only, so a backup that has set-ID bits or capabilities is readable or
// runnable by nobody but the owner of the undo folder.
//
// The journal records for each file its path, its backup, and the device, inode, size and a
// hash of what the run wrote; each entry is on disk before that file's rename, so a kill at
// any moment leaves a journal that Undo can use. The last KeptRuns runs are kept; older ones are
// removed when a new run starts.
//
// A journal may be written by several threads at once (a replace's worker and the helpers that
// prepare its files ahead): each call is whole, and entries are numbered in the order they are
// kept.
class UndoJournal {
public:
    static constexpr int KeptRuns = 20;
    static constexpr std::uint64_t MaxCopyBytes = std::uint64_t{64} << 20;
    static constexpr std::uint64_t MaxRunCopyBytes = std::uint64_t{1} << 30;

    // A run to be: nothing is made on disk until the first Keep. `oldText` and `newText` are the
    // replace's texts and `where` the folder searched or the first file, for the list of runs.
    UndoJournal(std::string oldText, std::string newText, std::string where);
    ~UndoJournal();
    UndoJournal(const UndoJournal&) = delete;
    UndoJournal& operator=(const UndoJournal&) = delete;

    // Keeps the original of a file about to be replaced: `folderFd` and `name` name it (it has
    // just been checked to be the file read, `original`), `path` names it in messages and in the
    // journal, `originalBytes` are its bytes (for a copy), `tempFd` is the new file, whose
    // `written` bytes the run wrote. On disk (synced) when it returns. Throws EFileError
    // "PATH: not replaced: cannot keep an undo copy: ..." when it cannot.
    struct Kept {
        // The original's change time after the link (a link changes it), which the check
        // before the rename then expects.
        struct timespec Change;
        int Index = 0;  // the entry's number, for Abandon and Renamed
    };
    Kept Keep(int folderFd, const std::string& name, const std::string& path,
              const struct stat& original, std::string_view originalBytes, int tempFd,
              std::string_view written);
    // The file of entry `index` was not replaced after all: its entry is void (not synced; an
    // undo finds such a file holds its original anyway).
    void Abandon(int index);
    // After the rename of entry `index`'s file: notes the new file's change time (not synced;
    // Undo checks it when it is there).
    void Renamed(int index, int folderFd, const std::string& name);

    // The undo folder, made on demand with mode 0700; throws EFileError when it cannot be.
    static std::string Folder();

    // A kept run, as the list shows it.
    struct Run {
        std::string Name;  // its folder's name, which Undo takes
        std::int64_t Started = 0;
        std::string Where;
        std::string OldText;
        std::string NewText;
        int Files = 0;
        bool Undone = false;
    };
    // The kept runs, newest first.
    static std::vector<Run> List();

    // What an undo did.
    struct Outcome {
        int Restored = 0;
        int Left = 0;                       // changed since the run: left as they are
        int Failed = 0;                     // could not be restored
        std::vector<std::string> Messages;  // "PATH: why", one for each file left or failed
    };
    // Undoes run `name` (the newest when empty): every file that still holds exactly what the
    // run wrote gets its original back, by renaming the backup over it, newest entry first.
    // Throws EFileError when there is no such run or it was undone already.
    static Outcome Undo(const std::string& name = {});

private:
    void Open();
    // Appends `line` to the journal; a failure is the caller's to ignore or report.
    bool Append(const std::string& line);
    // Returns once the journal and the run's folder are synced after entry `written` (counted
    // from 1 in the order written); throws EFileError naming `path` when a sync fails. `hold`
    // holds Lock, and is let go while a sync runs.
    void SyncThrough(std::unique_lock<std::mutex>& hold, std::uint64_t written,
                     const std::string& path);

    std::mutex Lock;  // guards every field below once a run has begun
    std::string OldText;
    std::string NewText;
    std::string Where;
    std::string RunName;
    int RunFd = -1;      // the run's folder
    int JournalFd = -1;  // its journal, opened for appending
    int Entries = 0;
    std::uint64_t CopiedBytes = 0;
    // The group syncs: entries written, those synced, those whose sync failed (and why), and
    // whether a sync runs.
    std::uint64_t Written = 0;
    std::uint64_t Synced = 0;
    std::uint64_t FailedThrough = 0;
    int SyncError = 0;
    bool Syncing = false;
    std::condition_variable SyncDone;
};
