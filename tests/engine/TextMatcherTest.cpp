// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "SimdLevels.h"
#include "TextMatcher.h"
#include "UpperCase.h"

using namespace std::string_literals;

namespace {

constexpr std::size_t None = TextMatcher::npos;
constexpr bool Ignore = true, Match = false;

// Every place of `line` where `text` occurs, as a plain reading of the rule: copies of both,
// upper-cased when ignoring case, compared place by place, leaving out a place that begins or
// ends between the two halves of a surrogate pair.
std::vector<std::size_t> PlainPlaces(const std::u16string& line, const std::u16string& text,
                                     bool ignoreCase) {
    std::u16string scan = line, scanText = text;
    if (ignoreCase) {
        UpperCaseInPlace(scan);
        UpperCaseInPlace(scanText);
    }
    auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    auto betweenHalves = [&](std::size_t at) {
        return at > 0 && at < line.size() && isHigh(line[at - 1]) && isLow(line[at]);
    };
    std::vector<std::size_t> places;
    if (text.empty() || text.size() > line.size()) return places;
    for (std::size_t at = 0; at + text.size() <= line.size(); ++at)
        if (scan.compare(at, text.size(), scanText) == 0 && !betweenHalves(at) &&
            !betweenHalves(at + text.size()))
            places.push_back(at);
    return places;
}

// Find from every place of the line (and past its end) gives the first plain place at or after
// it; Contains, ignoring case, gives what ContainsIgnoreCase gives.
void ExpectFindsAsThePlainRule(const TextMatcher& matcher, const std::u16string& line,
                               const std::u16string& text, bool ignoreCase) {
    const std::vector<std::size_t> places = PlainPlaces(line, text, ignoreCase);
    std::size_t next = 0;  // the index in places of the first place at or after `from`
    for (std::size_t from = 0; from <= line.size() + 1; ++from) {
        while (next < places.size() && places[next] < from) ++next;
        ASSERT_EQ(matcher.Find(line, from), next < places.size() ? places[next] : None)
            << "from " << from;
    }
    if (ignoreCase) {
        ASSERT_EQ(ContainsIgnoreCase(line, text), !places.empty());
    }
    ASSERT_EQ(matcher.Contains(line), !places.empty());
}

// Each row's text in each row's line, ignoring case, as the plain rule says: copy both,
// upper-case each unit through the table, look for the text.
struct MatchCase {
    std::u16string Text;
    std::u16string Line;
    bool Contains;
};

TEST(TextMatcherTest, EveryLevelContainsAsThePlainRuleOnTrickyLines) {
    const std::vector<MatchCase> cases = {
        {u"abc", u"xxABCxx", true},
        {u"abc", u"aBc", true},
        {u"abc", u"ab c", false},
        {u"abc", u"", false},
        {u"", u"abc", false},
        {u"abcd", u"abc", false},
        {u"i", u"\u0131", true},  // dotless i upper-cases to I
        {u"\u0131", u"xIx", true},
        {u"\u0130", u"i", false},  // capital I with dot: i does not become it
        {u"s", u"\u017F", true},   // long s upper-cases to S
        {u"S\u017Fs", u"sss", true},
        {u"k", u"\u212A", false},   // the Kelvin sign stays itself
        {u"\u00DF", u"SS", false},  // sharp s has no one-unit upper form
        {u"\u00DF", u"x\u00DFx", true},
        {u"ss", u"\u00DF", false},
        {u"\u03C3", u"\u03A3\u03C2", true},  // sigma, final sigma, capital sigma
        {u"\u03C2\u03C3", u"\u03A3\u03A3", true},
        {u"\u03B9", u"\u0345", true},  // four units upper-case to Greek iota
        {u"\u1FBE", u"\u0399", true},
        {u"\u0442", u"\u1C84", true},   // Cyrillic te and its old variants
        {u"\u03BC", u"\u00B5", true},   // micro sign upper-cases to Greek Mu
        {u"\u00E5", u"\u212B", false},  // the Angstrom sign stays itself
        {u"\u65E5\u672C", u"\u65E5\u672C\u8A9E", true},
        {u"\U0001D400", u"x\U0001D400", true},  // a surrogate pair, as it is
        {u"\U00010428", u"\U00010400", false},  // Deseret: upper form off the BMP, no change
        {u"\xD800",
         u"a\xD800"
         u"b",
         true},  // lone surrogates match as units
        // A match never begins or ends between the two halves of a pair.
        {u"\xDC00", u"\U00010000", false},
        {u"\xDCA0", u"\U0001F0A0", false},
        {u"\xDCA0", u"x\xDCA0", true},
        {u"\xDCA0", u"\U0001F0A0\xDCA0", true},
        {u"\xDCA0"
         u"a",
         u"\U0001F0A0"
         u"A",
         false},
        {u"a\xD83C", u"A\U0001F0A0", false},
        {u"a\xD83C", u"a\xD83C\xD83C", true},
        {u"a\xD83C",
         u"A\xD83C"
         u"b",
         true},
        {u"\xDCA0\xD83C", u"\U0001F0A0\U0001F0A0", false},
        {u"\xDCA0\xD83C", u"\xDCA0\xD83C\xDCA0", false},
        {u"\xDCA0\xD83C", u"\xDCA0\xD83C", true},
        {u"\U0001F0A0", u"\xD83C\U0001F0A0\xDCA0", true},
        {u"ab", u"\u00C1b", false},
        {u"\u00E1b", u"\u00C1B", true},
    };
    for (SimdLevel level : RunnableSimdLevels()) {
        for (const MatchCase& c : cases) {
            const TextMatcher matcher(c.Text, Ignore, level);
            // Pads around the line put it at every place of the blocks of 8 and 16 units the
            // scans use.
            for (std::size_t before = 0; before < 18; ++before) {
                for (std::size_t after : {0, 1, 7, 9, 17}) {
                    const std::u16string line =
                        std::u16string(before, u'-') + c.Line + std::u16string(after, u'+');
                    SCOPED_TRACE(::testing::Message()
                                 << NameOf(level) << " case " << (&c - cases.data()) << " pad "
                                 << before << "/" << after);
                    EXPECT_EQ(ContainsIgnoreCase(line, c.Text), c.Contains);
                    EXPECT_EQ(matcher.Contains(line), c.Contains);
                    ExpectFindsAsThePlainRule(matcher, line, c.Text, Ignore);
                }
            }
        }
    }
}

// Find from a given place, in both modes, where it differs from the first place of the line:
// around `from`, at the block borders of the scans, and for surrogates before `from`.
struct FindCase {
    const char* Name;
    std::u16string Text;
    bool IgnoreCase;
    std::u16string Line;
    std::size_t From;
    std::size_t Expected;
};

void PrintTo(const FindCase& c, std::ostream* out) { *out << c.Name; }

std::u16string Xs(std::size_t count) { return std::u16string(count, u'x'); }

const std::vector<FindCase> FindCases = {
    {"FromAtAPlace", u"ab", Ignore, u"xxABxab", 2, 2},
    {"APlaceBeforeFromIsPassedOver", u"ab", Ignore, u"xxABxab", 3, 5},
    {"NoPlaceAtOrAfterFrom", u"ab", Ignore, u"xxABxab", 6, None},
    {"FromAtTheEndOfTheLine", u"ab", Ignore, u"xxABxab", 7, None},
    {"FromPastTheEndOfTheLine", u"ab", Ignore, u"xxABxab", 100, None},
    {"AnEmptyTextOccursNowhere", u"", Match, u"abc", 0, None},
    {"MatchingCaseTakesTheSameUnitsOnly", u"abc", Match, u"ABC aBc abc", 0, 8},
    {"IgnoringCaseTakesEveryCase", u"abc", Ignore, u"ABC aBc abc", 1, 4},
    {"MatchingCaseDotlessIIsNotI", u"file", Match, u"f\u0131le file", 0, 5},
    {"IgnoringCaseDotlessIIsI", u"file", Ignore, u"f\u0131le file", 0, 0},
    {"MatchingCaseNonAsciiLettersKeepTheirCase", u"\u00E9", Match, u"\u00C9\u00E9", 0, 1},
    // U+1F0A0 is the pair D83C DCA0: its halves count as a pair even when `from` is between
    // them.
    {"ALowHalfAtFromIsNoMatch", u"\xDCA0", Match, u"\U0001F0A0\xDCA0", 1, 2},
    {"ALowHalfAtFromIsNoMatchIgnoringCase", u"\xDCA0", Ignore, u"\U0001F0A0\xDCA0", 1, 2},
    {"AHighHalfAtTheEndIsNoMatch", u"a\xD83C", Ignore, u"A\U0001F0A0 a\xD83C", 0, 4},
    // The lines below are long enough for both vector scans.
    {"AMatchAfterFromInTheBlockOfOneBeforeIt", u"q", Match, Xs(5) + u"q" + Xs(10) + u"q" + Xs(30),
     6, 16},
    {"AMatchInTheLastPlace", u"zq", Ignore, Xs(37) + u"ZQ", 30, 37},
    {"AMatchInTheLastBlockAfterACandidate", u"qz", Match, Xs(20) + u"q" + Xs(10) + u"qz" + Xs(3),
     21, 31},
    {"ProbesFarApart", u"zeeeeeeeeeeq", Ignore,
     Xs(9) + u"zeeeeeeeeeq zeeeeeeeeeeeq " + u"ZEEEEEEEEEEQ" + Xs(20), 0, 35},
    {"MatchingCaseProbesFarApart", u"zeeeeeeeeeeq", Match,
     Xs(9) + u"ZEEEEEEEEEEQ zeeeeeeeeeeq" + Xs(20), 3, 22},
};

class TextMatcherFindTest : public testing::TestWithParam<FindCase> {};

TEST_P(TextMatcherFindTest, FindsTheFirstPlaceAtOrAfterFrom) {
    const FindCase& c = GetParam();
    for (SimdLevel level : RunnableSimdLevels())
        EXPECT_EQ(TextMatcher(c.Text, c.IgnoreCase, level).Find(c.Line, c.From), c.Expected)
            << NameOf(level);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextMatcherFindTest, testing::ValuesIn(FindCases),
                         [](const testing::TestParamInfo<FindCase>& row) {
                             return row.param.Name;
                         });

// Random texts in random lines of units chosen to collide under upper-casing, in both modes.
TEST(TextMatcherTest, EveryLevelFindsAsThePlainRuleOnRandomLines) {
    const std::u16string alphabet =
        u"aAbB\u0131Ii\u017FsS\u03C3\u03C2\u03A3\u0345\u03B9\u0399\u1FBE\u00DF\xD800\xDC00"
        u"\u65E5\u212Ak-";
    const std::vector<SimdLevel> levels = RunnableSimdLevels();
    std::mt19937 random(12345);
    auto unit = [&] { return alphabet[random() % alphabet.size()]; };
    for (int round = 0; round < 300; ++round) {
        std::u16string text(1 + random() % 4, u' ');
        for (char16_t& u : text) u = unit();
        std::vector<TextMatcher> matchers;
        for (bool ignoreCase : {Ignore, Match})
            for (SimdLevel level : levels) matchers.emplace_back(text, ignoreCase, level);
        for (int k = 0; k < 20; ++k) {
            std::u16string line(random() % 70, u' ');
            for (char16_t& u : line) u = unit();
            for (std::size_t m = 0; m < matchers.size(); ++m) {
                const bool ignoreCase = m < levels.size();
                SCOPED_TRACE(::testing::Message()
                             << "round " << round << " ignore case " << ignoreCase << " "
                             << NameOf(levels[m % levels.size()]));
                ExpectFindsAsThePlainRule(matchers[m], line, text, ignoreCase);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Fixed texts whose probes are rare and common letters, case variants (dotless i, long s,
// Kelvin sign) and surrogates, in random lines long enough to cross many vector blocks.
TEST(TextMatcherTest, EveryLevelFindsAsThePlainRuleOnLongRandomLines) {
    const char16_t high = 0xD83D, low = 0xDE00;
    const std::u16string alphabet =
        u"eErRoOiIsSxzZq\u0131\u017F\u212A\u00E9\u00C9kK "s + high + low;
    const std::vector<std::u16string> texts = {
        u"e",    u"er", u"error",   u"is",  u"sIs",         u"xz",        u"zq",
        u"qerx", u"k",  u"\u00E9r", {high}, u"\U0001F600e", u"ezzzzzzze", u"\u0131s"};
    const std::vector<SimdLevel> levels = RunnableSimdLevels();
    std::vector<TextMatcher> matchers;
    for (const std::u16string& text : texts)
        for (bool ignoreCase : {Ignore, Match})
            for (SimdLevel level : levels) matchers.emplace_back(text, ignoreCase, level);
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        std::u16string line;
        const int length = static_cast<int>(random() % 90);
        for (int k = 0; k < length; ++k) line.push_back(alphabet[random() % alphabet.size()]);
        for (std::size_t m = 0; m < matchers.size(); ++m) {
            const std::size_t t = m / (2 * levels.size());
            const bool ignoreCase = m % (2 * levels.size()) < levels.size();
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << " text " << t << " ignore case " << ignoreCase
                         << " " << NameOf(levels[m % levels.size()]));
            ExpectFindsAsThePlainRule(matchers[m], line, texts[t], ignoreCase);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
