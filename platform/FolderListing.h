// SPDX-License-Identifier: MIT
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

// Attribute bits of a listing entry.
constexpr int faReadOnly = 1;
constexpr int faHidden = 2;  // a name that starts with "."
constexpr int faSysFile = 4;
constexpr int faDirectory = 16;
constexpr int faAnyFile = 511;
// Not in faAnyFile: asks a listing to yield also the entries it cannot examine (access refused
// on the way to a link's target, an I/O error), each with only its name, this attribute and
// the reason in Error, so that a walk can name them rather than leave them out in silence.
constexpr int faUnexamined = 0x1000;

// What FindFirst and FindNext return at the end of a folder; any other non-zero result is the
// errno of a failure.
constexpr int EndOfListing = -1;

class FolderCache;

// One entry of a folder listing. Only folders (or links to them), regular files (or links to
// them), "." and ".." are yielded; FIFOs, sockets, devices and broken links are left out, since
// reading them could block or never end.
struct TSearchRec {
    std::u16string Name;  // the entry's name (decoded through the lossless UTF-8 code page)
    int Attr = 0;         // faDirectory for a folder, faHidden for a dot name, faReadOnly
    int64_t Size = 0;     // the size of the file (of a link's target); 0 for folders
    dev_t Device = 0;     // identity of the entry (of a link's target)
    ino_t Inode = 0;
    int Error = 0;           // for faUnexamined: the errno of the failed examination
    void* Handle = nullptr;  // the open listing; owned until FindClose
};

// Opens a listing. `pattern` is a folder path ending in "/" followed by "*.*" (every name).
// Returns 0 and the first entry, EndOfListing for a folder without one, or the errno of a
// failure (nothing to close then). The order is the order in which the system reads the folder:
// unsorted, "." and ".." included, hidden entries included. `attr` is the mask; with faAnyFile
// nothing is left out. A folder path of any length is listed (OpenPathAt); with `folders`, one
// of PATH_MAX bytes or more is opened through it, so that a folder below the one listed before
// is reached from it rather than from the root.
int FindFirst(const std::u16string& pattern, int attr, TSearchRec& rec,
              FolderCache* folders = nullptr);
// The next entry: 0, EndOfListing at the end of the folder, or the errno of a failure to read
// the folder on.
int FindNext(TSearchRec& rec);
// Closes an opened listing.
void FindClose(TSearchRec& rec);

// The identity (device, inode) of a folder, following links; false when it cannot be examined.
// Paths of any length.
bool FolderIdentity(const std::u16string& path, dev_t& device, ino_t& inode);

// The folder test, following links. A path that cannot be examined because it does not exist,
// a component is not a folder, the name is too long or a link loops counts as missing; any other
// reason (access refused) counts as an existing folder. A link to a folder counts only when the
// folder can be opened through the link.
bool DirectoryExists(const std::u16string& path);

// The text with "/" appended unless its last character is already "/".
std::u16string IncludeTrailingPathDelimiter(const std::u16string& path);
// What follows the last "/" of a path.
std::u16string ExtractFileName(const std::u16string& path);
