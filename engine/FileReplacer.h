// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "CodePage.h"
#include "LinePattern.h"
#include "LineReplacement.h"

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

    // `codePage` must outlive the replacer; the pattern is copied. With an expression,
    // `replacement` is a template (LineReplacement; EInvalidExpression when it names a group the
    // expression lacks) and lines are always decoded whole. `chunkBytes` is for tests, which
    // make it small so that chunk boundaries fall everywhere.
    FileReplacer(const LinePattern& pattern, std::u16string_view replacement, bool replaceAll,
                 const CodePage& codePage, std::size_t chunkBytes = DefaultChunkBytes);

    // Makes the new bytes of a file whose bytes are `bytes` in `out` and returns true, or
    // returns false when they would be the same bytes (then `out` holds nothing of use). Throws
    // EFileError naming `path` when the file's text would not come back whole, as a replace
    // refuses it: invalid UTF-8 after the UTF-8 mark, a UTF-16 mark with a single byte after
    // it, an odd last byte in UTF-16 text, a NUL.
    bool Replace(std::string_view bytes, std::string& out, const std::string& path);
    // The occurrences the last Replace put another text in place of.
    int Replacements() const { return Count; }

    // An occurrence that Replace would put another text in place of, as the observer sees it.
    struct Occurrence {
        int Index = 0;  // in file order, from 0: what a choice is asked about
        int Line = 0;   // the line it is on, from 1
        // The line's text when it was decoded whole (Whole), else the part of a long line in
        // hand, which holds the occurrence. Valid only during the call.
        std::u16string_view Text;
        std::size_t At = 0;      // where the occurrence starts in Text
        std::size_t Length = 0;  // its length in Text
        // The text that takes its place (an expression's groups put in); valid only during
        // the call.
        std::u16string_view Replacement;
        bool Whole = true;
    };
    // Makes only the occurrences `chosen` says yes to take the replacement; the others keep
    // their text. Occurrences are found, numbered and ended (the first occurrence only stops at
    // the same line) exactly as without a choice, so a choice never brings in an occurrence a
    // plain replace would not make. Only occurrences whose text differs from the replacement
    // are numbered and asked about. Replacements() then counts the chosen ones. An empty
    // function chooses every occurrence.
    void Choose(std::function<bool(int occurrence)> chosen) { Chosen = std::move(chosen); }
    // Calls `observer` for every occurrence Replace numbers, in file order, whether chosen or
    // not. An empty function observes nothing.
    void Observe(std::function<void(const Occurrence&)> observer) {
        Observer = std::move(observer);
    }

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
    // With the first occurrence only, in a long line (so a literal pattern): whether replacing
    // `length` units at `at` of `text` by the replacement changes the narrow form of the line (only
    // the units next to the match can make its narrow form depend on its neighbours, so two of them
    // on each side are enough).
    bool NarrowFormChanges(std::u16string_view text, std::size_t at, std::size_t length);
    [[noreturn]] void Refuse(const char* reason) const;
    // Numbers the occurrence of `length` units at `at` of `text` (a whole line, or a long line's
    // part in hand), shows it to the observer and says whether it is chosen.
    bool Take(std::u16string_view text, std::size_t at, std::size_t length,
              std::u16string_view replacement, bool whole);

    const LinePattern Pattern;
    const LineReplacement With;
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
    int Found = 0;           // occurrences numbered (Take)
    int LineNumber = 0;      // the line in hand, from 1
    std::function<bool(int)> Chosen;
    std::function<void(const Occurrence&)> Observer;
    // The next CR and LF byte found by FindBreak, kept until the scan passes them.
    mutable std::size_t CrAt = 0;
    mutable std::size_t LfAt = 0;

    // Buffers reused from line to line and file to file.
    std::u16string Wide;
    std::u16string NewLine;
    std::string NarrowBefore;
    std::string NarrowAfter;
    std::u16string Around;
    std::u16string Picked;                 // a line with only the chosen occurrences replaced
    std::vector<LinePattern::Range> Hits;  // the matches of a line (LinePattern::FindAll)
    std::u16string MatchText;              // the replacement of one match
};
