#include "TextSearch.h"

#include <cstddef>

#include "UpperCase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool ContainsIgnoreCase(std::u16string_view line, std::u16string_view text) {
    if (line.empty() || text.empty() || text.size() > line.size()) return false;
    std::u16string upperLine(line);
    std::u16string upperText(text);
    UpperCaseInPlace(upperLine);
    UpperCaseInPlace(upperText);
    return upperLine.find(upperText) != std::u16string::npos;
}

IgnoreCaseMatcher::IgnoreCaseMatcher(std::u16string_view text) : Upper(text), Table(UpperTable()) {
    UpperCaseInPlace(Upper);
    if (Upper.empty()) return;
    // The units that upper-case to the text's first unit: for a letter its two cases, now and
    // then a third (dotless i for I, long s for S, micro sign for Greek Mu).
    int count = 0;
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        if (Table[unit] != Upper[0]) continue;
        if (count < 4) First[count] = static_cast<char16_t>(unit);
        ++count;
    }
    FirstCount = count <= 4 ? count : 0;
}

bool IgnoreCaseMatcher::MatchesAt(const char16_t* position) const {
    for (std::size_t k = 1; k < Upper.size(); ++k)
        if (Table[position[k]] != Upper[k]) return false;
    return true;
}

bool IgnoreCaseMatcher::Contains(std::u16string_view line) const {
    const std::size_t length = Upper.size();
    if (length == 0 || line.size() < length) return false;
    const char16_t* position = line.data();
    const char16_t* end = line.data() + line.size();
    const char16_t* last = end - length;  // the last place a match can start
#if defined(__SSE2__)
    if (FirstCount > 0) {
        // Eight units at a time: the places that hold one of the first unit's case variants.
        __m128i variants[4];
        for (int i = 0; i < 4; ++i)
            variants[i] = _mm_set1_epi16(static_cast<short>(First[i < FirstCount ? i : 0]));
        for (; end - position >= 8 && position <= last; position += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position));
            __m128i hits = _mm_cmpeq_epi16(units, variants[0]);
            hits = _mm_or_si128(hits, _mm_cmpeq_epi16(units, variants[1]));
            if (FirstCount > 2) {
                hits = _mm_or_si128(hits, _mm_cmpeq_epi16(units, variants[2]));
                hits = _mm_or_si128(hits, _mm_cmpeq_epi16(units, variants[3]));
            }
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            while (mask != 0) {
                const char16_t* candidate = position + (__builtin_ctz(mask) >> 1);
                if (candidate > last) return false;
                if (MatchesAt(candidate)) return true;
                mask &= mask - 1;  // both bytes of a unit are set: clear them
                mask &= mask - 1;
            }
        }
    }
#endif
    const char16_t first = Upper[0];
    for (; position <= last; ++position)
        if (Table[*position] == first && MatchesAt(position)) return true;
    return false;
}
