#include "TextSearch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // Surrogates upper-case to themselves and nothing else upper-cases to one, so a line's unit
    // that matches the text's first (last) unit is a low (high) surrogate only when that is.
    AtPairEdge = IsLowSurrogate(Upper.front()) || IsHighSurrogate(Upper.back());
#if defined(__x86_64__)
    HasAvx2 = __builtin_cpu_supports("avx2");
#endif
}

bool IgnoreCaseMatcher::MatchesAt(const char16_t* position, std::u16string_view line) const {
    for (std::size_t k = 1; k < Upper.size(); ++k)
        if (Table[position[k]] != Upper[k]) return false;
    return !AtPairEdge || !SplitsSurrogatePair(
                              line, static_cast<std::size_t>(position - line.data()), Upper.size());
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

bool IgnoreCaseMatcher::ScanSse2(const char16_t* position, const char16_t* last,
                                 std::u16string_view line) const {
    const std::size_t lastOffset = Upper.size() - 1;
    for (;;) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position));
        const __m128i tail =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(position + lastOffset));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            AnyOf(head, First.Units, First.Count), AnyOf(tail, Last.Units, Last.Count))));
        while (mask != 0) {
            if (MatchesAt(position + (__builtin_ctz(mask) >> 1), line)) return true;
            mask &= mask - 1;  // both bytes of a unit are set: clear both
            mask &= mask - 1;
        }
        if (position == last - 7) return false;
        position += 8;
        if (position > last - 7) position = last - 7;
    }
}

__attribute__((target("avx2"))) bool IgnoreCaseMatcher::ScanAvx2(const char16_t* position,
                                                                 const char16_t* last,
                                                                 std::u16string_view line) const {
    const std::size_t lastOffset = Upper.size() - 1;
    for (;;) {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position));
        const __m256i tail =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + lastOffset));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
            AnyOf(head, First.Units, First.Count), AnyOf(tail, Last.Units, Last.Count))));
        while (mask != 0) {
            if (MatchesAt(position + (__builtin_ctz(mask) >> 1), line)) return true;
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
        if (HasAvx2 && last - position >= 15) return ScanAvx2(position, last, line);
        if (last - position >= 7) return ScanSse2(position, last, line);
    }
#endif
    const char16_t first = Upper[0];
    for (; position <= last; ++position)
        if (Table[*position] == first && MatchesAt(position, line)) return true;
    return false;
}

// Why counting on the bytes gives the decoded count. The UTF-8 code page decodes a byte below
// 0x80 to the unit of the same value, a well-formed sequence to its character, and any other
// byte alone to U+DC00 + byte; a byte from 0xC2 up never continues a sequence, so each such byte
// and each ASCII byte starts a character of its own. Hence:
// - byte 0 decodes only to U+0000, where the text ends: the bytes are cut at their first 0;
// - CR and LF bytes decode to exactly the CR and LF units, where lines end;
// - a unit of the upper-cased text is ASCII, so a unit of the line matches it only when that
//   unit's upper form is ASCII: an ASCII byte, or a non-ASCII BMP character that the table
//   upper-cases to ASCII (lone surrogates, escapes included, keep their own value). Such a
//   character stands in the bytes as its UTF-8 form, which begins with a byte >= 0xC2.
// So a line contains the text exactly when its bytes hold, unit after unit of the text, one of
// the unit's forms: an ASCII byte with that upper form, or the UTF-8 form of such a character.
// No form holds a CR, LF or 0 byte, so a match never spans a line break, and after a match the
// scan goes on at the next line: a line counts once.

std::u16string Utf8LineCounter::NonAsciiUnitsWithAsciiUpper() {
    const char16_t* table = UpperTable();
    std::u16string units;
    for (unsigned unit = 0x80; unit < 0x10000; ++unit)
        if (table[unit] < 0x80) units.push_back(static_cast<char16_t>(unit));
    return units;
}

