// SPDX-License-Identifier: MIT
#include "Utf8LineCounter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ByteFrequency.h"
#include "UpperCase.h"
#include "Utf8.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr double Unscannable = std::numeric_limits<double>::infinity();

}  // namespace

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

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

Utf8LineCounter::Utf8LineCounter(std::u16string_view text, SimdLevel level)
    : Level(UsableSimdLevel(level)) {
    std::u16string upper(text);
    UpperCaseInPlace(upper);
    for (char16_t unit : upper)
        if (unit >= 0x80) return;
    const std::u16string nonAscii = NonAsciiUnitsWithAsciiUpper();
    // A lone surrogate stands for no UTF-8 form of its own (escapes are single bytes).
    for (char16_t unit : nonAscii)
        if (IsSurrogate(unit)) return;
    IsUsable = true;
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

    auto headsOf = [&](std::size_t t) {
        Heads heads;
        for (unsigned byte = 0; byte < 0x80; ++byte)
            if (Single[t * 128 + byte]) heads.Starts[byte] = true;
        for (const std::string& form : Multi[t])
            heads.Starts[static_cast<unsigned char>(form[0])] = true;
        // The heads as they are, or OR-ed with 0x20 when that makes fewer (the two cases of a
        // letter become one byte).
        for (unsigned char fold : {0x00, 0x20}) {
            bool seen[256] = {};
            int count = 0;
            unsigned char folded[2] = {};
            for (unsigned byte = 0; byte < 256; ++byte) {
                if (!heads.Starts[byte]) continue;
                const unsigned char value = static_cast<unsigned char>(byte | fold);
                if (seen[value]) continue;
                seen[value] = true;
                if (count < 2) folded[count] = value;
                ++count;
            }
            if (count <= 2 && (heads.Count == 0 || count < heads.Count)) {
                heads.Fold = fold;
                heads.Count = count;
                heads.Folded[0] = folded[0];
                heads.Folded[1] = count == 2 ? folded[1] : folded[0];
            }
        }
        return heads;
    };
    // Units 0 .. fixed stand at a fixed distance from the match's start: every unit before
    // them has one-byte forms only. Of these the two whose heads are rarest in source text
    // are the probes; a unit with more than four heads is taken only when nothing else is left.
    std::size_t fixed = 0;
    while (fixed + 1 < Length && Multi[fixed].empty()) ++fixed;
    std::vector<Heads> heads;
    std::vector<double> weights;
    for (std::size_t t = 0; t <= fixed; ++t) {
        heads.push_back(headsOf(t));
        double weight = 0;
        for (unsigned byte = 0; byte < 256; ++byte)
            if (heads.back().Starts[byte])
                weight += ByteFrequency(static_cast<unsigned char>(byte));
        weights.push_back(heads.back().Count > 0 ? weight : Unscannable);
    }
    const auto [first, second] = TwoRarest(weights);
    First = heads[first];
    Second = heads[second];
    FirstOffset = first;
    SecondOffset = second;
    Reach = first > second ? first : second;
    Vectorised = First.Count > 0 && Second.Count > 0;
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

bool Utf8LineCounter::IsCandidate(const unsigned char* position) const {
    return First.Starts[position[FirstOffset]] && Second.Starts[position[SecondOffset]];
}

namespace {

// The place after the CR or LF that ends the line holding `from`, or nullptr when the text
// ends first.
const unsigned char* NextLine(const unsigned char* from, const unsigned char* end) {
    const void* lf = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
    const unsigned char* lineEnd = lf ? static_cast<const unsigned char*>(lf) : end;
    const void* cr = std::memchr(from, '\r', static_cast<std::size_t>(lineEnd - from));
    if (cr != nullptr) lineEnd = static_cast<const unsigned char*>(cr);
    return lineEnd == end ? nullptr : lineEnd + 1;
}

}  // namespace

int Utf8LineCounter::CountPortable(const unsigned char* position, const unsigned char* end) const {
    const unsigned char* last = end - Length;  // the last place a match can start
    int count = 0;
    while (position <= last) {
        if (IsCandidate(position)) {
            if (const unsigned char* matchEnd = MatchEnd(position, end)) {
                ++count;
                position = NextLine(matchEnd, end);
                if (position == nullptr) break;
                continue;
            }
        }
        ++position;
    }
    return count;
}

#if defined(__x86_64__)

namespace {

// A probe's bytes for the vector loops, in registers: Fold, then Folded[0] and Folded[1].
struct Needles128 {
    __m128i Fold, A, B;
};

Needles128 NeedlesOf128(unsigned char fold, const unsigned char* folded) {
    return {_mm_set1_epi8(static_cast<char>(fold)), _mm_set1_epi8(static_cast<char>(folded[0])),
            _mm_set1_epi8(static_cast<char>(folded[1]))};
}

template <int Count>
inline __m128i HeadsAt(const unsigned char* place, const Needles128& needles) {
    const __m128i bytes =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(place)), needles.Fold);
    __m128i hits = _mm_cmpeq_epi8(bytes, needles.A);
    if constexpr (Count == 2) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, needles.B));
    return hits;
}

struct Needles256 {
    __m256i Fold, A, B;
};

__attribute__((target("avx2"))) Needles256 NeedlesOf256(unsigned char fold,
                                                        const unsigned char* folded) {
    return {_mm256_set1_epi8(static_cast<char>(fold)),
            _mm256_set1_epi8(static_cast<char>(folded[0])),
            _mm256_set1_epi8(static_cast<char>(folded[1]))};
}

template <int Count>
__attribute__((target("avx2"))) inline __m256i HeadsAt(const unsigned char* place,
                                                       const Needles256& needles) {
    const __m256i bytes =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(place)), needles.Fold);
    __m256i hits = _mm256_cmpeq_epi8(bytes, needles.A);
    if constexpr (Count == 2) hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(bytes, needles.B));
    return hits;
}

