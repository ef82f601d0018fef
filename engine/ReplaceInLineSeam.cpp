// SPDX-License-Identifier: MIT
#include "ReplaceInLineSeam.h"

#include "ReplaceInLine.h"
#include "TextMatcher.h"

// Passes a temporary TextMatcher to ReplaceInLine and turns its false, which leaves the output
// empty, into a copy of the line.
std::u16string ReplacedLine(std::u16string_view line, std::u16string_view pattern,
                            std::u16string_view replacement, bool replaceAll, bool ignoreCase) {
    std::u16string out;
    if (!ReplaceInLine(line, TextMatcher(pattern, ignoreCase), replacement, replaceAll, out))
        return std::u16string(line);
    return out;
}
