// SPDX-License-Identifier: MIT
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "LinePattern.h"

// The text that takes the place of each match of a replace. For a literal pattern, the text as
// given. For an expression, a template: "$1" (the longest run of digits) or "${1}" puts in the
// text of a numbered group, "${name}" that of a named group, "$$" a dollar sign; a group that
// took no part in the match puts in nothing. A template that names a group the expression lacks,
// or a "$" followed by anything else, is refused when it is made (EInvalidExpression, "Invalid
// replacement: ..."), before any file is read. Immutable once made.
class LineReplacement {
public:
    LineReplacement(const LinePattern& pattern, std::u16string_view text);

    // Whether every match takes the same text, Text().
    bool Fixed() const { return Parts.empty(); }
    // The text as given.
    const std::u16string& Text() const { return Given; }
    // Appends the text for the match whose ranges (LinePattern::FindAll's, RangesPerMatch() of
    // them) begin at `match`, in `line`.
    void AppendFor(std::u16string_view line, const LinePattern::Range* match,
                   std::u16string& out) const;

private:
    // A piece of the template: literal text when Group is -1, else that group's text.
    struct Part {
        std::u16string Literal;
        int Group = -1;
    };
    std::u16string Given;
    std::vector<Part> Parts;  // empty for a fixed text
};
