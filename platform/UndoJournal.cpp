// SPDX-License-Identifier: MIT
#include "UndoJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "CodePage.h"
#include "Exception.h"
#include "FileRead.h"
#include "FileSeam.h"
#include "LockedFile.h"

namespace {

// Saves the originals of files that a replace run is about to change and puts them back on
// request. Keep stores a backup in the run's own folder, as a hard link or a bounded copy, and
// adds a line to a text journal; it returns only once both are synced, so the rename must come
// after it. Renamed and Abandon then record how that file ended. Undo reads the journal back and
// restores a file only while it still is what the run wrote. Lock guards the descriptors and
// counters that the threads of a run share.
const char* const JournalName = "journal";
// The journal's first line. Journals of version 1 hold FNV-1a fingerprints; they are still
// read, and undone, after an upgrade.
const char* const JournalHeader = "orvanta-undo 2\n";
const char* const FnvJournalHeader = "orvanta-undo 1\n";
const char* const CannotKeep = "not replaced: cannot keep an undo copy";

// Sets the descriptor to -1, so a second call on the same field, as by the destructor after Open
// has cleaned up, closes nothing.
void CloseIfOpen(int& fd) {
    if (fd >= 0) Seam().Close(fd);
    fd = -1;
}

// The fingerprint of what a run wrote, checked with the device, inode and size before a file is
// put back: XXH3 (64 bits), which runs at the speed of memory, in journals of version 2; FNV-1a,
// a byte at a time, in those of version 1.
enum class FingerprintKind { Fnv1a, Xxh3 };

// In the FNV-1a loop the byte is xored in before the multiplication, and the product wraps at 64
// bits. Changing either would give other values than the version 1 journals hold, and Undo would
// then take their files for changed.
std::uint64_t Fingerprint(std::string_view bytes, FingerprintKind kind = FingerprintKind::Xxh3) {
    if (kind == FingerprintKind::Xxh3) return XXH3_64bits(bytes.data(), bytes.size());
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A journal field: every byte as it is but '%', tab, CR and LF, which become %XX.
std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            // Room for '%', two hex digits and the terminating zero: a tab becomes %09. Escaping
            // '%' itself is what lets Unescape tell a real percent sign from an escape: "50%" is
            // stored as "50%25".
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Reverses Escape: "50%25" gives "50%" again. A '%' with fewer than two characters after it is
// kept as it stands.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(
                std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Splits at tabs and keeps empty fields. The result has at least one element even for an empty
// line, which ReadJournal relies on when it looks at f[0]. A tab inside a text was escaped when
// written, so it cannot shift the fields after it.
std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        fields.emplace_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
        if (tab == std::string_view::npos) return fields;
        at = tab + 1;
    }
}

