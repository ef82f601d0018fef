#include <cstddef>
#include <string>
#include <string_view>

#include "TextSearch.h"
#include "UpperCase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Finds the pattern in a line, from left to right. Ignoring case, the line is scanned through
// the upper-case table in place of an upper-cased copy: positions are the same, since upper-
// casing is one unit for one unit, and nothing is copied or allocated.
class PatternScanner {
public:
    PatternScanner(std::u16string_view line, std::u16string_view pattern, bool ignoreCase)
        : Line(line), Pattern(pattern), Upper(ignoreCase ? UpperTable() : nullptr) {
        First = ScanUnit(pattern[0]);
        FirstTwin = AsciiTwin(First);
        Second = pattern.size() >= 2 ? ScanUnit(pattern[1]) : 0;
        SecondTwin = AsciiTwin(Second);
        // Surrogates scan as themselves and nothing else scans as one, so a match can split a
        // pair of the line only when the pattern begins with a low or ends with a high one.
        AtPairEdge = IsLowSurrogate(pattern.front()) || IsHighSurrogate(pattern.back());
    }

    // The first position at or after `from` where the pattern occurs, or npos. The pattern is
    // never empty here.
    std::size_t Find(std::size_t from) const {
        const std::size_t length = Pattern.size();
        if (Line.size() < length || from > Line.size() - length) return std::u16string_view::npos;
        const std::size_t last = Line.size() - length;  // last position a match can start at
        std::size_t k = from;
#if defined(__SSE2__)
        // Eight positions at a time, keeping those where the pattern's first unit stands and,
        // for a longer pattern, its second unit follows. Ignoring case, an ASCII unit scans as
        // a given unit only when it is that unit or its lower-case twin (the table changes
        // nothing in ASCII but a-z); any unit at or above U+0080 may map onto it, so positions
        // with such units are kept and checked through the table.
        const bool pair = length >= 2;
        const std::size_t reach = pair ? 9 : 8;  // units each step reads from k on
        const __m128i first = _mm_set1_epi16(static_cast<short>(First));
        const __m128i firstTwin = _mm_set1_epi16(static_cast<short>(FirstTwin));
        const __m128i second = _mm_set1_epi16(static_cast<short>(Second));
        const __m128i secondTwin = _mm_set1_epi16(static_cast<short>(SecondTwin));
        const __m128i nonAsciiBits = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        const bool ignoreCase = Upper != nullptr;
        // All ones in each lane whose unit may scan as `unit` or `twin`.
        auto mayScanAs = [&](__m128i units, __m128i unit, __m128i twin) {
            __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, unit), _mm_cmpeq_epi16(units, twin));
            if (!ignoreCase) return hits;
            __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, nonAsciiBits), zero);
            return _mm_or_si128(hits, _mm_andnot_si128(ascii, _mm_cmpeq_epi16(zero, zero)));
        };
        const char16_t* data = Line.data();
        while (k + reach <= Line.size()) {
            __m128i hits = mayScanAs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k)),
                                     first, firstTwin);
            if (pair) {
                __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k + 1));
                hits = _mm_and_si128(hits, mayScanAs(next, second, secondTwin));
            }
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            while (mask != 0) {
                std::size_t at = k + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
                if (at > last) return std::u16string_view::npos;  // too near the end
                if (ScanUnit(data[at]) == First && MatchesAt(at)) return at;
                mask &= ~(3u << ((at - k) * 2));
            }
            k += 8;
        }
#endif
        for (; k <= last; ++k) {
            if (ScanUnit(Line[k]) == First && MatchesAt(k)) return k;
        }
        return std::u16string_view::npos;
    }

private:
    char16_t ScanUnit(char16_t unit) const { return Upper != nullptr ? Upper[unit] : unit; }

    // Ignoring case, the lower-case letter that scans as the upper-case letter `unit`;
    // otherwise `unit` itself.
    char16_t AsciiTwin(char16_t unit) const {
        if (Upper != nullptr && unit >= u'A' && unit <= u'Z')
            return static_cast<char16_t>(unit + (u'a' - u'A'));
        return unit;
    }

    // Whether the pattern occurs at `at`, its first unit known to match: the other units match
    // and the occurrence splits no surrogate pair.
    bool MatchesAt(std::size_t at) const {
        for (std::size_t m = 1; m < Pattern.size(); ++m) {
            if (ScanUnit(Line[at + m]) != ScanUnit(Pattern[m])) return false;
        }
        return !AtPairEdge || !SplitsSurrogatePair(Line, at, Pattern.size());
    }

    std::u16string_view Line;
    std::u16string_view Pattern;
    const char16_t* Upper;    // the upper-case table when ignoring case, else nullptr
    char16_t First = 0;       // the pattern's first unit as scanned
    char16_t FirstTwin = 0;   // the other ASCII unit that scans as First, or First
    char16_t Second = 0;      // the second unit as scanned (0 for a one-unit pattern)
    char16_t SecondTwin = 0;  // likewise
    bool AtPairEdge = false;  // an occurrence must be checked for a split surrogate pair
};

}  // namespace

bool ReplaceInLine(std::u16string_view line, std::u16string_view pattern,
                   std::u16string_view replacement, bool replaceAll, bool ignoreCase,
                   std::u16string& out) {
    // An empty pattern, and one longer than the line, occur nowhere.
    if (pattern.empty() || pattern.size() > line.size()) return false;
    PatternScanner scanner(line, pattern, ignoreCase);
    std::size_t hit = scanner.Find(0);
    if (hit == std::u16string_view::npos) return false;

    out.clear();
    std::size_t rest = 0;  // start of the part of the line not yet copied
    for (;;) {
        out.append(line.substr(rest, hit - rest));
        out.append(replacement);
        // Go on right after the matched text: the inserted replacement is never searched.
        rest = hit + pattern.size();
        if (!replaceAll) break;
        hit = scanner.Find(rest);
        if (hit == std::u16string_view::npos) break;
    }
    out.append(line.substr(rest));
    return true;
}

std::u16string ReplaceInLine(std::u16string_view line, std::u16string_view pattern,
                             std::u16string_view replacement, bool replaceAll, bool ignoreCase) {
    std::u16string out;
    if (!ReplaceInLine(line, pattern, replacement, replaceAll, ignoreCase, out))
        return std::u16string(line);
    return out;
}
