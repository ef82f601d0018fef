// SPDX-License-Identifier: MIT
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "LinePattern.h"
#include "LineReplacement.h"
#include "TextMatcher.h"

// Replaces the occurrences of the text of `pattern` in `line` by `replacement`, left to right,
// without overlap, never looking into inserted text, at the places `pattern` finds (so ignoring
// case or not as it was made, and never splitting a surrogate pair); outside the matches the
// line keeps its units and their case. `replaceAll` false replaces the first occurrence only.
// For a caller that treats many lines: returns true when at least one occurrence was replaced,
// and `out` then holds the new line (which may equal the old one when an occurrence was
// replaced by the same text); its buffer is reused. Returns false, leaving `out` as it was,
// when the pattern occurs nowhere (an empty one never does): the line is unchanged, and
// nothing is copied or allocated.
// With `changed`, adds to it the number of occurrences replaced by another text.
bool ReplaceInLine(std::u16string_view line, const TextMatcher& pattern,
                   std::u16string_view replacement, bool replaceAll, std::u16string& out,
                   int* changed = nullptr);

// The same for any pattern: a literal's occurrences as above, or an expression's matches
// (LinePattern::FindAll), each replaced by its text from `replacement` (its groups put in).
// `matches` is scratch space kept between calls.
bool ReplaceInLine(std::u16string_view line, const LinePattern& pattern,
                   const LineReplacement& replacement, bool replaceAll,
                   std::vector<LinePattern::Range>& matches, std::u16string& out,
                   int* changed = nullptr);
