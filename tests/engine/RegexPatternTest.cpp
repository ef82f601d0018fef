// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "CodePage.h"
#include "LinePattern.h"
#include "LineReplacement.h"
#include "RegexPattern.h"
#include "ReplaceInLine.h"
#include "TStringList.h"

using namespace std::string_literals;

namespace {

// The decoded path: the bytes read as lines in the UTF-8 code page, each line matched alone.
int DecodedCount(const std::string& bytes, const RegexPattern& pattern) {
    TStringList lines;
    // One LF, CR or CRLF ends a line here, so "x\rab\r\nab" is read as the three lines x, ab and
    // ab, and ^ab$ then counts 2.
    lines.LoadFromBytes(bytes, CodePage::Utf8(), u"test");
    int count = 0;
    // Contains is asked once per line, so "aaa aaa" adds one to the count however often the
    // pattern occurs in it.
    for (int j = 0; j < lines.Count(); ++j)
        if (pattern.Contains(lines[j])) ++count;
    return count;
}

// One row of the count table. Lines is the count the decoded path must give; Scanned says whether
// CountLines must give that number too or must decline with -1.
struct CountCase {
    const char* Name;
    std::string Bytes;
    std::u16string Expression;
    int Lines;
    bool Scanned;  // counted by the whole-text scan, not left to the decoded path
};

// Each file counted both ways gives the same lines: the scan of the whole text where it is
// used, and the decoded lines always.
TEST(RegexPatternTest, CountsTheLinesTheDecodedLinesMatch) {
    // A row with a NUL inside needs the s suffix, since a plain literal converted to std::string
    // would end at the NUL. A \x escape takes in all hex digits that follow it, so a literal is
    // split where a b comes next.
    const std::vector<CountCase> cases = {
        {"alternation, ignoring case", "Error\nerrno\nERRATA\nerr\n", u"err(or|no)", 2, true},
        {"word boundaries and spaces", "static  int x;\nstatic_int y;\nint static\n",
         u"\\bstatic\\s+int\\b", 1, true},
        {"a line counts once", "aaa aaa\nb\n", u"a", 1, true},
        {"^ and $ at every line", "ab\nba\nab\n", u"^a|a$", 3, true},
        {"empty lines", "a\n\n\nb\n\n", u"^$", 3, true},
        {"no empty line after the last break", "a\nb\n", u"^$", 0, true},
        {"an empty match counts every line", "a\nb\nc", u"x*", 3, true},
        {"an empty file has no line", "", u"x*", 0, true},
        {"a match never spans lines", "a\nb\n", u"a\\sb", 0, true},
        {"nor does a class that holds LF", "a\nb\n", u"a[^x]b", 0, true},
        {"the text ends at a NUL", "one\ntwo\0three\n"s, u"three|two", 1, true},
        {"CR ends a line too", "x\rab\r\nab", u"^ab$", 2, false},
        {"lone CR between", "ab\rab", u"b\\W*a", 0, false},
        {"UTF-8 letters fold", "ÉTÉ\nété\nete\n", u"été", 2, true},
        {"a pair is one character", "a😀b\n", u"^a.b$", 1, true},
        {"no half of a pair", "a😀b\n", u"a..b", 0, true},
        {"a byte that is not UTF-8 is no character",
         "a\xFF"
         "b\na\xC3"
         "b\n",
         u"a.b", 0, false},
        {"nor part of one", "\xE9t\xE9\n", u"t", 1, false},
        {"a surrogate in UTF-8 is no character",
         "a\xED\xA0\x80"
         "b\n",
         u"a.b", 0, false},
        {"\\A is where the line starts", "ab\nab\n", u"\\Aab", 2, false},
        {"a flag group with m", "ab\nab\n", u"(?m)^ab$", 2, false},
        {"other flags scan", "AB\nab\n", u"(?s:a.)", 2, true},
        {"lines with the required text only", "int static;\nSTATIC\tINT\nstatic intx\n",
         u"\\bstatic\\s+int\\b", 1, true},
        {"the required text ends the file", "x\nstatic int", u"static\\s+int$", 1, true},
        {"long s is an s ignoring case", "\xC5\xBFtatic int\n", u"static\\s+int", 1, true},
        {"and the Kelvin sign a k",
         "\xE2\x84\xAA"
         "eep\n",
         u"keep", 1, true},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The second argument makes the match ignore case: err(or|no) finds Error and errno, but
        // neither ERRATA nor err, which gives the 2 of the first row.
        const RegexPattern pattern(c.Expression, true);
        EXPECT_EQ(DecodedCount(c.Bytes, pattern), c.Lines);
        const int32_t scanned = pattern.CountLines(c.Bytes);
        if (c.Scanned) {
            EXPECT_EQ(scanned, c.Lines);
        } else {
            // The test asks for exactly -1, not just any other number. A scan that begins to
            // accept one of these rows fails here even if its count is right, and the row's flag
            // has to change with it.
            EXPECT_EQ(scanned, -1);
        }
    }
}

// Random files of the characters that matter (line breaks, bytes that are not UTF-8, a pair,
// NUL) give the same count on both paths for every expression.
TEST(RegexPatternTest, TheScanAndTheDecodedLinesAgreeOnRandomFiles) {
    // LF stands twice among the fourteen pieces, so it is drawn twice as often as another piece.
    // No piece begins with a UTF-8 continuation byte, so \xC3 stays an incomplete sequence
    // whatever follows it.
    const std::vector<std::string> pieces = {"a", "b", "A",    " ",    "\n",  "\n", "\r",
                                             "é", "😀", "\xFF", "\xC3", "\0"s, "ab", "ba"};
    const std::vector<std::u16string> expressions = {
        u"ab",     u"^a",    u"b$", u"^$", u"a.b", u"\\bab\\b", u"a\\s*b",
        u"(a|b)+", u"[^ab]", u"é",  u"b*", u"😀",   u"^\\W+$"};
    // The fixed seed makes a run repeatable with the same standard library. Adding a piece or an
    // expression, or changing the order of the draws, gives different files from there on.
    std::mt19937 random(20261218);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (const std::u16string& expression : expressions) {
        const RegexPattern pattern(expression, true);
        for (int round = 0; round < 300; ++round) {
            std::string bytes;
            // The length is drawn once, when the loop starts. It counts pieces, not bytes, and may
            // be 0, so empty files are compared as well.
            for (int n = length(random); n > 0; --n) bytes += pieces[piece(random)];
            const int32_t scanned = pattern.CountLines(bytes);
            // A negative count means the scan left this file to the decoded path, as it does for
            // a.b with a stray \xFF in the table above. There are then no two counts to compare.
            if (scanned < 0) continue;
            ASSERT_EQ(scanned, DecodedCount(bytes, pattern))
                << CodePage::Utf8().ToNarrow(expression) << " in \"" << bytes << "\"";
        }
    }
}

// An expression that backtracking engines take exponential time over ends at once: the
// automaton never goes back.
TEST(RegexPatternTest, ACatastrophicExpressionEndsOnALongLine) {
    const RegexPattern pattern(u"(a+)+$", true);
    // The b after the run makes $ fail however the run is divided, so the right count is 0 and an
    // engine that goes back would have to try every division.
    const std::string line = std::string(1000000, 'a') + "b\n";
    EXPECT_EQ(pattern.CountLines(line), 0);
    EXPECT_EQ(DecodedCount(line, pattern), 0);
    std::string lines;
    // A run of 25 can be divided among the repeats of the group in 2^24 ways, about 16.8 million
    // for each of the 2000 lines. Here the cost would come from many short lines instead of one
    // long one.
    for (int i = 0; i < 2000; ++i) lines += std::string(25, 'a') + "b\n";
    EXPECT_EQ(pattern.CountLines(lines), 0);
}

TEST(RegexPatternTest, RefusesWhatIsNoExpression) {
    // The list covers an open group, an open class, a doubled repeat, an unfinished group name and
    // a range whose minimum exceeds its maximum. \C is different: in RE2's syntax it matches a
    // single byte, so a match could end inside a character.
    for (const std::u16string expression :
         {u"err(or", u"[a-", u"a**", u"(?P<n", u"\\C", u"x\\Cy", u"a{2,1}"}) {
        SCOPED_TRACE(CodePage::Utf8().ToNarrow(expression));
        try {
            RegexPattern pattern(expression, true);
            // Reached only when the constructor did not throw. It records the failure and lets the
            // loop go on to the remaining expressions.
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidExpression& error) {
            EXPECT_TRUE(error.Message().starts_with("Invalid expression: ")) << error.Message();
            EXPECT_EQ(error.Message().find('\n'), std::string::npos);
        }
    }
    // A backslash pair is no escape: "\\C" is a backslash and a C.
    EXPECT_TRUE(RegexPattern(u"a\\\\C", true).Contains(u"A\\c"));
}

// The reference: at each place of the line in turn (none inside a surrogate pair), whether the
// expression matches there, anchored, in the line's UTF-8 form; a match that is empty where the
// last one ended is passed over; the next place is the end of the match.
std::u16string ReferenceReplace(std::u16string_view line, const std::u16string& expression,
                                const std::u16string& replacement, bool ignoreCase) {
    RE2::Options options;
    options.set_case_sensitive(!ignoreCase);
    options.set_log_errors(false);
    const RE2 re(CodePage::Utf8().ToNarrow(expression), options);
    // Each unit to UTF-8 on its own, a pair as one character, a lone surrogate as 0xFF.
    std::string text;
    // This maps units to bytes. For a😀b it holds 0, 1, npos, 5 and, for the end of the line, 6.
    std::vector<std::size_t> byteAt;  // the byte where each unit starts
    for (std::size_t i = 0; i < line.size(); ++i) {
        byteAt.push_back(text.size());
        const bool pair = line[i] >= 0xD800 && line[i] <= 0xDBFF && i + 1 < line.size() &&
                          line[i + 1] >= 0xDC00 && line[i + 1] <= 0xDFFF;
        if (pair) {
            text += CodePage::Utf8().ToNarrow(line.substr(i, 2));
            byteAt.push_back(std::string::npos);  // inside the pair: never a place
            ++i;
        } else if (line[i] >= 0xD800 && line[i] <= 0xDFFF) {
            // 0xFF occurs in no UTF-8 sequence, so neither a dot nor a class can match it, and a.b
            // does not match across a lone surrogate.
            text += '\xFF';
        } else {
            text += CodePage::Utf8().ToNarrow(line.substr(i, 1));
        }
    }
    // The end of the line is a place as well: the loop below tries a match there, and a match that
    // runs to the end is turned back into line.size() through this entry.
    byteAt.push_back(text.size());
    auto unitOf = [&](std::size_t byte) {
        for (std::size_t u = 0; u < byteAt.size(); ++u)
            if (byteAt[u] == byte) return u;
        return line.size();
    };
    // One more than the groups in the expression, because entry 0 is the whole match.
    const int groups = re.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups));
    // The pattern serves only to tell LineReplacement which groups exist. The places of the
    // matches come from re.
    const LinePattern pattern(expression, ignoreCase, true);
    const LineReplacement with(pattern, replacement);
    std::u16string out;
    std::size_t copied = 0;
    // No match has ended yet, so an empty match at place 0 is taken.
    std::size_t lastEnd = std::u16string::npos;
    // The end is included so that $ on ab can give ab!. For b* on abc with X, the empty match at 0
    // gives X, the b gives aX, the empty match at 2 is passed over because the last one ended
    // there, and the one at 3 gives cX: XaXcX.
    for (std::size_t u = 0; u <= line.size();) {
        const bool insidePair = u > 0 && u < line.size() && line[u] >= 0xDC00 &&
                                line[u] <= 0xDFFF && line[u - 1] >= 0xD800 && line[u - 1] <= 0xDBFF;
        // The pair test must come first, since byteAt holds npos inside a pair and that must not
        // reach Match. Match is given the whole text with a start position, not a cut-off rest, so
        // that ^ and \b still see what stands before the place.
        if (insidePair ||
            !re.Match(text, byteAt[u], text.size(), RE2::ANCHOR_START, found.data(), groups) ||
            (found[0].empty() && u == lastEnd)) {
            ++u;
            continue;
        }
        std::vector<LinePattern::Range> ranges;
        for (const re2::StringPiece& g : found) {
            // A null pointer marks a group that took no part, which differs from a group that
            // matched empty text. For a(b)?c on ac, group 1 is such a group and $1 puts in
            // nothing.
            if (g.data() == nullptr) {
                ranges.push_back({RegexPattern::npos, 0});
                continue;
            }
            // The pieces point into text, so the pointer difference is a byte offset, which has to
            // be turned back into units before it can be used on the line.
            const std::size_t from = unitOf(static_cast<std::size_t>(g.data() - text.data()));
            const std::size_t to =
                unitOf(static_cast<std::size_t>(g.data() - text.data()) + g.size());
            ranges.push_back({from, to - from});
        }
        out.append(line.substr(copied, u - copied));
        with.AppendFor(line, ranges.data(), out);
        copied = u + ranges[0].Length;
        lastEnd = copied;
        // After an empty match u stays where it was. The comparison with lastEnd then moves it on
        // in the next pass, and without that the loop would not end.
        u = copied;
    }
    out.append(line.substr(copied));
    return out;
}

