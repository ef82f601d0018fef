// SPDX-License-Identifier: MIT
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// A regular file read and, where its bytes will change, written back by a replace.
//
// Opening it resolves a symbolic link to its final target (the target is what gets read and
// rewritten; the link stays a link) and opens that read-only: a file whose bytes a replace
// leaves as they are is never opened for writing, so an overlay file system copies nothing up,
// watchers see no write, and its inode, links and times stay. Once a read has shown that the
// bytes will change, LockForWriting opens it read-write (the writability check) and takes an
// exclusive open-file-description lock on it, waiting a bounded time for other holders (a
// search reading it, another replace writing it); the file is then read again through that
// descriptor (Holds, or Read) and the new text built from that read, and the lock is held
// until the file is closed, so no other Orvanta run and no program that takes fcntl locks can
// change it between that read and the write-back.
//
// The write-back (FileWrite) puts the new text in a temporary file in the same folder and
// renames that over the original, only if the path still names the file that was read,
// unchanged. The temporary file has one fixed hidden name per original (TemporaryNameFor), so a
// kill at any moment leaves at most that one file, and the next LockForWriting of the same
// original removes it once it holds the lock.
//
// Used by one thread at a time. Destroying it closes the file and so releases the lock.
class FileWrite;
class FolderSyncs;
class UndoJournal;

class LockedFile {
public:
    // The largest file a replace reads and writes back: 256 MiB. A replace holds the bytes read
    // and the new bytes, and a few chunks besides (FileReplacer), so this bounds its memory at
    // about twice that plus a few tens of MiB.
    static constexpr std::size_t MaxBytes = std::size_t{256} << 20;
    // How long opening waits for a lock that another holder has.
    static constexpr std::chrono::milliseconds DefaultLockWait{5000};

    // Opens `path` read-only and examines it. Throws EFileError naming the path when it cannot
    // be resolved or opened, or is no regular file. `lockWait` bounds LockForWriting's wait.
    explicit LockedFile(std::u16string_view path,
                        std::chrono::milliseconds lockWait = DefaultLockWait);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Reads the file from its start into `buffer` and returns the bytes, a view into `buffer`.
    // The buffer's size is kept as a high-water mark. Reading stops, and throws EFileError, as
    // soon as the bytes show that the file will not be written back: its text holds a NUL (a
    // zero byte, or a zero unit after a UTF-16 mark: "not written back: its text ends early at
    // a NUL"), or it is larger than MaxBytes. Also throws when a read fails or the file's size
    // changes while it is read. WriteBack compares with these bytes, so `buffer` must not be
    // changed until then.
    std::string_view Read(std::string& buffer);

    // Opens the file read-write and locks it (see above), unless that was done: after this the
    // file must be read again (Holds or Read) before a write-back compares with it. Removes a
    // temporary file that an earlier write-back of it left behind. Throws EFileError naming the
    // path when its folder is append-only or immutable (nothing could be renamed or removed in
    // it), when it cannot be opened for writing, is no regular file, or cannot be locked within
    // the wait ("in use by another reader or writer").
    void LockForWriting();
    // How long the next LockForWriting waits for the lock.
    void WaitForLock(std::chrono::milliseconds lockWait) { LockWait = lockWait; }
    // After LockForWriting: reads the file through the locked descriptor and compares it, a
    // chunk at a time, with `bytes` (what an earlier Read returned). True when they are the
    // same: `bytes` is then what WriteBack compares with, and must stay unchanged until then.
    bool Holds(std::string_view bytes);

    // Makes `data` the file's content, unless it equals the bytes Read returned: then nothing
    // is written, synced, created or renamed, and false is returned. Otherwise the file is
    // replaced wholly or not at all by FileWrite::Replace, keeps its owner and group (or is not
    // replaced), permission bits, capabilities and exactly its other extended attributes, and
    // true is returned. A file read but not yet locked is locked first and must still hold the
    // bytes read ("changed while it was being replaced" otherwise). Throws
    // EFileError, leaving the original as it was and no temporary file, when any step fails or
    // when the path no longer names the file that was read with the same size and times
    // ("changed while it was being replaced"); a temporary file that cannot be removed is named
    // in that message. A failure after the rename says "replaced, but" (see FileWrite).
    // `undo`, when given, keeps the original just before the rename (UndoJournal::Keep).
    bool WriteBack(std::string_view data, UndoJournal* undo = nullptr);
    // A write-back in two parts, for a run that prepares the next files ahead of their turn:
    // PrepareWriteBack, once the file is locked and read (Holds or Read), does what WriteBack
    // does up to the temporary file's name (FileWrite::Prepare): nothing is named, so a process
    // that ends before the commit leaves nothing behind. It says Unchanged when `data` equals
    // the bytes read (nothing done), Later when the file system makes no unnamed file (nothing
    // done: WriteBack it in turn), else Prepared. `data` and `undo` must outlive the commit.
    enum class Ahead { Unchanged, Prepared, Later };
    Ahead PrepareWriteBack(std::string_view data, UndoJournal* undo = nullptr);
    // In the file's turn, after Prepared: names, checks and renames (FileWrite::Commit). False,
    // with nothing changed, when the file changed since it was read (an earlier write-back of
    // the same run renamed over it, or another program wrote it): the caller does the file
    // anew. Throws EFileError as WriteBack.
    bool CommitWriteBack();
    // Every write-back from now on hands its folder's sync to `syncs` (FolderSyncs), which
    // must outlive them, rather than wait for it.
    void SyncFolderLater(FolderSyncs& syncs) { Syncs = &syncs; }

    // Renames the file `name` of folder `dirFd` over this one, which must be locked and still
    // be the file examined, then syncs the folder: an undo putting a kept original back.
    // Throws EFileError ("changed while it was being replaced" and the like).
    void PutInPlace(int dirFd, const std::string& name);
    // The file as last examined.
    const struct stat& Examined() const { return Stat; }

    // The number of names (hard links) the file had when it was last examined.
    nlink_t Links() const { return Stat.st_nlink; }

    // The path as given, in the bytes the system takes; it names the file in every message.
    const std::string& Path() const { return PathBytes; }

    // The hidden name of the temporary file for an original named `name` (no folder part):
    // "." + name + ".orvanta-tmp", shortened with a hash of `name` where that would pass the
    // system's limit on a name's length.
    static std::string TemporaryNameFor(const std::string& name);

private:
    void Open(std::chrono::milliseconds lockWait);
    void CheckFolderAllowsReplacing() const;

    std::string PathBytes;  // as given
    std::string Name;       // the target's name within its folder
    std::string Target;     // the target, as a full path
    std::string Folder;     // its folder, as a full path
    std::string TempName;   // TemporaryNameFor(Name)
    int FolderFd = -1;      // the target's folder, for every name-relative call
    int Fd = -1;            // the target: read-only, or read-write holding the lock
    bool Writable = false;  // Fd is read-write and holds the lock
    std::chrono::milliseconds LockWait{};
    struct stat Stat {};         // the target as it was when it was read
    std::string_view ReadBytes;  // what Read returned
    bool WasRead = false;
    std::unique_ptr<FileWrite> Prepared;  // a write-back prepared ahead, not yet committed
    FolderSyncs* Syncs = nullptr;
};
