#pragma once
#include <string>
#include <string_view>

// True when `line` contains `text` ignoring case (both upper-cased unit by unit). An empty
// line or an empty text never matches.
bool ContainsIgnoreCase(std::u16string_view line, std::u16string_view text);

// The same test, prepared once for a text that is looked for in many lines: the text is
// upper-cased once, and a line is scanned through the upper-case table without a copy. For
// every line, Contains(line) == ContainsIgnoreCase(line, text). Immutable once made; usable from
// any thread.
class IgnoreCaseMatcher {
public:
    explicit IgnoreCaseMatcher(std::u16string_view text);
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
    bool MatchesAt(const char16_t* position) const;
    // Vectorised scans for a match starting at `position` .. `last`; `last - position` is at
    // least 7 (SSE2) or 15 (AVX2).
    bool ScanSse2(const char16_t* position, const char16_t* last) const;
    bool ScanAvx2(const char16_t* position, const char16_t* last) const;

    std::u16string Upper;   // the text upper-cased
    const char16_t* Table;  // UpperTable()
    Variants First;         // of the text's first unit
    Variants Last;          // of its last unit
    bool Vectorised = false;
    bool HasAvx2 = false;
};

// Replaces `pattern` by `replacement` in `line`, left to right, without overlap, never looking
// into inserted text. `replaceAll` false replaces the first occurrence only; `ignoreCase`
// matches on upper-cased copies and keeps the case of everything outside the matches. An empty
// pattern changes nothing.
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