// Goes on after a partial write with the bytes still left, and repeats a call that a signal
// interrupted. A write that returns 0 sets no errno, so it is reported as ENOSPC instead of being
// tried forever.
void WriteAll(int fd, std::string_view data, const std::string& path, const char* what) {
    while (!data.empty()) {
        const ssize_t wrote = Seam().Write(fd, data.data(), data.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) FailFileWith(path, what, wrote < 0 ? errno : ENOSPC);
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

// Makes `path` and every missing folder above it with mode 0700.
void MakeFolders(const std::string& path) {
    // The search starts at 1 to pass over the leading slash: /home/u/x makes /home, /home/u and
    // then /home/u/x. For the last part `slash` is npos, so substr takes the whole path and the
    // loop ends after it.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // A name that exists already counts as made, whatever it is; Folder examines the last one
        // itself.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            FailFileWith(part, "cannot make the undo folder", errno);
        if (slash == std::string::npos) return;
    }
}

// The whole of a small file, read by name in `folderFd`.
std::string ReadWhole(int folderFd, const char* name, const std::string& path) {
    // With O_NOFOLLOW a symbolic link under this name makes the open fail instead of leading to
    // another file.
    const int fd = Seam().OpenAt(folderFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) FailFileWith(path, "cannot open", errno);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = Seam().Read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Saved first, because Close may change errno.
            const int error = errno;
            Seam().Close(fd);
            if (got < 0) FailFileWith(path, "cannot read", error);
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Removes a run's folder and what it holds (one level: the journal and the backups).
void RemoveRun(int undoFd, const std::string& name) {
    const int fd =
        Seam().OpenAt(undoFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0) {
        // closedir also closes the descriptor the stream was made from, so the stream gets a
        // duplicate and `fd` stays open for the removals below.
        if (DIR* dir = fdopendir(dup(fd))) {
            // The names are collected before the first removal, since what readdir returns is not
            // settled while entries of the folder are being removed.
            std::vector<std::string> names;
            while (const dirent* entry = readdir(dir)) {
                const std::string entryName = entry->d_name;
                if (entryName != "." && entryName != "..") names.push_back(entryName);
            }
            closedir(dir);
            for (const std::string& entryName : names) unlinkat(fd, entryName.c_str(), 0);
        }
        Seam().Close(fd);
    }
    // Only an empty folder can be removed, so a run in which something is left stays. No result is
    // checked here: clearing old runs must not stop a new one.
    unlinkat(undoFd, name.c_str(), AT_REMOVEDIR);
}

// The names of the kept runs, oldest first (they begin with the time they started).
std::vector<std::string> RunNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Open gives its runs names that begin with a digit; this test drops "." and ".." and
            // other strangers.
            if (!name.empty() && name[0] >= '0' && name[0] <= '9') names.push_back(name);
        }
        closedir(dir);
    }
    // The stamp runs from year to nanosecond in fields of fixed width, so text order is the order
    // of the local clock: T090000 comes before T101500.
    std::sort(names.begin(), names.end());
    return names;
}

// One file of a run, as its journal records it.
struct Entry {
    // Also the name of the backup in the run's folder.
    int Index = 0;
    bool Linked = true;
    std::string Path;
    // Device, inode, size and hash describe the file the run wrote, not the original; Undo
    // compares the file now at Path with them.
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Size = 0;
    std::uint64_t Hash = 0;
    // Set only by a "renamed" line. Without one, Undo leaves the change time out of its check.
    bool HasChangeTime = false;
    std::int64_t ChangeSeconds = 0;
    std::int64_t ChangeNanoseconds = 0;
};

// A journal read back.
struct Journal {
    UndoJournal::Run Run;
    std::vector<Entry> Entries;
    // The entries Undo must pass over, from "undone" and "abandoned" lines alike.
    std::set<int> UndoneEntries;
    FingerprintKind Fingerprints = FingerprintKind::Xxh3;
};

