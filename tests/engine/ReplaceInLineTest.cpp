// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "CodePage.h"
#include "ReplaceInLine.h"
#include "ReplaceInLineSeam.h"
#include "SimdLevels.h"
#include "TextMatcher.h"
#include "UpperCase.h"

namespace {

struct ReplaceCase {
    const char* Name;
    std::u16string Line;
    std::u16string Pattern;
    std::u16string Replacement;
    bool ReplaceAll;
    bool IgnoreCase;
    std::u16string Expected;
    bool Replaced;  // an occurrence was found and replaced (even by the same text)
};

constexpr bool All = true, First = false, Ignore = true, Match = false;

// The scans take 8 or 16 units at a time, the last block moved back to end at the line's last
// place; the long rows put matches inside the blocks, across their border and in the last places.
const std::vector<ReplaceCase> Cases = {
    {"Overlapping text is replaced left to right without overlap", u"aaaa", u"aa", u"a", All,
     Ignore, u"aa", true},
    {"The leftmost occurrence wins", u"aaa", u"aa", u"b", All, Ignore, u"ba", true},
    {"Inserted text is never searched again", u"aa", u"a", u"aa", All, Ignore, u"aaaa", true},
    {"Ignoring case matches every case form", u"ABC abc AbC", u"abc", u"x", All, Ignore, u"x x x",
     true},
    {"Matching case matches the exact units only", u"ABC abc AbC", u"abc", u"x", All, Match,
     u"ABC x AbC", true},
    {"First only replaces one occurrence", u"abc abc abc", u"abc", u"x", First, Match, u"x abc abc",
     true},
    {"First only ignoring case", u"aBc ABC", u"abc", u"x", First, Ignore, u"x ABC", true},
    {"Text outside the matches keeps its case", u"Hello World", u"O", u"0", All, Ignore,
     u"Hell0 W0rld", true},
    {"The replacement is inserted as given", u"an Error here", u"ERROR", u"failure", All, Ignore,
     u"an failure here", true},
    {"An empty pattern changes nothing", u"abc", u"", u"x", All, Ignore, u"abc", false},
    {"An empty line stays empty", u"", u"a", u"x", All, Ignore, u"", false},
    {"A pattern longer than the line occurs nowhere", u"ab", u"abc", u"x", All, Match, u"ab",
     false},
    {"A line without the pattern is unchanged", u"nothing to see", u"xyz", u"q", All, Ignore,
     u"nothing to see", false},
    {"An occurrence replaced by the same text counts as replaced", u"abc", u"abc", u"abc", All,
     Match, u"abc", true},
    {"An empty replacement deletes, up to the end of the line", u"xxab", u"ab", u"", All, Match,
     u"xx", true},
    {"Adjacent occurrences all go", u"abababab", u"AB", u"", All, Ignore, u"", true},
    {"A punctuation pattern ignoring case", u"a.b.c", u".", u"_", All, Ignore, u"a_b_c", true},
    {"Non-ASCII letters ignoring case", u"\u00c4\u00d6\u00dc \u00e4\u00f6\u00fc",
     u"\u00e4\u00f6\u00fc", u"x", All, Ignore, u"x x", true},
    {"Micro sign and Greek mu upper-case alike", u"a \u00b5 b \u03bc c \u039c", u"\u03bc", u"u",
     All, Ignore, u"a u b u c u", true},
    {"Dotless i upper-cases to I, inside a long line", u"the f\u0131le and the FILE, twice",
     u"file", u"x", All, Ignore, u"the x and the x, twice", true},
    {"A non-ASCII unit that scans as an ASCII first unit", u"a long prefix \u0131le", u"ile", u"x",
     All, Ignore, u"a long prefix x", true},
    {"Matching case, dotless i is not i", u"the f\u0131le and the file, twice", u"file", u"x", All,
     Match, u"the f\u0131le and the x, twice", true},
    {"Matches in the second block and in the tail", u"0123456789abcdab", u"ab", u"X", All, Match,
     u"0123456789XcdX", true},
    {"A match in the tail after the blocks", u"01234567890123456ab", u"AB", u"X", All, Ignore,
     u"01234567890123456X", true},
    {"A match across the border of two blocks", u"0123456abc0123456789", u"abc", u"X", All, Ignore,
     u"0123456X0123456789", true},
    {"Surrogate pairs are matched as units", u"a\U0001F600b\U0001F600", u"\U0001F600", u"-", All,
     Ignore, u"a-b-", true},
    // U+1F0A0 is the pair D83C DCA0: no occurrence begins or ends between its halves.
    {"A lone low surrogate is not the second half of a pair", u"\U0001F0A0X", u"\xDCA0", u"-", All,
     Ignore, u"\U0001F0A0X", false},
    {"A lone low surrogate is replaced where it stands alone", u"\xDCA0\U0001F0A0\xDCA0", u"\xDCA0",
     u"-", All, Match, u"-\U0001F0A0-", true},
    {"First only skips the half of a pair", u"\U0001F0A0\xDCA0\xDCA0", u"\xDCA0", u"-", First,
     Match, u"\U0001F0A0-\xDCA0", true},
    {"A pattern beginning with a low surrogate",
     u"\U0001F0A0a \xDCA0"
     u"A",
     u"\xDCA0"
     u"a",
     u"-", All, Ignore, u"\U0001F0A0a -", true},
    {"A pattern ending with a high surrogate", u"a\U0001F0A0 a\xD83C", u"A\xD83C", u"-", All,
     Ignore, u"a\U0001F0A0 -", true},
    {"A pattern of the two inner halves of two pairs", u"\U0001F0A0\U0001F0A0", u"\xDCA0\xD83C",
     u"-", All, Match, u"\U0001F0A0\U0001F0A0", false},
    {"A lone surrogate inside the blocks and in the tail",
     u"0123456789\U0001F0A0\xDCA0"
     u"abcdef\U0001F0A0\xDCA0",
     u"\xDCA0", u"-", All, Ignore,
     u"0123456789\U0001F0A0-"
     u"abcdef\U0001F0A0-",
     true},
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.Name; }

class ReplaceInLineTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceInLineTest, GivesTheNewLine) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(ReplacedLine(c.Line, c.Pattern, c.Replacement, c.ReplaceAll, c.IgnoreCase),
              c.Expected);

    // The buffer form, at each vector level: a line without an occurrence leaves the buffer as
    // it was.
    for (SimdLevel level : RunnableSimdLevels()) {
        std::u16string out = u"untouched";
        const bool replaced = ReplaceInLine(c.Line, TextMatcher(c.Pattern, c.IgnoreCase, level),
                                            c.Replacement, c.ReplaceAll, out);
        EXPECT_EQ(replaced, c.Replaced) << NameOf(level);
        EXPECT_EQ(out, c.Replaced ? c.Expected : u"untouched") << NameOf(level);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplaceInLineTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<ReplaceCase>& row) {
                             std::string name;
                             for (const char* p = row.param.Name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// Lines are views into the text of a whole file: a match must lie inside the line, even where
// the pattern goes on in the text after it.
TEST(ReplaceInLine, NeverMatchesPastTheEndOfTheLine) {
    const std::u16string text =
        u"0123456789ghijkl0123456789xyzdea"
        u"b\r\n";
    for (SimdLevel level : RunnableSimdLevels()) {
        const TextMatcher matchingCase(u"ab", false, level), ignoringCase(u"AB", true, level);
        for (std::size_t length : {2u, 8u, 16u, 32u}) {
            const std::u16string_view line(text.data() + 32 - length, length);
            std::u16string out;
            EXPECT_FALSE(ReplaceInLine(line, matchingCase, u"X", true, out))
                << length << " " << NameOf(level);
            EXPECT_FALSE(ReplaceInLine(line, ignoringCase, u"X", true, out))
                << length << " " << NameOf(level);
        }
    }
}

// A byte that is not UTF-8 in the text to replace (here A0, the last byte of U+1F0A0) replaces
// that byte where it stands alone, and leaves every valid sequence as it was.
TEST(ReplaceInLine, ALoneByteLeavesTheCharacterItEndsAsItWas) {
    const CodePage& utf8 = CodePage::Utf8();
    const std::u16string line = utf8.ToWide("\xF0\x9F\x82\xA0X \xA0X \xF0\x9F\xA0X");
    const std::u16string pattern = utf8.ToWide("\xA0X");
    ASSERT_EQ(pattern, u"\xDCA0X");
    for (bool ignoreCase : {true, false})
        EXPECT_EQ(utf8.ToNarrow(ReplacedLine(line, pattern, u"Y", true, ignoreCase)),
                  "\xF0\x9F\x82\xA0X Y \xF0\x9FY");
}

// The replacement as a plain reading of the rule: upper-cased copies of the line and the
// pattern, std::u16string::find, and the result built from the line.
std::u16string Reference(const std::u16string& line, const std::u16string& pattern,
                         const std::u16string& replacement, bool replaceAll, bool ignoreCase) {
    std::u16string scan = line, scanPattern = pattern;
    if (ignoreCase) {
        UpperCaseInPlace(scan);
        UpperCaseInPlace(scanPattern);
    }
    // An occurrence that begins or ends between a high surrogate and the low one after it.
    auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    auto splitsPair = [&](std::size_t at) {
        const std::size_t end = at + pattern.size();
        return (at > 0 && isHigh(line[at - 1]) && isLow(line[at])) ||
               (end < line.size() && isHigh(line[end - 1]) && isLow(line[end]));
    };
    std::u16string result;
    std::size_t rest = 0;
    while (rest < scan.size() && !scanPattern.empty()) {
        std::size_t at = scan.find(scanPattern, rest);
        while (at != std::u16string::npos && splitsPair(at)) at = scan.find(scanPattern, at + 1);
        if (at == std::u16string::npos) break;
        result += line.substr(rest, at - rest) + replacement;
        rest = at + pattern.size();
        if (!replaceAll) break;
    }
    return result + line.substr(std::min(rest, line.size()));
}

// Random lines over a small alphabet of units that upper-case onto each other (ASCII letters,
// dotless i, long s, micro sign and mu, units with the high bit set) and the two halves of a
// surrogate pair, at every length around the blocks of the scans, agree with the plain reading
// in all four modes, at each vector level.
TEST(ReplaceInLine, AgreesWithThePlainRuleOnRandomLines) {
    const std::u16string alphabet =
        u"aAbBiIsS \u0131\u017f\u00b5\u039c\u03bc\u00e9\u00c9\uff21\xD83C\xDCA0";
    const std::vector<SimdLevel> levels = RunnableSimdLevels();
    std::mt19937 random(20261215);
    auto randomText = [&](std::size_t length) {
        std::u16string text;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        return text;
    };
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::u16string line = randomText(random() % 40);
        const std::u16string pattern = randomText(random() % 4);
        const std::u16string replacement = randomText(random() % 3);
        for (bool replaceAll : {true, false}) {
            for (bool ignoreCase : {true, false}) {
                const std::u16string expected =
                    Reference(line, pattern, replacement, replaceAll, ignoreCase);
                ASSERT_EQ(ReplacedLine(line, pattern, replacement, replaceAll, ignoreCase),
                          expected)
                    << "round " << round << " all " << replaceAll << " ignore " << ignoreCase;
                for (SimdLevel level : levels) {
                    std::u16string out;
                    const bool replaced =
                        ReplaceInLine(line, TextMatcher(pattern, ignoreCase, level), replacement,
                                      replaceAll, out);
                    ASSERT_EQ(replaced ? out : line, expected)
                        << "round " << round << " all " << replaceAll << " ignore " << ignoreCase
                        << " " << NameOf(level);
                }
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 16000);
}

}  // namespace