namespace {

std::string Utf8Form(char16_t unit) {
    std::string form;
    if (unit < 0x800) {
        form.push_back(static_cast<char>(0xC0 | (unit >> 6)));
    } else {
        form.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        form.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    }
    form.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    return form;
}

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

Utf8LineCounter::Utf8LineCounter(std::u16string_view text) {
    std::u16string upper(text);
    UpperCaseInPlace(upper);
    for (char16_t unit : upper)
        if (unit >= 0x80) return;
    const std::u16string nonAscii = NonAsciiUnitsWithAsciiUpper();
    // A lone surrogate stands for no UTF-8 form of its own (escapes are single bytes).
    for (char16_t unit : nonAscii)
        if (IsSurrogate(unit)) return;
    IsUsable = true;
#if defined(__x86_64__)
    HasAvx2 = __builtin_cpu_supports("avx2");
#endif
    const char16_t* table = UpperTable();
    Length = upper.size();
    Single.assign(Length * 128, 0);
    Multi.assign(Length, {});
    NeverMatches = Length == 0;
    for (std::size_t t = 0; t < Length; ++t) {
        bool any = false;
        for (unsigned byte = 0; byte < 0x80; ++byte) {
            // CR, LF and 0 end a line or the text: never part of a line.
            if (byte == '\r' || byte == '\n' || byte == 0) continue;
            if (table[byte] == upper[t]) Single[t * 128 + byte] = 1, any = true;
        }
        for (char16_t unit : nonAscii)
            if (table[unit] == upper[t]) Multi[t].push_back(Utf8Form(unit)), any = true;
        if (!any) NeverMatches = true;
    }
    if (NeverMatches) return;

    // The second head is the first unit, after unit 0, that follows only one-byte forms, so
    // it stands at a fixed distance from the match's start.
    SecondOffset = 0;
    while (SecondOffset + 1 < Length && Multi[SecondOffset].empty()) ++SecondOffset;
    auto headsOf = [&](std::size_t t) {
        Heads heads;
        for (unsigned byte = 0; byte < 0x80; ++byte)
            if (Single[t * 128 + byte]) heads.Starts[byte] = true;
        for (const std::string& form : Multi[t])
            heads.Starts[static_cast<unsigned char>(form[0])] = true;
        int count = 0;
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (!heads.Starts[byte]) continue;
            if (count < 4) heads.Bytes[count] = static_cast<unsigned char>(byte);
            ++count;
        }
        // Unused slots repeat the first byte, so a scan may compare against all four.
        for (int k = count; k < 4; ++k) heads.Bytes[k] = heads.Bytes[0];
        heads.Count = count > 4 ? 0 : count;
        return heads;
    };
    First = headsOf(0);
    if (SecondOffset > 0) Second = headsOf(SecondOffset);
}

// The end of a match of the whole text that starts at `position`, or nullptr. Forms of one
// unit never begin with the same bytes as another's (UTF-8 is prefix-free), so at most one
// form fits at each step.
const unsigned char* Utf8LineCounter::MatchEnd(const unsigned char* position,
                                               const unsigned char* end) const {
    for (std::size_t t = 0; t < Length; ++t) {
        if (position == end) return nullptr;
        const unsigned char byte = *position;
        if (byte < 0x80) {
            if (!Single[t * 128 + byte]) return nullptr;
            ++position;
            continue;
        }
        bool found = false;
        for (const std::string& form : Multi[t]) {
            if (static_cast<std::size_t>(end - position) >= form.size() &&
                std::memcmp(position, form.data(), form.size()) == 0) {
                position += form.size();
                found = true;
                break;
            }
        }
        if (!found) return nullptr;
    }
    return position;
}

#if defined(__x86_64__)

namespace {

inline __m128i AnyByteOf(__m128i bytes, const unsigned char* heads, int count) {
    __m128i hits = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(heads[0])));
    if (count > 1)
        hits =
            _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(heads[1]))));
    if (count > 2) {
        hits =
            _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(heads[2]))));
        hits =
            _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(heads[3]))));
    }
    return hits;
}

__attribute__((target("avx2"))) inline __m256i AnyByteOf(__m256i bytes, const unsigned char* heads,
                                                         int count) {
    __m256i hits = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(heads[0])));
    if (count > 1)
        hits = _mm256_or_si256(
            hits, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(heads[1]))));
    if (count > 2) {
        hits = _mm256_or_si256(
            hits, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(heads[2]))));
        hits = _mm256_or_si256(
            hits, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(heads[3]))));
    }
    return hits;
}

}  // namespace

