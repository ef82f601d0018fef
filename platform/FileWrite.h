// SPDX-License-Identifier: MIT
#pragma once
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

// Writing a file's new content in place of the old, the last step of a replace. The file is
// held by a LockedFile (opened read-write, locked and examined when it was read), which makes a
// FileWrite for each write-back and lends it what it holds.
//
// How: the new content goes into a temporary file in the same folder, unnamed where the file
// system allows it (O_TMPFILE, given its hidden name just before the rename), else made under
// that name (created exclusively; a leftover of the name is removed first). The temporary file
// gets the content, the original's owner and group (where the process may not give it those,
// the file is not replaced), exactly the original's extended attributes but its capabilities,
// and its permission bits without set-user-ID and set-group-ID, and is synced. Then, only if
// the name still names the file that was read, with the size and times it had then, it is
// renamed over the original; set-user-ID and set-group-ID bits and capabilities, where the
// original had them, are put back after the rename (and the file synced again), and the folder
// is synced.
//
// What it guarantees: until the rename the original is untouched, and after it the name holds
// the whole new content; never anything in between. A failure before the rename throws
// EFileError naming the path and leaves the original as it was and no temporary file (one that
// cannot be removed is named in the message). A failure after the rename throws EFileError
// "PATH: replaced, but ...": the new content is in place, only its set-user-ID or set-group-ID
// bits, or the durability of the rename, are in doubt. A kill at any moment leaves the original
// or the new content under the name, and at most one file besides: the temporary file under its
// hidden name (never with set-user-ID or set-group-ID bits or capabilities), which the next
// LockedFile of the same original removes once it holds the lock.
//
// A write-back may also be prepared ahead of its turn and committed in it (Prepare, Commit):
// everything up to the temporary file's name is done ahead, where nothing is named, so a
// process that ends between the two leaves nothing behind; the name, the check and the rename
// come in turn.
//
// Used by one thread at a time, within one LockedFile.
class FolderSyncs;
class UndoJournal;
class WriteBackInHand;

class FileWrite {
public:
    // `path` names the file in every message; `folderFd` is its folder, `name` its name there
    // and `tempName` the hidden name of its temporary file; `fd` is the file as read, whose
    // extended attributes are copied, and `original` how it was when it was read. All stay the
    // caller's (nothing is closed here) and must outlive this object.
    FileWrite(const std::string& path, int folderFd, const std::string& name,
              const std::string& tempName, int fd, const struct stat& original);
    // Closes the temporary file where a failure after the rename left it open, or a prepared
    // write-back was never committed (its undo entry is then abandoned).
    ~FileWrite();
    FileWrite(const FileWrite&) = delete;
    FileWrite& operator=(const FileWrite&) = delete;

    // Keeps the original for an undo just before the rename (UndoJournal::Keep): `target` is
    // its full path, `originalBytes` its bytes. Both must outlive this object.
    void KeepUndo(UndoJournal& journal, const std::string& target, std::string_view originalBytes);

    // Hands the folder's sync after the rename to `syncs` (under the key `folder`, the
    // folder's path) rather than wait for it; the write-back stays in hand until it is done.
    // `folder` must outlive this object.
    void SyncFolderLater(FolderSyncs& syncs, const std::string& folder);

    // Makes `data` the file's content as described above. Throws EFileError.
    void Replace(std::string_view data);

    // Ahead of its turn: makes the unnamed temporary file with `data`, the original's owner,
    // attributes and mode, synced, and keeps the original for the undo. False, with nothing
    // done, where the file system makes no unnamed file (Replace then does it all in turn).
    // Throws EFileError as Replace, leaving nothing behind.
    bool Prepare(std::string_view data);
    // In its turn, after Prepare: names the temporary file, checks the
    // original and renames, as Replace does from there. False, with nothing changed and the
    // prepared file dropped, when the name no longer names the file prepared with the size and
    // times it had (an earlier write-back of the run renamed over it, or another program
    // changed it) or the temporary file cannot be named: the caller then does the file anew.
    // Throws EFileError as Replace.
    bool Commit();

private:
    // Makes the temporary file unnamed; false where the file system cannot.
    bool OpenUnnamed();
    // Makes the temporary file under its hidden name.
    void OpenNamed();
    // Fills the temporary file with `data`, gives it the original's owner, extended attributes
    // and permission bits (without set-user-ID and set-group-ID) and syncs it.
    void FillTemporary(std::string_view data);
    // Gives the unnamed temporary file its hidden name. False when the system offers no way to
    // name it (no /proc): the caller makes a named one instead.
    bool NameTemporary();
    void CopyExtendedAttributes();
    // Whether the name names the file read, with the size and times it had when it was read.
    bool Unchanged();
    // Throws "changed while it was being replaced" unless Unchanged.
    void CheckUnchanged();
    // Keeps the original for the undo, if one is kept.
    void KeepOriginal(std::string_view data);
    // Checks and renames, puts back the set-ID bits and capabilities; then AfterRename.
    // `inHand` guards the whole.
    void RenameInPlace(std::unique_ptr<WriteBackInHand> inHand);
    // The failure of a step before the rename: abandons the undo entry, removes the temporary
    // file; throws with the removal's failure named.
    [[noreturn]] void FailBeforeRename();
    // After the rename: syncs the new file again where `privileged` (its set-ID bits or
    // capabilities were put back), then the folder's sync (or its hand-off).
    void AfterRename(std::unique_ptr<WriteBackInHand> inHand, bool privileged);
    // Drops a prepared write-back: its undo entry abandoned, its temporary file closed.
    void Drop();
    // Removes the temporary file's name, if it has one; the system's message when it cannot.
    std::string RemoveTemporary();

    const std::string& PathBytes;
    const int FolderFd;
    const std::string& Name;
    const std::string& TempName;
    const int Fd;
    const struct stat& Stat;
    int TempFd = -1;  // the temporary file
    // The original's capabilities (security.capability), set only after the rename.
    std::string Capability;
    bool HasCapability = false;
    bool TempNamed = false;  // the temporary file has TempName
    UndoJournal* Undo = nullptr;
    bool Kept = false;  // Undo keeps this file's original, and it is not renamed yet
    int KeptIndex = 0;  // its entry
    FolderSyncs* Syncs = nullptr;
    const std::string* Folder = nullptr;
    // The change time the original must still have just before the rename: the one examined,
    // or the one the undo's link gave it.
    struct timespec ExpectedChange;
    const std::string* Target = nullptr;
    std::string_view OriginalBytes;
};
