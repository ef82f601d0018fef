// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "SimdLevel.h"
#include "TextMatcher.h"

// Counts the lines that contain a text ignoring case straight from the bytes of a file that
// has no byte-order mark and is read in the UTF-8 code page, without decoding them: for every
// such byte string the count is that of TStringList::LoadFromBytes with CodePage::Utf8()
// followed by TextMatcher::Contains, ignoring case, on each line. Works only for a text whose
// upper-cased form is all ASCII (Usable()): a text with a surrogate, a lone one included, is
// left to the decoded path. `level` caps the vector instructions the scan uses (tests compare the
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
    std::size_t Reach = 0;    // the larger offset
    bool Vectorised = false;  // both probes fold to at most two bytes
    SimdLevel Level = SimdLevel::Portable;
};
