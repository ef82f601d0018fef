// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "RegexPattern.h"
#include "TextMatcher.h"

// What a search, Show Matches or a replace looks for in each line: a literal text (TextMatcher)
// or, with the Regular Expression option, an expression (RegexPattern). Cheap to copy (an
// expression is compiled once and shared); immutable once made; usable from any thread.
class LinePattern {
public:
    using Range = RegexPattern::Range;

    // A literal text, found ignoring case or not. Implicit, so that a TextMatcher stands where a
    // pattern is asked for.
    LinePattern(const TextMatcher& literal);  // NOLINT(google-explicit-constructor)
    // `text` as a literal or as an expression; throws EInvalidExpression for an expression that
    // is none. An empty text matches nowhere, as a literal or as an expression.
    LinePattern(std::u16string_view text, bool ignoreCase, bool regex);

    bool IsRegex() const { return Regex != nullptr; }
    // The literal text's matcher; only for a pattern that is not an expression.
    const TextMatcher& Literal() const { return Text; }
    // The expression; only for one that is.
    const RegexPattern& Expression() const { return *Regex; }
    // The groups of each match FindAll gives, the whole match included: 1 for a literal.
    int RangesPerMatch() const { return Regex ? Regex->GroupCount() + 1 : 1; }

    // Whether `line` holds a match.
    bool Contains(std::u16string_view line) const;
    // Appends the matches of `line` a replace takes, left to right, RangesPerMatch() ranges
    // each (the match, then the expression's groups): for a literal, each occurrence, the next
    // looked for after the end of the last; for an expression, RegexPattern::FindAll's. With
    // `firstOnly`, the first match only.
    void FindAll(std::u16string_view line, bool firstOnly, std::vector<Range>& ranges) const;

private:
    TextMatcher Text;  // an empty text (no match) for an expression
    std::shared_ptr<const RegexPattern> Regex;
};
