// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <string_view>

#include "CodePage.h"
#include "LockedFile.h"
#include "TStringList.h"

// What tests, fuzz targets and benchmarks reach of a TStringList beyond what the program uses:
// loading a file with each line's break remembered, changing a line, and saving the lines back
// as they were read. Together they are the plain statement of a replace (load, change lines,
// save) that FileReplacer, which never holds a file's lines, is held to byte for byte. The
// program never includes this header.
struct TStringListSeam {
    // Reads a file as lines under LoadFromBytes's rules, remembering the encoding and each
    // line's break for SaveToFile. Throws EFileError when the file cannot be opened or read, is
    // not a regular file, is locked by a writer, or its bytes are refused as LoadFromBytes
    // refuses them; the list is then empty.
    static void LoadFromFile(TStringList& list, std::u16string_view path, const CodePage& codePage);
    // The same for a file held by a replace, read through its descriptor (LockedFile::Read): a
    // file that will not be written back is refused as soon as the read shows it (a NUL, too
    // large), and the list keeps what SaveToFile compares with.
    static void LoadFromFile(TStringList& list, LockedFile& file, const CodePage& codePage);

    // Replaces line i by `line` (a copy is kept).
    static void Put(TStringList& list, int i, std::u16string_view line);

    // Writes the lines back to `file` in the remembered encoding, with the mark where the file
    // was read with one and none where it was not, each line followed by its own break as it
    // was read (CR LF, LF, CR, or none after a last line that had none; CR LF for a line added
    // since, and for every line of a list loaded from bytes). So a file comes back byte for byte
    // as it was, but for the lines stored since. Nothing at all is written when the bytes equal
    // those read: returns false then, true when the file was replaced (LockedFile::WriteBack).
    // Throws EFileError on failure, and refuses (throws without touching the file) a text that
    // would not come back whole: one cut at a NUL (TruncatedAtNul), one with a dropped odd byte
    // (DroppedOddByte), or the empty list left by a failed load (until the list is cleared or
    // loaded again).
    static bool SaveToFile(const TStringList& list, LockedFile& file, const CodePage& codePage);

    // Facts of the last load: the text ended at a NUL before the end of the decoded text; a
    // UTF-16 file had an odd last byte that was dropped.
    static bool TruncatedAtNul(const TStringList& list) { return list.TruncatedAtNul; }
    static bool DroppedOddByte(const TStringList& list) { return list.DroppedOddByte; }

private:
    // The break written after line i.
    static TStringList::LineBreak BreakAfter(const TStringList& list, std::size_t i);
    static std::u16string_view BreakText(TStringList::LineBreak kind);
};