// Blocks of 16 places while both loads stay inside the text; the places past `last` in the
// final block are masked off. Returns the place from which the caller goes on one at a time
// when no candidate was found in whole blocks.
const unsigned char* Utf8LineCounter::NextCandidateSse2(const unsigned char* position,
                                                        const unsigned char* last,
                                                        const unsigned char* end) const {
    while (end - position >= static_cast<std::ptrdiff_t>(SecondOffset) + 16 && position <= last) {
        __m128i hits = AnyByteOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(position)),
                                 First.Bytes, First.Count);
        if (SecondOffset > 0)
            hits = _mm_and_si128(hits, AnyByteOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                     position + SecondOffset)),
                                                 Second.Bytes, Second.Count));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (last - position < 15) mask &= (2u << (last - position)) - 1;
        if (mask != 0) return position + __builtin_ctz(mask);
        position += 16;
    }
    return position;
}

__attribute__((target("avx2"))) const unsigned char* Utf8LineCounter::NextCandidateAvx2(
    const unsigned char* position, const unsigned char* last, const unsigned char* end) const {
    while (end - position >= static_cast<std::ptrdiff_t>(SecondOffset) + 32 && position <= last) {
        __m256i hits = AnyByteOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(position)),
                                 First.Bytes, First.Count);
        if (SecondOffset > 0)
            hits = _mm256_and_si256(
                hits, AnyByteOf(_mm256_loadu_si256(
                                    reinterpret_cast<const __m256i*>(position + SecondOffset)),
                                Second.Bytes, Second.Count));
        std::uint32_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
        if (last - position < 31) mask &= (2u << (last - position)) - 1;
        if (mask != 0) return position + __builtin_ctz(mask);
        position += 32;
    }
    return position;
}

#endif

const unsigned char* Utf8LineCounter::NextCandidate(const unsigned char* position,
                                                    const unsigned char* last,
                                                    const unsigned char* end) const {
#if defined(__x86_64__)
    if (First.Count > 0 && (SecondOffset == 0 || Second.Count > 0)) {
        const unsigned char* from = HasAvx2 ? NextCandidateAvx2(position, last, end)
                                            : NextCandidateSse2(position, last, end);
        if (from > last) return nullptr;
        // A candidate found in a block, or the place where whole blocks ran out.
        if (First.Starts[*from] && (SecondOffset == 0 || Second.Starts[from[SecondOffset]]))
            return from;
        position = from;
    }
#endif
    for (; position <= last; ++position)
        if (First.Starts[*position] && (SecondOffset == 0 || Second.Starts[position[SecondOffset]]))
            return position;
    return nullptr;
}

int Utf8LineCounter::CountLines(std::string_view bytes) const {
    if (!IsUsable || NeverMatches) return 0;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const void* nul = std::memchr(begin, 0, bytes.size());
    const unsigned char* end = nul ? static_cast<const unsigned char*>(nul) : begin + bytes.size();
    if (static_cast<std::size_t>(end - begin) < Length) return 0;
    const unsigned char* last = end - Length;  // the last place a match can start
    int count = 0;
    const unsigned char* position = begin;
    while (position <= last) {
        const unsigned char* candidate = NextCandidate(position, last, end);
        if (candidate == nullptr) break;
        const unsigned char* matchEnd = MatchEnd(candidate, end);
        if (matchEnd == nullptr) {
            position = candidate + 1;
            continue;
        }
        ++count;
        // On to the line after this one: past the next CR or LF.
        const std::size_t rest = static_cast<std::size_t>(end - matchEnd);
        const void* lf = std::memchr(matchEnd, '\n', rest);
        const unsigned char* lineEnd = lf ? static_cast<const unsigned char*>(lf) : end;
        const void* cr = std::memchr(matchEnd, '\r', static_cast<std::size_t>(lineEnd - matchEnd));
        if (cr != nullptr) lineEnd = static_cast<const unsigned char*>(cr);
        if (lineEnd == end) break;
        position = lineEnd + 1;
    }
    return count;
}
