#include "TextSearch.h"

#include <cstddef>

#include "UpperCase.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

bool ContainsIgnoreCase(std::u16string_view line, std::u16string_view text) {
    if (line.empty() || text.empty() || text.size() > line.size()) return false;
    std::u16string upperLine(line);
    std::u16string upperText(text);
    UpperCaseInPlace(upperLine);
    UpperCaseInPlace(upperText);
    return upperLine.find(upperText) != std::u16string::npos;
}

IgnoreCaseMatcher::Variants IgnoreCaseMatcher::VariantsOf(char16_t upper, const char16_t* table) {
    Variants variants;
    int count = 0;
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        if (table[unit] != upper) continue;
        if (count < 4) variants.Units[count] = static_cast<char16_t>(unit);
        ++count;
    }
    if (count > 4) return Variants{};
    // Unused slots repeat the first unit, so a scan may compare against all four.
    for (int i = count; i < 4; ++i) variants.Units[i] = variants.Units[0];
    variants.Count = count;
    return variants;
}

IgnoreCaseMatcher::IgnoreCaseMatcher(std::u16string_view text) : Upper(text), Table(UpperTable()) {
    UpperCaseInPlace(Upper);
    if (Upper.empty()) return;
    First = VariantsOf(Upper.front(), Table);
    Last = VariantsOf(Upper.back(), Table);
    Vectorised = First.Count > 0 && Last.Count > 0;
#if defined(__x86_64__)
    HasAvx2 = __builtin_cpu_supports("avx2");
#endif
}

bool IgnoreCaseMatcher::MatchesAt(const char16_t* position) const {
    for (std::size_t k = 1; k < Upper.size(); ++k)
        if (Table[position[k]] != Upper[k]) return false;
    return true;
}

// The scans look at the places where both the text's first unit and, length - 1 units further,
// its last unit stand in one of their case variants, a block of places at a time, and verify
// each such place through the table. The last block is moved back to end at `last` (places
// looked at twice cost nothing but time), so no place is left to a unit-by-unit loop.

#if defined(__x86_64__)

namespace {

inline __m128i AnyOf(__m128i units, const char16_t* variants, int count) {
    __m128i hits = _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(variants[0])));
    if (count > 1)
        hits = _mm_or_si128(
            hits, _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(variants[1]))));
    if (count > 2) {
        hits = _mm_or_si128(
            hits, _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(variants[2]))));
        hits = _mm_or_si128(
            hits, _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(variants[3]))));
    }
    return hits;
}

__attribute__((target("avx2"))) inline __m256i AnyOf(__m256i units, const char16_t* variants,
                                                     int count) {
    __m256i hits = _mm256_cmpeq_epi16(units, _mm256_set1_epi16(static_cast<short>(variants[0])));
    if (count > 1)
        hits = _mm256_or_si256(
            hits, _mm256_cmpeq_epi16(units, _mm256_set1_epi16(static_cast<short>(variants[1]))));
    if (count > 2) {
        hits = _mm256_or_si256(
            hits, _mm256_cmpeq_epi16(units, _mm256_set1_epi16(static_cast<short>(variants[2]))));
        hits = _mm256_or_si256(
            hits, _mm256_cmpeq_epi16(units, _mm256_set1_epi16(static_cast<short>(variants[3]))));
    }
    return hits;
}

}  // namespace

bool IgnoreCaseMatcher::ScanSse2(const char16_t* position, const char16_t* last) const {
    const std::size_t lastOffset = Upper.size() - 1;
    for (;;) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position));
        const __m128i tail =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(position + lastOffset));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            AnyOf(head, First.Units, First.Count), AnyOf(tail, Last.Units, Last.Count))));
        while (mask != 0) {
            if (MatchesAt(position + (__builtin_ctz(mask) >> 1))) return true;
            mask &= mask - 1;  // both bytes of a unit are set: clear both
            mask &= mask - 1;
        }
        if (position == last - 7) return false;
        position += 8;
        if (position > last - 7) position = last - 7;
    }
}

__attribute__((target("avx2"))) bool IgnoreCaseMatcher::ScanAvx2(const char16_t* position,
                                                                 const char16_t* last) const {
    const std::size_t lastOffset = Upper.size() - 1;
    for (;;) {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position));
        const __m256i tail =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + lastOffset));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
            AnyOf(head, First.Units, First.Count), AnyOf(tail, Last.Units, Last.Count))));
        while (mask != 0) {
            if (MatchesAt(position + (__builtin_ctz(mask) >> 1))) return true;
            mask &= mask - 1;
            mask &= mask - 1;
        }
        if (position == last - 15) return false;
        position += 16;
        if (position > last - 15) position = last - 15;
    }
}

#endif

bool IgnoreCaseMatcher::Contains(std::u16string_view line) const {
    const std::size_t length = Upper.size();
    if (length == 0 || line.size() < length) return false;
    const char16_t* position = line.data();
    const char16_t* last = line.data() + (line.size() - length);  // the last place to look at
#if defined(__x86_64__)
    if (Vectorised) {
        if (HasAvx2 && last - position >= 15) return ScanAvx2(position, last);
        if (last - position >= 7) return ScanSse2(position, last);
    }
#endif
    const char16_t first = Upper[0];
    for (; position <= last; ++position)
        if (Table[*position] == first && MatchesAt(position)) return true;
    return false;
}
