// SPDX-License-Identifier: MIT
#include "LineReplacement.h"

#include <algorithm>

#include "CodePage.h"

namespace {

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The number a run of digits stands for, capped well above any group count.
int GroupNumber(std::u16string_view digits) {
    int number = 0;
    // The cap is applied at each digit, so the product stays at or below 10,000,009 and cannot
    // overflow an int, however long the run.
    for (const char16_t digit : digits) number = std::min(number * 10 + (digit - u'0'), 1000000);
    return number;
}

std::string Utf8(std::u16string_view text) {
    return CodePage::Utf8().ToNarrow(std::u16string(text));
}

}  // namespace

LineReplacement::LineReplacement(const LinePattern& pattern, std::u16string_view text)
    : Given(text) {
    // Parts stays empty for a literal pattern, which is what Fixed() reports; a "$" in the text is
    // then an ordinary character.
    if (!pattern.IsRegex()) return;
    const RegexPattern& expression = pattern.Expression();
    auto group = [&](std::u16string_view name) {
        if (!name.empty() && std::all_of(name.begin(), name.end(), IsDigit)) {
            const int number = GroupNumber(name);
            // 0 passes, so "$0" stands for the whole match. The upper bound keeps
            // match[part.Group] in AppendFor within the RangesPerMatch() ranges of one match.
            if (number > expression.GroupCount())
                throw EInvalidExpression("Invalid replacement: the expression has no group " +
                                         Utf8(name));
            return number;
        }
        const int number = expression.GroupNamed(Utf8(name));
        if (number < 0)
            throw EInvalidExpression("Invalid replacement: the expression has no group named " +
                                     Utf8(name));
        return number;
    };
    // The last part is a literal one whenever the loop looks at a character, so text can be
    // appended to Parts.back(). "a$1b" becomes "a", group 1, "b".
    Parts.push_back({});
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'$') {
            Parts.back().Literal.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'$') {
            Parts.back().Literal.push_back(u'$');
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        int number = -1;
        if (end < text.size() && IsDigit(text[end])) {
            while (end < text.size() && IsDigit(text[end])) ++end;
            number = group(text.substr(i + 1, end - i - 1));
        } else if (end < text.size() && text[end] == u'{') {
            // Without a closing brace, number stays -1 and the template is refused below.
            const std::size_t close = text.find(u'}', end);
            if (close != std::u16string_view::npos) {
                number = group(text.substr(end + 1, close - end - 1));
                end = close + 1;
            }
        }
        if (number < 0)
            throw EInvalidExpression(
                "Invalid replacement: a $ must be followed by a group number, {name} or $");
        Parts.push_back({{}, number});
        Parts.push_back({});
        // The loop's ++i then lands on end: for "$12x" from 0, end is 3, i becomes 2 and the "x"
        // at 3 comes next.
        i = end - 1;
    }
}

void LineReplacement::AppendFor(std::u16string_view line, const LinePattern::Range* match,
                                std::u16string& out) const {
    if (Parts.empty()) {
        out.append(Given);
        return;
    }
    for (const Part& part : Parts) {
        if (part.Group < 0) {
            out.append(part.Literal);
            continue;
        }
        const LinePattern::Range& group = match[part.Group];
        // A group that took no part has npos as its start, which substr would reject by throwing.
        if (group.Start != RegexPattern::npos) out.append(line.substr(group.Start, group.Length));
    }
}
