// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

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
// that splits no surrogate pair. An empty line or an empty text never matches. The plain rule,
// with copies; TextMatcher gives the same without them.
bool ContainsIgnoreCase(std::u16string_view line, std::u16string_view text);

// Finds a text in lines, for the search and for the replacement. Ignoring case, a line's unit
// matches a unit of the text when both upper-case (one unit for one, through UpperTable()) to
// the same unit; matching case, when they are equal: the same scan through an identity fold.
// A match never splits a surrogate pair of the line (SplitsSurrogatePair), which can only
// happen for a text that begins with a low surrogate or ends with a high one. The text is
// folded once; a line is scanned through the fold table without a copy. `level` caps the vector
// instructions the scan uses (tests compare the levels). Immutable once made; usable from any
// thread.
class TextMatcher {
public:
    static constexpr std::size_t npos = std::u16string_view::npos;

    TextMatcher(std::u16string_view text, bool ignoreCase, SimdLevel level = BestSimdLevel());

    // The first place at or after `from` where the text occurs in `line`, or npos. An empty
    // text occurs nowhere; a place at or after `from` that splits a pair of the line, whatever
    // stands before `from`, is no match.
    std::size_t Find(std::u16string_view line, std::size_t from = 0) const;
    // Find(line) != npos, for the search's many lines without the place's arithmetic. Ignoring
    // case, the same as ContainsIgnoreCase(line, text).
    bool Contains(std::u16string_view line) const;
    // The units of the text, and of every match.
    std::size_t Length() const { return Folded.size(); }

private:
    // The units whose folded form is one given unit (its "case variants"): ignoring case, for a
    // letter its two cases, now and then a third or a fourth (dotless i for I, long s for S);
    // matching case, the unit itself. Count is 0 when there are more than four; the scan then
    // goes through the table.
    struct Variants {
        char16_t Units[4] = {};
        int Count = 0;
    };
    static Variants VariantsOf(char16_t folded, bool ignoreCase);
    // Whether the text matches at `position` of `line`, splitting no surrogate pair.
    bool MatchesAt(const char16_t* position, std::u16string_view line) const;
    // The first match in `line` at or after `from`, as `Result`: const char16_t* (the match, or
    // nullptr) for Find, bool for Contains, which then has no pointer to test.
    template <class Result>
    Result FirstMatch(std::u16string_view line, std::size_t from) const;
    // Vectorised scans of `line` for the first match starting at `position` .. `last`, as
    // FirstMatch gives it; `last - position` is at least 7 (SSE2) or 15 (AVX2).
    template <class Result>
    Result ScanSse2(const char16_t* position, const char16_t* last, std::u16string_view line) const;
    template <class Result>
    Result ScanAvx2(const char16_t* position, const char16_t* last, std::u16string_view line) const;

    const char16_t* Table;  // the fold: UpperTable(), or the identity when matching case
    std::u16string Folded;  // the text through Table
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
