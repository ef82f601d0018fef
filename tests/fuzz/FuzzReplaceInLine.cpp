// SPDX-License-Identifier: MIT
// The replacement in its four modes (every occurrence or the first, case matched or ignored),
// with its scan at each vector level, against a plain reference that tries every position and
// skips a match that begins or ends between the two halves of a surrogate pair.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "ReplaceInLine.h"
#include "ReplaceInLineSeam.h"
#include "SimdLevel.h"
#include "TextMatcher.h"
#include "UpperCase.h"

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// True when position `at` of `line` lies between the two halves of a surrogate pair.
bool SplitsPair(const std::u16string& line, std::size_t at) {
    return at > 0 && at < line.size() && IsHigh(line[at - 1]) && IsLow(line[at]);
}

std::u16string Reference(const std::u16string& line, const std::u16string& pattern,
                         const std::u16string& replacement, bool all, bool ignoreCase) {
    if (pattern.empty() || pattern.size() > line.size()) return line;
    const char16_t* upper = UpperTable();
    auto same = [&](char16_t a, char16_t b) { return ignoreCase ? upper[a] == upper[b] : a == b; };
    std::u16string out;
    std::size_t i = 0;
    bool replaced = false;
    while (i < line.size()) {
        bool match = (all || !replaced) && i + pattern.size() <= line.size();
        for (std::size_t m = 0; match && m < pattern.size(); ++m)
            match = same(line[i + m], pattern[m]);
        if (match && (SplitsPair(line, i) || SplitsPair(line, i + pattern.size()))) match = false;
        if (match) {
            out += replacement;
            i += pattern.size();
            replaced = true;
        } else {
            out.push_back(line[i]);
            ++i;
        }
    }
    return out;
}

// Maps each unit onto a small alphabet now and then, so that matches are frequent.
void Narrow(std::u16string& text, std::uint8_t how) {
    if ((how & 3) == 0) return;
    static const char16_t alphabet[] = {u'a',   u'A',   u'b',      u'\u00e9', u'\u00c9', 0xD83D,
                                        0xDE00, 0xDCA0, u'\u0131', u'I',      u'\u017f', u's'};
    for (char16_t& c : text) c = alphabet[c % (sizeof alphabet / sizeof alphabet[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    const bool all = (flags & 1) != 0;
    const bool ignoreCase = (flags & 2) != 0;
    // Every vector level in turn, as far as this processor runs it.
    const SimdLevel level = static_cast<SimdLevel>((flags >> 4) % 3);
    std::u16string pattern = input.Units(6);
    std::u16string replacement = input.Units(6);
    std::u16string line = input.Units(200);
    Narrow(pattern, flags >> 2);
    Narrow(line, flags >> 2);

    const std::u16string got = ReplacedLine(line, pattern, replacement, all, ignoreCase);
    std::u16string buffer = u"kept";
    const bool changed =
        ReplaceInLine(line, TextMatcher(pattern, ignoreCase, level), replacement, all, buffer);
    if (changed ? buffer != got : (got != line || buffer != u"kept"))
        FuzzFailure("ReplacedLine and ReplaceInLine disagree");

    if (got != Reference(line, pattern, replacement, all, ignoreCase))
        FuzzFailure("ReplaceInLine differs from the reference");
    return 0;
}