// Replays the journal from the top, so that later lines amend what earlier ones set up. A line of
// an unknown kind or with too few fields is passed over; a text that begins with neither header is
// refused.
Journal ReadJournal(const std::string& folder, const std::string& name) {
    Journal journal;
    journal.Run.Name = name;
    const std::string path = folder + "/" + name + "/" + JournalName;
    const std::string text = ReadWhole(AT_FDCWD, path.c_str(), path);
    const char* header = JournalHeader;
    if (text.rfind(FnvJournalHeader, 0) == 0) {
        header = FnvJournalHeader;
        journal.Fingerprints = FingerprintKind::Fnv1a;
    }
    if (text.rfind(header, 0) != 0) FailFile(path, "not an undo journal");
    // From an entry's number to its place in Entries. The two differ after a Keep that failed once
    // it had taken its number: if 1 is missing, number 2 is at place 1.
    std::map<int, std::size_t> byIndex;
    std::size_t at = std::strlen(header);
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A line without its end was being written when the run was killed: not recorded.
        if (end == std::string::npos) break;
        const std::vector<std::string> f = Fields(std::string_view(text).substr(at, end - at));
        at = end + 1;
        const std::string& kind = f[0];
        if (kind == "started" && f.size() >= 2) {
            journal.Run.Started = std::strtoll(f[1].c_str(), nullptr, 10);
        } else if (kind == "old" && f.size() >= 2) {
            journal.Run.OldText = Unescape(f[1]);
        } else if (kind == "new" && f.size() >= 2) {
            journal.Run.NewText = Unescape(f[1]);
        } else if (kind == "where" && f.size() >= 2) {
            journal.Run.Where = Unescape(f[1]);
        } else if (kind == "file" && f.size() >= 9) {
            // The nine fields are kind, number, link or copy, path, device, inode, size, hash and
            // mode. The hash is hexadecimal, the numbers before it decimal; the mode is not read
            // back.
            Entry entry;
            entry.Index = std::atoi(f[1].c_str());
            entry.Linked = f[2] == "link";
            entry.Path = Unescape(f[3]);
            entry.Device = std::strtoull(f[4].c_str(), nullptr, 10);
            entry.Inode = std::strtoull(f[5].c_str(), nullptr, 10);
            entry.Size = std::strtoull(f[6].c_str(), nullptr, 10);
            entry.Hash = std::strtoull(f[7].c_str(), nullptr, 16);
            byIndex[entry.Index] = journal.Entries.size();
            journal.Entries.push_back(entry);
        } else if (kind == "renamed" && f.size() >= 4) {
            // The entry comes earlier in the journal, because Keep writes it before it returns the
            // number that Renamed needs. A number without an entry is ignored.
            auto found = byIndex.find(std::atoi(f[1].c_str()));
            if (found == byIndex.end()) continue;
            Entry& entry = journal.Entries[found->second];
            entry.HasChangeTime = true;
            entry.ChangeSeconds = std::strtoll(f[2].c_str(), nullptr, 10);
            entry.ChangeNanoseconds = std::strtoll(f[3].c_str(), nullptr, 10);
        } else if (kind == "abandoned" && f.size() >= 2) {
            // Kept, then not replaced: the file holds its original.
            journal.UndoneEntries.insert(std::atoi(f[1].c_str()));
        } else if (kind == "undone" && f.size() >= 2) {
            journal.UndoneEntries.insert(std::atoi(f[1].c_str()));
        } else if (kind == "finished") {
            journal.Run.Undone = true;
        }
    }
    journal.Run.Files = static_cast<int>(journal.Entries.size());
    return journal;
}

}  // namespace

// Only stores the texts. The first Keep opens the run, so a run that keeps no file leaves no
// folder behind.
UndoJournal::UndoJournal(std::string oldText, std::string newText, std::string where)
    : OldText(std::move(oldText)), NewText(std::move(newText)), Where(std::move(where)) {}

UndoJournal::~UndoJournal() {
    CloseIfOpen(JournalFd);
    CloseIfOpen(RunFd);
}

// Takes an absolute XDG_STATE_HOME, else HOME, else the home folder from the user database; a
// relative value counts as unset. HOME=/home/u alone gives /home/u/.local/state/orvanta/undo. The
// folder is made and checked on every call, so a caller gets one that exists or an exception.
std::string UndoJournal::Folder() {
    std::string base;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* user = getpwuid(geteuid());
            home = user != nullptr ? user->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/') FailFile("the undo folder", "no home folder");
        base = std::string(home) + "/.local/state";
    }
    const std::string folder = base + "/orvanta/undo";
    MakeFolders(folder);
    // Another user's folder, or a link put in its place, would let others read the backups.
    struct stat info {};
    // lstat does not follow a link in the last part of the path, so a link fails the S_ISDIR test
    // below even if it points to a folder.
    if (lstat(folder.c_str(), &info) != 0) FailFileWith(folder, "cannot examine", errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        FailFile(folder, "the undo folder is not this user's own folder");
    // The mode given to mkdir does not reach a folder that was there before: one with 0755 has
    // bits in common with 077 and is narrowed to 0700 here.
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        FailFileWith(folder, "cannot make the undo folder private", errno);
    return folder;
}