// The places of the block at `block` where both probes' heads stand, a bit each.
template <int FirstCount, int SecondCount>
__attribute__((target("avx2"))) inline std::uint32_t CandidatesAvx2(const unsigned char* block,
                                                                    std::size_t firstOffset,
                                                                    const Needles256& first,
                                                                    std::size_t secondOffset,
                                                                    const Needles256& second) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(HeadsAt<FirstCount>(block + firstOffset, first),
                                              HeadsAt<SecondCount>(block + secondOffset, second))));
}

}  // namespace

// The vector loops look at a block of places at a time: a bit for each place where both
// probes' heads stand. Blocks without a candidate go by in a tight loop; a block's candidates
// are verified in place, in order, and the first match counts its line, after which the scan
// goes on at the next line. The last block is moved back to end where the loads end, with the
// places already looked at masked off, so no place is left to a byte-by-byte loop; a text
// shorter than one block goes through CountPortable.

template <int FirstCount, int SecondCount>
int Utf8LineCounter::CountSse2(const unsigned char* begin, const unsigned char* end) const {
    constexpr std::ptrdiff_t Width = 16;
    if (end - begin < static_cast<std::ptrdiff_t>(Reach) + Width) return CountPortable(begin, end);
    const Needles128 first = NeedlesOf128(First.Fold, First.Folded);
    const Needles128 second = NeedlesOf128(Second.Fold, Second.Folded);
    const std::size_t firstOffset = FirstOffset, secondOffset = SecondOffset;
    auto candidates = [&](const unsigned char* block) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(HeadsAt<FirstCount>(block + firstOffset, first),
                                            HeadsAt<SecondCount>(block + secondOffset, second))));
    };
    const unsigned char* last = end - Length;
    const unsigned char* lastBlock = end - Reach - Width;  // the last block the loads allow
    int count = 0;
    const unsigned char* position = begin;
    while (position <= last) {
        unsigned mask = 0;
        while (position <= lastBlock && (mask = candidates(position)) == 0) position += Width;
        const unsigned char* block = position;
        if (mask == 0) {
            if (position > last) break;
            block = lastBlock;
            mask = candidates(block) & (~0u << (position - block));
        }
        if (last - block < Width - 1) mask &= (2u << (last - block)) - 1;
        const unsigned char* next = block + Width;
        while (mask != 0) {
            if (const unsigned char* matchEnd = MatchEnd(block + __builtin_ctz(mask), end)) {
                ++count;
                next = NextLine(matchEnd, end);
                break;
            }
            mask &= mask - 1;
        }
        if (next == nullptr) break;
        position = next;
    }
    return count;
}

template <int FirstCount, int SecondCount>
__attribute__((target("avx2"))) int Utf8LineCounter::CountAvx2(const unsigned char* begin,
                                                               const unsigned char* end) const {
    constexpr std::ptrdiff_t Width = 32;
    if (end - begin < static_cast<std::ptrdiff_t>(Reach) + Width)
        return CountSse2<FirstCount, SecondCount>(begin, end);
    const Needles256 first = NeedlesOf256(First.Fold, First.Folded);
    const Needles256 second = NeedlesOf256(Second.Fold, Second.Folded);
    const std::size_t firstOffset = FirstOffset, secondOffset = SecondOffset;
    const unsigned char* last = end - Length;
    const unsigned char* lastBlock = end - Reach - Width;
    int count = 0;
    const unsigned char* position = begin;
    while (position <= last) {
        std::uint32_t mask = 0;
        while (position <= lastBlock &&
               (mask = CandidatesAvx2<FirstCount, SecondCount>(position, firstOffset, first,
                                                               secondOffset, second)) == 0)
            position += Width;
        const unsigned char* block = position;
        if (mask == 0) {
            if (position > last) break;
            block = lastBlock;
            mask = CandidatesAvx2<FirstCount, SecondCount>(block, firstOffset, first, secondOffset,
                                                           second) &
                   (~std::uint32_t{0} << (position - block));
        }
        if (last - block < Width - 1) mask &= (std::uint32_t{2} << (last - block)) - 1;
        const unsigned char* next = block + Width;
        while (mask != 0) {
            if (const unsigned char* matchEnd = MatchEnd(block + __builtin_ctz(mask), end)) {
                ++count;
                next = NextLine(matchEnd, end);
                break;
            }
            mask &= mask - 1;
        }
        if (next == nullptr) break;
        position = next;
    }
    return count;
}

#endif

int Utf8LineCounter::CountLines(std::string_view bytes) const {
    if (!IsUsable || NeverMatches) return 0;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const void* nul = std::memchr(begin, 0, bytes.size());
    const unsigned char* end = nul ? static_cast<const unsigned char*>(nul) : begin + bytes.size();
    if (static_cast<std::size_t>(end - begin) < Length) return 0;
#if defined(__x86_64__)
    if (Vectorised && Level != SimdLevel::Portable) {
        const bool avx2 = Level == SimdLevel::Avx2;
        switch (First.Count * 2 + Second.Count) {
            case 3:
                return avx2 ? CountAvx2<1, 1>(begin, end) : CountSse2<1, 1>(begin, end);
            case 4:
                return avx2 ? CountAvx2<1, 2>(begin, end) : CountSse2<1, 2>(begin, end);
            case 5:
                return avx2 ? CountAvx2<2, 1>(begin, end) : CountSse2<2, 1>(begin, end);
            default:
                return avx2 ? CountAvx2<2, 2>(begin, end) : CountSse2<2, 2>(begin, end);
        }
    }
#endif
    return CountPortable(begin, end);
}
