// SPDX-License-Identifier: MIT
#pragma once
#include <sys/stat.h>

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
// Used by one thread, within one LockedFile::WriteBack.
class UndoJournal;

class FileWrite {
public:
    // `path` names the file in every message; `folderFd` is its folder, `name` its name there
    // and `tempName` the hidden name of its temporary file; `fd` is the file as read, whose
    // extended attributes are copied, and `original` how it was when it was read. All stay the
    // caller's (nothing is closed here) and must outlive this object.
    FileWrite(const std::string& path, int folderFd, const std::string& name,
              const std::string& tempName, int fd, const struct stat& original);
    // Closes the temporary file where a failure after the rename left it open.
    ~FileWrite();
    FileWrite(const FileWrite&) = delete;
    FileWrite& operator=(const FileWrite&) = delete;

    // Keeps the original for an undo just before the rename (UndoJournal::Keep): `target` is
    // its full path, `originalBytes` its bytes. Both must outlive this object.
    void KeepUndo(UndoJournal& journal, const std::string& target, std::string_view originalBytes);

    // Makes `data` the file's content as described above. Throws EFileError.
    void Replace(std::string_view data);

private:
    // Makes the temporary file: unnamed where the file system allows it, else under its hidden
    // name. Fills it with `data`, gives it the original's owner, extended attributes and
    // permission bits (without set-user-ID and set-group-ID) and syncs it.
    void MakeTemporary(std::string_view data, bool named);
    // Gives the unnamed temporary file its hidden name. False when the system offers no way to
    // name it (no /proc): the caller makes a named one instead.
    bool NameTemporary();
    void CopyExtendedAttributes();
    // Throws "changed while it was being replaced" unless the name names the file read, with
    // the size and times it had when it was read.
    void CheckUnchanged();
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
    bool Kept = false;  // Undo keeps this file's original
    // The change time the original must still have just before the rename: the one examined,
    // or the one the undo's link gave it.
    struct timespec ExpectedChange;
    const std::string* Target = nullptr;
    std::string_view OriginalBytes;
};
