#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "SimdLevel.h"

inline bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// True when `length` units of `line` from `at` begin or end between the two halves of a
// surrogate pair (a high surrogate followed by a low one). No match is ever made there: a lone
// surrogate in a text (one that stands for a byte that is not UTF-8, say) must not match half
// of a real character. `at` + `length` is at most the line's size.
inline bool SplitsSurrogatePair(std::u16string_view line, std::size_t at, std::size_t length) {
    const std::size_t end = at + length;
    return (at > 0 && IsHighSurrogate(line[at - 1]) && IsLowSurrogate(line[at])) ||
           (end > at && end < line.size() && IsHighSurrogate(line[end - 1]) &&
            IsLowSurrogate(line[end]));
}

// True when `line` contains `text` ignoring case (both upper-cased unit by unit) at a place
// that splits no surrogate pair. An empty line or an empty text never matches.
bool ContainsIgnoreCase(std::u16string_view line, std::u16string_view text);

// The same test, prepared once for a text that is looked for in many lines: the text is
// upper-cased once, and a line is scanned through the upper-case table without a copy. For
// every line, Contains(line) == ContainsIgnoreCase(line, text). `level` caps the vector
// instructions the scan uses (tests compare the levels). Immutable once made; usable from any
// thread.
class IgnoreCaseMatcher {
public:
    explicit IgnoreCaseMatcher(std::u16string_view text, SimdLevel level = BestSimdLevel());
    bool Contains(std::u16string_view line) const;

private:
    // The units whose upper form is one given unit (its "case variants"): for a letter its two
    // cases, now and then a third or a fourth (dotless i for I, long s for S). Count is 0 when
    // there are more than four; the scan then goes through the table.
    struct Variants {
        char16_t Units[4] = {};
        int Count = 0;
    };
    static Variants VariantsOf(char16_t upper, const char16_t* table);
    // Whether the text matches at `position` of `line`, splitting no surrogate pair.
    bool MatchesAt(const char16_t* position, std::u16string_view line) const;
    // Vectorised scans of `line` for a match starting at `position` .. `last`;
    // `last - position` is at least 7 (SSE2) or 15 (AVX2).
    bool ScanSse2(const char16_t* position, const char16_t* last, std::u16string_view line) const;
    bool ScanAvx2(const char16_t* position, const char16_t* last, std::u16string_view line) const;

    std::u16string Upper;   // the text upper-cased
    const char16_t* Table;  // UpperTable()
    // The scans look first for two units of the text, the two rarest in source text (by
    // ByteFrequency), at their distance in the text: First at FirstOffset, Second at
    // SecondOffset. A text of one unit has only First.
    Variants First;
    Variants Second;
    std::size_t FirstOffset = 0;
    std::size_t SecondOffset = 0;
    bool Vectorised = false;
    // The text begins with a low surrogate or ends with a high one, so a match could split a
    // pair of the line: each match found is checked for that.
    bool AtPairEdge = false;
    SimdLevel Level = SimdLevel::Portable;
};

// Replaces `pattern` by `replacement` in `line`, left to right, without overlap, never looking
// into inserted text, at places that split no surrogate pair. `replaceAll` false replaces the first
// occurrence only; `ignoreCase` matches on upper-cased copies and keeps the case of everything
// outside the matches. An empty pattern changes nothing.
std::u16string ReplaceInLine(std::u16string_view line, std::u16string_view pattern,
                             std::u16string_view replacement, bool replaceAll, bool ignoreCase);

// The same replacement into `out`, for a caller that treats many lines: returns true when at
// least one occurrence was replaced, and `out` then holds the new line (which may equal the old
// one when an occurrence was replaced by the same text); its buffer is reused. Returns false,
// leaving `out` as it was, when the pattern occurs nowhere: the line is unchanged, and nothing
// is copied or allocated.
bool ReplaceInLine(std::u16string_view line, std::u16string_view pattern,
                   std::u16string_view replacement, bool replaceAll, bool ignoreCase,
                   std::u16string& out);

// Counts the lines that contain a text ignoring case straight from the bytes of a file that
// has no byte-order mark and is read in the UTF-8 code page, without decoding them: for every
// such byte string the count is that of TStringList::LoadFromBytes with CodePage::Utf8()
// followed by IgnoreCaseMatcher::Contains on each line. Works only for a text whose upper-cased
// form is all ASCII (Usable()): a text with a surrogate, a lone one included, is left to the
// decoded path. `level` caps the vector instructions the scan uses (tests compare the
// levels). Immutable once made; usable from any thread.
class Utf8LineCounter {
public:
    explicit Utf8LineCounter(std::u16string_view text, SimdLevel level = BestSimdLevel());
    bool Usable() const { return IsUsable; }
    // The number of lines of `bytes` that contain the text. Requires Usable() and bytes that
    // begin with no byte-order mark.
    int CountLines(std::string_view bytes) const;
    // The units at or above U+0080 whose upper form is below it, as the upper-case table says.
    static std::u16string NonAsciiUnitsWithAsciiUpper();

private:
    // Byte values that can begin a match of one unit of the text.
    struct Heads {
        bool Starts[256] = {};
        // For the vector loops: at every head, the byte OR-ed with Fold is one of
        // Folded[0 .. Count - 1] (and now and then at another byte too, which the verification
        // turns down). Count is 0 when that takes more than two bytes.
        unsigned char Fold = 0;
        unsigned char Folded[2] = {};
        int Count = 0;
    };
    const unsigned char* MatchEnd(const unsigned char* position, const unsigned char* end) const;
    // True when both probes' heads stand at `position`: a place where a match may start.
    bool IsCandidate(const unsigned char* position) const;
    // The counting loop over `begin` .. `end` (no NUL inside, at least Length bytes), one per
    // level: candidates found a block at a time are verified in place; after a match the scan
    // goes on at the next line.
    int CountPortable(const unsigned char* position, const unsigned char* end) const;
    // The vector loops, for one or two folded bytes of each probe.
    template <int FirstCount, int SecondCount>
    int CountSse2(const unsigned char* begin, const unsigned char* end) const;
    template <int FirstCount, int SecondCount>
    int CountAvx2(const unsigned char* begin, const unsigned char* end) const;

    std::size_t Length = 0;  // units of the text, and the fewest bytes a match takes
    bool IsUsable = false;
    bool NeverMatches = false;
    // Single[t * 128 + b]: the ASCII byte b is a form of unit t of the text.
    std::vector<unsigned char> Single;
    // The UTF-8 forms of the non-ASCII units whose upper form is unit t of the text.
    std::vector<std::vector<std::string>> Multi;
    // The probes: the heads of the two rarest units in source text (by ByteFrequency) among
    // those at a fixed distance from the match's start (every unit up to the first one with a
    // multi-byte form), at that distance. A text of one unit has only First.
    Heads First;
    Heads Second;
    std::size_t FirstOffset = 0;
    std::size_t SecondOffset = 0;
    bool HasSecond = false;
    std::size_t Reach = 0;  // the larger offset
    bool Vectorised = false;  // both probes fold to at most two bytes
    SimdLevel Level = SimdLevel::Portable;
};
