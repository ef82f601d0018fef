#pragma once
#include <string>
#include <string_view>

// True when `line` contains `text` ignoring case (both upper-cased unit by unit). An empty
// line or an empty text never matches.
bool ContainsIgnoreCase(std::u16string_view line, std::u16string_view text);

// Replaces `pattern` by `replacement` in `line`, left to right, without overlap, never looking
// into inserted text. `replaceAll` false replaces the first occurrence only; `ignoreCase`
// matches on upper-cased copies and keeps the case of everything outside the matches. An empty
// pattern changes nothing.
std::u16string ReplaceInLine(std::u16string_view line, std::u16string_view pattern,
                             std::u16string_view replacement, bool replaceAll, bool ignoreCase);
