#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "CodePage.h"
#include "TextMatcher.h"

// The new bytes of a file for a replace: exactly what reading the bytes as lines (TStringList's
// rules: the mark chooses the encoding, CR, LF and CR LF end lines), replacing in each line
// (ReplaceInLine; with the first occurrence only, the file is done with the first line whose
// narrow form changed) and writing the lines back with their own breaks and mark would give.
//
// It never holds the file's decoded text: each line is decoded on its own, and a line longer
// than the chunk size a chunk at a time, so a replace needs the file's bytes, the new bytes and
// a few chunks, whatever its lines. Lines without an occurrence are copied as they were read
// (decoding and encoding give back the same bytes in every encoding a file can be read in).
//
// Holds buffers reused from file to file; used by one thread at a time.
class FileReplacer {
public:
    // A line is decoded whole up to this many bytes, and in chunks of about this many above.
    static constexpr std::size_t DefaultChunkBytes = std::size_t{4} << 20;

    // `pattern` and `codePage` must outlive the replacer. `chunkBytes` is for tests, which make
    // it small so that chunk boundaries fall everywhere.
    FileReplacer(const TextMatcher& pattern, std::u16string_view replacement, bool replaceAll,
                 const CodePage& codePage, std::size_t chunkBytes = DefaultChunkBytes);

    // Makes the new bytes of a file whose bytes are `bytes` in `out` and returns true, or
    // returns false when they would be the same bytes (then `out` holds nothing of use). Throws
    // EFileError naming `path` when the file's text would not come back whole, as a replace
    // refuses it: invalid UTF-8 after the UTF-8 mark, a UTF-16 mark with a single byte after
    // it, an odd last byte in UTF-16 text, a NUL.
    bool Replace(std::string_view bytes, std::string& out, const std::string& path);
    // The occurrences the last Replace put another text in place of.
    int Replacements() const { return Count; }

private:
    enum class Mode { CodePage, Utf8Strict, Utf16LE, Utf16BE };

    // The next line break at or after byte `from`: its position (bytes.size() when none) and
    // its length in bytes (0 when none).
    std::size_t FindBreak(std::size_t from, std::size_t& length) const;
    // Handles the line of bytes [start, end).
    void Line(std::size_t start, std::size_t end);
    // A line decoded whole.
    void WholeLine(std::size_t start, std::size_t end);
    // A line longer than a chunk, decoded and replaced a chunk at a time.
    void LongLine(std::size_t start, std::size_t end);
    // Appends the wide text of the bytes [start, end), which end at no place inside a
    // character, to `wide`.
    void Decode(std::size_t start, std::size_t end, std::u16string& wide);
    // Appends the file's bytes of `wide` to Out.
    void Encode(std::u16string_view wide);
    // The end of the chunk that starts at `start`: about ChunkBytes on, never inside a
    // character, at most `end`.
    std::size_t ChunkEnd(std::size_t start, std::size_t end) const;
    // Copies the bytes read up to `position` into Out, from where the last copy or line ended.
    void CopyUpTo(std::size_t position);
    // With the first occurrence only: whether replacing `length` units at `at` of `text` by the
    // replacement changes the narrow form of the line (only the units next to the match can
    // make its narrow form depend on its neighbours, so two of them on each side are enough).
    bool NarrowFormChanges(std::u16string_view text, std::size_t at, std::size_t length);
    [[noreturn]] void Refuse(const char* reason) const;

    const TextMatcher& Pattern;
    const std::u16string Replacement;
    const bool ReplaceAll;
    const CodePage& Narrow;
    const std::size_t ChunkBytes;

    // The file in hand (within Replace).
    std::string_view Bytes;
    std::string* Out = nullptr;
    const std::string* Path = nullptr;
    Mode Kind = Mode::CodePage;
    std::size_t Copied = 0;  // the bytes up to here are in Out, or were never needed there
    bool Replaced = false;   // an occurrence was replaced in this file
    bool Stopped = false;    // first occurrence only: a line's narrow form changed
    int Count = 0;           // occurrences replaced by another text
    // The next CR and LF byte found by FindBreak, kept until the scan passes them.
    mutable std::size_t CrAt = 0;
    mutable std::size_t LfAt = 0;

    // Buffers reused from line to line and file to file.
    std::u16string Wide;
    std::u16string NewLine;
    std::string NarrowBefore;
    std::string NarrowAfter;
    std::u16string Around;
};
