// SPDX-License-Identifier: MIT
#include "LinePattern.h"

LinePattern::LinePattern(const TextMatcher& literal) : Text(literal) {}

// An empty expression matches nowhere, as an empty text does: it would otherwise match at every
// place of every line, and a replace would write its new text between all characters.
LinePattern::LinePattern(std::u16string_view text, bool ignoreCase, bool regex)
    : Text(regex ? std::u16string_view() : text, ignoreCase) {
    if (regex && !text.empty()) Regex = std::make_shared<const RegexPattern>(text, ignoreCase);
}

bool LinePattern::Contains(std::u16string_view line) const {
    return Regex ? Regex->Contains(line) : Text.Contains(line);
}

void LinePattern::FindAll(std::u16string_view line, bool firstOnly,
                          std::vector<Range>& ranges) const {
    if (Regex) {
        Regex->FindAll(line, firstOnly, ranges);
        return;
    }
    const std::size_t length = Text.Length();
    for (std::size_t at = Text.Find(line); at != TextMatcher::npos;
         at = Text.Find(line, at + length)) {
        ranges.push_back({at, length});
        if (firstOnly) break;
    }
}