// Called by Keep with Lock held, while RunFd is below 0. If any step throws, both descriptors are
// -1 again, so the next Keep starts over with a new name.
void UndoJournal::Open() {
    const std::string folder = Folder();
    const int undoFd = Seam().Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (undoFd < 0) FailFileWith(folder, "cannot open", errno);
    try {
        // Room for this run among the kept ones.
        std::vector<std::string> names = RunNames(folder);
        // Stops one below KeptRuns to leave a place for the new run: with a limit of 3 and 3 kept,
        // the oldest goes.
        while (names.size() >= static_cast<std::size_t>(KeptRuns)) {
            RemoveRun(undoFd, names.front());
            // Dropped from the list even if its folder could not be removed; otherwise the loop
            // would not end.
            names.erase(names.begin());
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
        char name[128];
        // The nanoseconds are padded to nine digits to keep the names sortable as text; the
        // process id separates runs that two processes start at the same moment.
        std::snprintf(name, sizeof name, "%s.%09ld-%d", stamp, static_cast<long>(now.tv_nsec),
                      static_cast<int>(getpid()));
        RunName = name;
        const std::string runPath = folder + "/" + RunName;
        if (mkdirat(undoFd, RunName.c_str(), 0700) != 0)
            FailFileWith(runPath, "cannot make the run's undo folder", errno);
        RunFd = Seam().OpenAt(undoFd, RunName.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (RunFd < 0) FailFileWith(runPath, "cannot open", errno);
        // O_EXCL insists on a new file, and O_APPEND puts every write at the end.
        JournalFd = Seam().OpenAt(RunFd, JournalName,
                                  O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (JournalFd < 0) FailFileWith(runPath, "cannot make the undo journal", errno);
        std::string header = JournalHeader;
        header += "started\t" + std::to_string(now.tv_sec) + "\n";
        header += "old\t" + Escape(OldText) + "\n";
        header += "new\t" + Escape(NewText) + "\n";
        header += "where\t" + Escape(Where) + "\n";
        WriteAll(JournalFd, header, runPath, "cannot write the undo journal");
        // Syncing a file does not promise that its name is on disk. Hence three syncs: the
        // journal's text, its name in the run's folder, and the run's name in the undo folder.
        if (Seam().Fsync(JournalFd) != 0 || Seam().Fsync(RunFd) != 0 || Seam().Fsync(undoFd) != 0)
            FailFileWith(runPath, "cannot sync the undo journal", errno);
    } catch (...) {
        Seam().Close(undoFd);
        CloseIfOpen(JournalFd);
        CloseIfOpen(RunFd);
        throw;
    }
    Seam().Close(undoFd);
}

// Call it before the rename, while `name` still is the original and `tempFd` holds the new
// content. Several threads may call it at once. The index it returns is the one to pass to Renamed
// or Abandon; after an exception there is no undo copy to count on, so the file must not be
// replaced.
UndoJournal::Kept UndoJournal::Keep(int folderFd, const std::string& name, const std::string& path,
                                    const struct stat& original, std::string_view originalBytes,
                                    int tempFd, std::string_view written) {
    // What is only read from the files is worked out before the lock is taken.
    struct stat made {};
    // A rename keeps device and inode, so the temporary file's numbers are those the file at
    // `path` will have afterwards.
    if (Seam().Fstat(tempFd, &made) != 0) FailFileWith(path, CannotKeep, errno);
    char line[256];
    // The part of the entry after the path. With 64-bit sizes it takes at most 86 characters:
    // three numbers of 20 digits, 16 for the hash, 4 for the mode, and 6 separators.
    std::snprintf(line, sizeof line, "\t%" PRIu64 "\t%" PRIu64 "\t%zu\t%016" PRIx64 "\t%o\n",
                  static_cast<std::uint64_t>(made.st_dev), static_cast<std::uint64_t>(made.st_ino),
                  written.size(), Fingerprint(written),
                  static_cast<unsigned>(original.st_mode & 07777));

    std::unique_lock hold(Lock);
    try {
        if (RunFd < 0) Open();
    } catch (const EFileError& error) {
        // Open's errors speak of the undo folder; the message is put under the file that was not
        // replaced, with the reason behind it.
        FailFile(path, std::string(CannotKeep) + ": " + error.what());
    }
    // Not given back when a later step fails, so a number is used once and no backup meets the
    // name of an earlier one.
    const int index = Entries++;
    const std::string backup = std::to_string(index);
    bool linked = true;
    // A link copies no bytes, and it keeps the original's inode alive after the rename has taken
    // its name away.
    if (Seam().LinkAt(folderFd, name.c_str(), RunFd, backup.c_str(), 0) != 0) {
        const int error = errno;
        // Another file system, or one without hard links: a copy of the bytes, within bounds.
        if (error != EXDEV && error != EPERM && error != EMLINK && error != ENOTSUP &&
            error != EOPNOTSUPP && error != ENOSYS)
            FailFileWith(path, CannotKeep, error);
        const std::uint64_t size = originalBytes.size();
        // Bounds the single copy and the sum for the run. If 90 of 100 bytes are used, a copy of
        // 10 still fits and one of 11 is refused.
        if (size > MaxCopyBytes || CopiedBytes + size > MaxRunCopyBytes)
            FailFile(path, std::string(CannotKeep) + ": the copies would pass their bound");
        linked = false;
        const int copy = Seam().OpenAt(RunFd, backup.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (copy < 0) FailFileWith(path, CannotKeep, errno);
        try {
            WriteAll(copy, originalBytes, path, CannotKeep);
            if (Seam().Fsync(copy) != 0) FailFileWith(path, CannotKeep, errno);
        } catch (...) {
            Seam().Close(copy);
            Seam().UnlinkAt(RunFd, backup.c_str(), 0);
            throw;
        }
        Seam().Close(copy);
        // Added only after the copy is complete and synced, so a failed copy uses up none of the
        // bound.
        CopiedBytes += size;
    }
    // The name may have been given another file since it was checked: what was kept must be
    // the original that was read.
    struct stat kept {};
    if (Seam().FstatAt(RunFd, backup.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0)
        FailFileWith(path, CannotKeep, errno);
    // Device and inode show whether the link caught another file, size and modification time
    // whether the same file was written to. The change time is no use here, since linking alters
    // it. A copy needs no such test: it was made from the bytes that were read.
    if (linked &&
        (kept.st_dev != original.st_dev || kept.st_ino != original.st_ino ||
         kept.st_size != original.st_size || kept.st_mtim.tv_sec != original.st_mtim.tv_sec ||
         kept.st_mtim.tv_nsec != original.st_mtim.tv_nsec)) {
        Seam().UnlinkAt(RunFd, backup.c_str(), 0);
        FailFile(path, "changed while it was being replaced");
    }
    const std::string entry =
        "file\t" + backup + (linked ? "\tlink\t" : "\tcopy\t") + Escape(path) + line;
    WriteAll(JournalFd, entry, path, CannotKeep);
    // Raised only when the whole line is in the journal, so a sync that starts from this count
    // covers the line.
    const std::uint64_t number = ++Written;
    SyncThrough(hold, number, path);
    // The link itself moved the original's change time, so the value read after linking is
    // returned; copying left it as it was.
    return {linked ? kept.st_ctim : original.st_ctim, index};
}

// The backup's name and the entry, on disk before the rename. The journal first: on a
// journalling file system its sync commits the backup's link with it, and the folder's sync
// then finds nothing left to do. One pair of syncs at a time, outside the lock, for every entry
// written before it began: the files kept on other threads meanwhile wait for the next pair,
// which covers them all (the disk writes the journal's block once for many entries).
void UndoJournal::SyncThrough(std::unique_lock<std::mutex>& hold, std::uint64_t written,
                              const std::string& path) {
    // Counts written entries, not indexes. Say entry 1 starts a sync, and 2 and 3 are written
    // meanwhile: they wait, the first to wake syncs through 3, and the other finds Synced at 3 and
    // returns.
    while (Synced < written) {
        // A caller whose entry was in a failed round gets that round's error instead of starting
        // another. Entries written after the round began are above FailedThrough and try a new
        // one.
        if (FailedThrough >= written) FailFileWith(path, CannotKeep, SyncError);
        if (Syncing) {
            SyncDone.wait(hold);
            continue;
        }
        Syncing = true;
        // Taken before the lock is released: a line written later may miss this fsync and must not
        // be counted as synced.
        const std::uint64_t through = Written;
        const int journalFd = JournalFd;
        const int runFd = RunFd;
        hold.unlock();
        int error = 0;
        if (Seam().Fsync(journalFd) != 0 || Seam().Fsync(runFd) != 0) error = errno;
        hold.lock();
        Syncing = false;
        if (error == 0) {
            Synced = std::max(Synced, through);
        } else {
            FailedThrough = std::max(FailedThrough, through);
            SyncError = error;
        }
        // Wakes all waiters, because some may be covered, some failed, and one has to start the
        // next round.
        SyncDone.notify_all();
    }
}

// Makes a single attempt, without retry or sync, and returns false if no journal is open or the
// line did not go out whole. The lock keeps the line from landing inside one that Keep is writing.
bool UndoJournal::Append(const std::string& line) {
    std::lock_guard hold(Lock);
    if (JournalFd < 0) return false;
    return Seam().Write(JournalFd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// Makes Undo pass over an entry whose file was not replaced after all. If the line is lost, a
// linked entry is still recognised, as path and backup are then the same inode.
void UndoJournal::Abandon(int index) { (void)Append("abandoned\t" + std::to_string(index) + "\n"); }

// Call it after the rename, when `name` is the file the run wrote. Many file systems change the
// change time on a rename, so Keep could not have recorded the final value.
void UndoJournal::Renamed(int index, int folderFd, const std::string& name) {
    struct stat now {};
    if (Seam().FstatAt(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return;
    // Only a help to Undo's check: a failure here changes nothing done.
    (void)Append("renamed\t" + std::to_string(index) + "\t" + std::to_string(now.st_ctim.tv_sec) +
                 "\t" + std::to_string(now.st_ctim.tv_nsec) + "\n");
}

// Goes backwards through RunNames to give the newest run first, which Undo relies on when it takes
// the front. Runs already undone are listed too.
std::vector<UndoJournal::Run> UndoJournal::List() {
    const std::string folder = Folder();
    std::vector<Run> runs;
    std::vector<std::string> names = RunNames(folder);
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        try {
            runs.push_back(ReadJournal(folder, *name).Run);
        } catch (const EFileError&) {
            // A run killed before its journal was written holds nothing to undo.
        }
    }
    return runs;
}

// An empty name stands for the newest run that can be read. A run that is missing, unreadable or
// already undone throws; from the loop on, trouble with one file goes into the Outcome and the
// other files still get their turn.
UndoJournal::Outcome UndoJournal::Undo(const std::string& name) {
    const std::string folder = Folder();
    std::string runName = name;
    if (runName.empty()) {
        const std::vector<Run> runs = List();
        if (runs.empty()) FailFile(folder, "no replace to undo");
        runName = runs.front().Name;
    }
    // The name becomes part of a path: a slash or a leading dot, as in "../x", would lead out of
    // the undo folder.
    if (runName.find('/') != std::string::npos || runName.empty() || runName[0] == '.')
        FailFile(runName, "no such run");
    Journal journal = ReadJournal(folder, runName);
    if (journal.Run.Undone) FailFile(runName, "this replace was undone already");
    const std::string runPath = folder + "/" + runName;
    const int runFd = Seam().Open(runPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (runFd < 0) FailFileWith(runPath, "cannot open", errno);
    const int journalFd =
        Seam().OpenAt(runFd, JournalName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0);
    if (journalFd < 0) {
        const int error = errno;
        Seam().Close(runFd);
        FailFileWith(runPath, "cannot open the undo journal", error);
    }

    Outcome outcome;
    std::string bytes;
    // Newest first: a file replaced twice in the run goes back through both.
    for (auto entry = journal.Entries.rbegin(); entry != journal.Entries.rend(); ++entry) {
        if (journal.UndoneEntries.count(entry->Index) != 0) continue;
        const std::string backup = std::to_string(entry->Index);
        try {
            struct stat kept {};
            if (Seam().FstatAt(runFd, backup.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0)
                FailFileWith(entry->Path, "its undo copy is gone", errno);
            struct stat now {};
            if (lstat(entry->Path.c_str(), &now) != 0) {
                outcome.Messages.push_back(entry->Path + ": no longer there; left as it is");
                ++outcome.Left;
                continue;
            }
            if (entry->Linked && now.st_dev == kept.st_dev && now.st_ino == kept.st_ino) {
                // The run was killed before this file's rename: it holds its original.
                ++outcome.Restored;
            } else {
                LockedFile file(PathFromBytes(entry->Path));
                const std::string_view read = file.Read(bytes);
                file.LockForWriting();
                const struct stat& held = file.Examined();
                // The inode shows that no other file took the path, size and fingerprint that the
                // bytes are the same, and the change time, if known, that nothing else such as the
                // mode was altered. Size comes before the fingerprint, so a file of another length
                // is not hashed.
                const bool same =
                    file.Holds(read) && static_cast<std::uint64_t>(held.st_dev) == entry->Device &&
                    static_cast<std::uint64_t>(held.st_ino) == entry->Inode &&
                    read.size() == entry->Size &&
                    Fingerprint(read, journal.Fingerprints) == entry->Hash &&
                    (!entry->HasChangeTime || (held.st_ctim.tv_sec == entry->ChangeSeconds &&
                                               held.st_ctim.tv_nsec == entry->ChangeNanoseconds));
                if (!same) {
                    outcome.Messages.push_back(entry->Path +
                                               ": changed since the replace; left as it is");
                    ++outcome.Left;
                    continue;
                }
                if (entry->Linked) {
                    file.PutInPlace(runFd, backup);
                } else {
                    std::string copy = ReadWhole(runFd, backup.c_str(), entry->Path);
                    file.WriteBack(copy);
                    // Removed only after WriteBack has returned; if that throws, the copy is still
                    // there for another try.
                    Seam().UnlinkAt(runFd, backup.c_str(), 0);
                }
                ++outcome.Restored;
            }
            // Written straight after each file, so an undo that is cut short resumes with the
            // entries not yet marked.
            const std::string line = "undone\t" + backup + "\n";
            WriteAll(journalFd, line, runPath, "cannot write the undo journal");
            Seam().Fsync(journalFd);
        } catch (const std::exception& error) {
            outcome.Messages.push_back(error.what());
            ++outcome.Failed;
        }
    }
    // Done once and for all, unless a file failed and may be tried again.
    if (outcome.Failed == 0) {
        // Files left alone do not keep the run open: 3 restored, 1 left and 0 failed closes it.
        // With 1 failed it stays open, and the next Undo skips the entries marked undone.
        const std::string finished = "finished\n";
        (void)Seam().Write(journalFd, finished.data(), finished.size());
        Seam().Fsync(journalFd);
    }
    Seam().Close(journalFd);
    Seam().Close(runFd);
    return outcome;
}
