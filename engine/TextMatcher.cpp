// SPDX-License-Identifier: MIT
#include "TextMatcher.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "ByteFrequency.h"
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
    for (std::size_t at = upperLine.find(upperText); at != std::u16string::npos;
         at = upperLine.find(upperText, at + 1))
        if (!SplitsSurrogatePair(upperLine, at, upperText.size())) return true;
    return false;
}

namespace {

// The fold of a case-sensitive match: every unit stands for itself. Built on first use;
// thread-safe.
const char16_t* IdentityTable() {
    static const auto table = [] {
        std::array<char16_t, 0x10000> units{};
        for (unsigned unit = 0; unit < 0x10000; ++unit) units[unit] = static_cast<char16_t>(unit);
        return units;
    }();
    return table.data();
}

// The units that the upper-case table changes, as (upper form, unit), in order: with the units
// that it leaves as they are, the case variants of every upper form. Built on first use;
// thread-safe.
const std::vector<std::pair<char16_t, char16_t>>& ChangedByUpperCase() {
    static const auto changed = [] {
        const char16_t* table = UpperTable();
        std::vector<std::pair<char16_t, char16_t>> pairs;
        for (unsigned unit = 0; unit < 0x10000; ++unit)
            if (table[unit] != unit) pairs.emplace_back(table[unit], static_cast<char16_t>(unit));
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return changed;
}

// How common the units with folded form `folded` are in source text: the frequencies of the
// bytes that stand for such units on their own (ASCII and Latin-1), and a rare byte's for any
// other unit.
double UnitFrequency(char16_t folded, const char16_t* table) {
    double frequency = 0;
    for (unsigned unit = 0; unit < 0x100; ++unit)
        if (table[unit] == folded) frequency += ByteFrequency(static_cast<unsigned char>(unit));
    return folded >= 0x100 ? frequency + 1 : frequency;
}

}  // namespace

TextMatcher::Variants TextMatcher::VariantsOf(char16_t folded, bool ignoreCase) {
    std::vector<char16_t> units;
    if (!ignoreCase || UpperUnit(folded) == folded) units.push_back(folded);
    if (ignoreCase) {
        const auto& changed = ChangedByUpperCase();
        for (auto it = std::lower_bound(changed.begin(), changed.end(),
                                        std::pair<char16_t, char16_t>(folded, 0));
             it != changed.end() && it->first == folded; ++it)
            units.push_back(it->second);
        std::sort(units.begin(), units.end());
    }
    Variants variants;
    if (units.size() > 4) return variants;
    std::copy(units.begin(), units.end(), variants.Units);
    // Unused slots repeat the first unit, so a scan may compare against all four.
    std::fill(variants.Units + units.size(), variants.Units + 4, units[0]);
    variants.Count = static_cast<int>(units.size());
    return variants;
}

TextMatcher::TextMatcher(std::u16string_view text, bool ignoreCase, SimdLevel level)
    : Table(ignoreCase ? UpperTable() : IdentityTable()), Level(UsableSimdLevel(level)) {
    Folded.resize(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) Folded[k] = Table[text[k]];
    if (Folded.empty()) return;
    std::vector<double> weights(Folded.size());
    for (std::size_t k = 0; k < Folded.size(); ++k) weights[k] = UnitFrequency(Folded[k], Table);
    const auto [first, second] = TwoRarest(weights);
    FirstOffset = first;
    SecondOffset = second;
    First = VariantsOf(Folded[first], ignoreCase);
    Second = VariantsOf(Folded[second], ignoreCase);
    Vectorised = First.Count > 0 && Second.Count > 0;
    // Both folds keep surrogates as they are and turn nothing else into one, so a line's unit
    // that matches the text's first (last) unit is a low (high) surrogate only when that is.
    AtPairEdge = IsLowSurrogate(Folded.front()) || IsHighSurrogate(Folded.back());
}

bool TextMatcher::MatchesAt(const char16_t* position, std::u16string_view line) const {
    for (std::size_t k = 0; k < Folded.size(); ++k)
        if (Table[position[k]] != Folded[k]) return false;
    return !AtPairEdge ||
           !SplitsSurrogatePair(line, static_cast<std::size_t>(position - line.data()),
                                Folded.size());
}

// The scans look at the places where both probe units of the text stand, each at its offset,
// in one of their case variants, a block of places at a time, and verify each such place
// through the table, in order, so the first match verified is the first of the line. The last
// block is moved back to end at `last` (the places it looks at twice were turned down already,
// and cost nothing but time), so no place is left to a unit-by-unit loop.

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

template <class Result>
Result TextMatcher::ScanSse2(const char16_t* position, const char16_t* last,
                             std::u16string_view line) const {
    for (;;) {
        const __m128i first =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(position + FirstOffset));
        const __m128i second =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(position + SecondOffset));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            AnyOf(first, First.Units, First.Count), AnyOf(second, Second.Units, Second.Count))));
        while (mask != 0) {
            const char16_t* candidate = position + (__builtin_ctz(mask) >> 1);
            if (MatchesAt(candidate, line)) return static_cast<Result>(candidate);
            mask &= mask - 1;  // both bytes of a unit are set: clear both
            mask &= mask - 1;
        }
        if (position == last - 7) return Result{};
        position += 8;
        if (position > last - 7) position = last - 7;
    }
}

template <class Result>
__attribute__((target("avx2"))) Result TextMatcher::ScanAvx2(const char16_t* position,
                                                             const char16_t* last,
                                                             std::u16string_view line) const {
    for (;;) {
        const __m256i first =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + FirstOffset));
        const __m256i second =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + SecondOffset));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
            AnyOf(first, First.Units, First.Count), AnyOf(second, Second.Units, Second.Count))));
        while (mask != 0) {
            const char16_t* candidate = position + (__builtin_ctz(mask) >> 1);
            if (MatchesAt(candidate, line)) return static_cast<Result>(candidate);
            mask &= mask - 1;
            mask &= mask - 1;
        }
        if (position == last - 15) return Result{};
        position += 16;
        if (position > last - 15) position = last - 15;
    }
}

#endif

// Inlined into both callers, so that Contains, with `from` 0, keeps none of Find's arithmetic
// and hands over to a scan without a step of its own.
template <class Result>
__attribute__((always_inline)) inline Result TextMatcher::FirstMatch(std::u16string_view line,
                                                                     std::size_t from) const {
    const std::size_t length = Folded.size();
    if (length == 0 || line.size() < length || from > line.size() - length) return Result{};
    const char16_t* position = line.data() + from;
    const char16_t* last = line.data() + (line.size() - length);  // the last place to look at
#if defined(__x86_64__)
    if (Vectorised) {
        if (Level == SimdLevel::Avx2 && last - position >= 15)
            return ScanAvx2<Result>(position, last, line);
        if (Level != SimdLevel::Portable && last - position >= 7)
            return ScanSse2<Result>(position, last, line);
    }
#endif
    const char16_t first = Folded[0];
    for (; position <= last; ++position)
        if (Table[*position] == first && MatchesAt(position, line))
            return static_cast<Result>(position);
    return Result{};
}

std::size_t TextMatcher::Find(std::u16string_view line, std::size_t from) const {
    const char16_t* match = FirstMatch<const char16_t*>(line, from);
    return match == nullptr ? npos : static_cast<std::size_t>(match - line.data());
}

bool TextMatcher::Contains(std::u16string_view line) const { return FirstMatch<bool>(line, 0); }