struct ReplaceCase {
    const char* Name;
    std::u16string Line, Expression, Replacement;
    bool IgnoreCase;
    std::u16string Expected;
};

// ReplaceInLine with an expression gives what the reference gives, and the expected text.
TEST(RegexPatternTest, ReplacesAsTheReferenceThatTriesEveryPlace) {
    const std::u16string pair = u"\U0001F600";
    // Kept as a string of its own because the escape would otherwise take in a following b as one
    // more hex digit.
    const std::u16string lone = u"\xDCFF";  // a byte that is not UTF-8
    const std::vector<ReplaceCase> cases = {
        {"groups swapped", u"alice@example bob@host", u"(\\w+)@(\\w+)", u"$2 at $1", true,
         u"example at alice host at bob"},
        {"named group and dollar", u"price 10", u"(?P<n>\\d+)", u"$$${n}.00", true,
         u"price $10.00"},
        {"group that took no part", u"ac", u"a(b)?c", u"[$1]", true, u"[]"},
        {"digits run on", u"ab", u"(a)(b)", u"${1}0$2", true, u"a0b"},
        {"empty matches as sed makes them", u"abc", u"b*", u"X", true, u"XaXcX"},
        {"empty match at the end", u"ab", u"$", u"!", true, u"ab!"},
        {"case kept when matching case", u"Aa aA", u"a", u"x", false, u"Ax xA"},
        {"ignoring case", u"Aa aA", u"a", u"x", true, u"xx xx"},
        {"anchors in the line", u"aaa", u"^a", u"b", true, u"baa"},
        {"a pair is one character", u"x" + pair + u"y", u"x.y", u"[$0]", true,
         u"[x" + pair + u"y]"},
        {"empty matches around a pair", pair, u"x*", u"-", true, u"-" + pair + u"-"},
        {"a lone surrogate is no character", u"a" + lone + u"b", u"a.b", u"X", true,
         u"a" + lone + u"b"},
        {"and stays as it was", u"a" + lone + u"b", u"b", u"c", true, u"a" + lone + u"c"},
        {"a class outside the BMP", u"a" + pair, u"[\\x{1F600}]", u"!", true, u"a!"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const LinePattern pattern(c.Expression, c.IgnoreCase, true);
        const LineReplacement with(pattern, c.Replacement);
        std::vector<LinePattern::Range> scratch;
        std::u16string out;
        // A false result means that nothing was replaced and out does not hold the line, so the
        // line itself is the result to compare.
        if (!ReplaceInLine(c.Line, pattern, with, true, scratch, out)) out = c.Line;
        EXPECT_EQ(out, c.Expected);
        // The reference must meet the written results too, which is what lets the random test
        // below rely on it alone.
        EXPECT_EQ(ReferenceReplace(c.Line, c.Expression, c.Replacement, c.IgnoreCase), c.Expected);
    }
}

TEST(RegexPatternTest, RandomLinesReplaceAsTheReference) {
    // The two lone surrogates can land side by side: \xD800 followed by \xDC80 is a valid pair,
    // and must then be treated as one character.
    const std::vector<std::u16string> pieces = {u"a",          u"b",      u"B",      u" ", u"é",
                                                u"\U0001F600", u"\xDC80", u"\xD800", u"ab"};
    const std::vector<std::u16string> expressions = {u"ab",   u"a|b", u"b*",  u"(a)(b)?", u"\\b",
                                                     u"[^a]", u".",   u"^|$", u"é+"};
    std::mt19937 random(1812);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (const std::u16string& expression : expressions) {
        const LinePattern pattern(expression, true, true);
        // The brackets show where each match begins and ends in the result, and an empty match
        // still leaves a visible <>.
        const LineReplacement with(pattern, u"<$0>");
        for (int round = 0; round < 200; ++round) {
            std::u16string line;
            for (int n = length(random); n > 0; --n) line += pieces[piece(random)];
            std::vector<LinePattern::Range> scratch;
            std::u16string out;
            if (!ReplaceInLine(line, pattern, with, true, scratch, out)) out = line;
            ASSERT_EQ(out, ReferenceReplace(line, expression, u"<$0>", true))
                << CodePage::Utf8().ToNarrow(expression);
        }
    }
}

TEST(RegexPatternTest, AReplacementNamesOnlyGroupsTheExpressionHas) {
    const LinePattern pattern(u"(a)(?P<name>b)", true, true);
    for (const std::u16string good : {u"$1$2", u"${name}", u"$$", u"${0}", u"plain"})
        EXPECT_NO_THROW(LineReplacement(pattern, good));
    // The expression has two groups, so 3 is out of range with or without braces, and other is no
    // group's name. The rest are a dollar with nothing after it, one before a letter, and a brace
    // that is never closed.
    for (const std::u16string bad : {u"$3", u"${3}", u"${other}", u"$", u"a$b", u"${name"}) {
        SCOPED_TRACE(CodePage::Utf8().ToNarrow(bad));
        EXPECT_THROW(LineReplacement(pattern, bad), EInvalidExpression);
    }
    // A literal pattern takes its new text as it stands.
    EXPECT_TRUE(LineReplacement(LinePattern(u"a", true, false), u"$3").Fixed());
}

// An empty expression matches nowhere, as an empty literal: a replace with it changes nothing
// rather than writing its new text between all characters.
TEST(RegexPatternTest, AnEmptyExpressionMatchesNowhere) {
    // This holds for the empty expression alone. One that can match empty text, such as b* or $,
    // does replace at empty places, as the table above shows.
    const LinePattern empty(u"", true, true);
    EXPECT_FALSE(empty.Contains(u"abc"));
    std::vector<LinePattern::Range> scratch;
    std::u16string out;
    EXPECT_FALSE(ReplaceInLine(u"abc", empty, LineReplacement(empty, u"X"), true, scratch, out));
}

}  // namespace
