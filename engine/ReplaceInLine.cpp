// SPDX-License-Identifier: MIT
#include "ReplaceInLine.h"

#include <cstddef>

// Builds the new line from alternating pieces, the stretch untouched since the last match and then
// its replacement, and ends with the tail. The first overload searches for literal text as it
// goes; the second hands literals to the first and, for an expression, gathers the ranges before
// it writes. Both settle whether anything matches before they clear the output, which is still
// read from the line while it grows, so the two must not share a buffer.
bool ReplaceInLine(std::u16string_view line, const TextMatcher& pattern,
                   std::u16string_view replacement, bool replaceAll, std::u16string& out,
                   int* changed) {
    std::size_t hit = pattern.Find(line);
    if (hit == TextMatcher::npos) return false;

    out.clear();
    std::size_t rest = 0;  // start of the part of the line not yet copied
    for (;;) {
        out.append(line.substr(rest, hit - rest));
        out.append(replacement);
        // Ignoring case, "ab" replaced by "AB" where the line already holds "AB" adds nothing to
        // the count.
        if (changed != nullptr && line.substr(hit, pattern.Length()) != replacement) ++*changed;
        // Go on right after the matched text: the inserted replacement is never searched.
        rest = hit + pattern.Length();
        if (!replaceAll) break;
        hit = pattern.Find(line, rest);
        if (hit == TextMatcher::npos) break;
    }
    out.append(line.substr(rest));
    return true;
}

bool ReplaceInLine(std::u16string_view line, const LinePattern& pattern,
                   const LineReplacement& replacement, bool replaceAll,
                   std::vector<LinePattern::Range>& matches, std::u16string& out, int* changed) {
    if (!pattern.IsRegex())
        return ReplaceInLine(line, pattern.Literal(), replacement.Text(), replaceAll, out, changed);
    matches.clear();
    pattern.FindAll(line, !replaceAll, matches);
    if (matches.empty()) return false;
    out.clear();
    const std::size_t perMatch = static_cast<std::size_t>(pattern.RangesPerMatch());
    std::size_t rest = 0;  // start of the part of the line not yet copied
    // The ranges lie flat: with three per match, matches start at entries 0, 3 and 6.
    for (std::size_t m = 0; m < matches.size(); m += perMatch) {
        const LinePattern::Range& match = matches[m];
        out.append(line.substr(rest, match.Start - rest));
        const std::size_t replacedFrom = out.size();
        replacement.AppendFor(line, &matches[m], out);
        if (changed != nullptr &&
            std::u16string_view(out).substr(replacedFrom) != line.substr(match.Start, match.Length))
            ++*changed;
        rest = match.Start + match.Length;
    }
    out.append(line.substr(rest));
    return true;
}
