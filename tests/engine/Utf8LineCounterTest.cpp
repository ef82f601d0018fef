// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "CodePage.h"
#include "SimdLevels.h"
#include "TStringList.h"
#include "UpperCase.h"
#include "Utf8LineCounter.h"

using namespace std::string_literals;

namespace {

// The count of the decode-and-match path: the bytes read as lines in the UTF-8 code page, each
// line tested with the plain upper-case-and-find containment.
int DecodedCount(const std::string& bytes, const std::u16string& text) {
    TStringList lines;
    lines.LoadFromBytes(bytes, CodePage::Utf8(), u"test");
    int count = 0;
    for (int j = 0; j < lines.Count(); ++j)
        if (ContainsIgnoreCase(lines[j], text)) ++count;
    return count;
}

// The count of the worker's decoded path: the same lines, tested with the prepared matcher.
int MatcherCount(const TStringList& lines, const TextMatcher& matcher) {
    int count = 0;
    for (int j = 0; j < lines.Count(); ++j)
        if (matcher.Contains(lines[j])) ++count;
    return count;
}

int MatcherCount(const std::string& bytes, const std::u16string& text, SimdLevel level) {
    TStringList lines;
    lines.LoadFromBytes(bytes, CodePage::Utf8(), u"test");
    return MatcherCount(lines, TextMatcher(text, true, level));
}

// The bytes go to an allocation of their exact size, so that a read past their end is caught
// by the address sanitizer.
int ByteCount(const std::string& bytes, const Utf8LineCounter& counter) {
    EXPECT_TRUE(counter.Usable());
    std::unique_ptr<char[]> exact(new char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return counter.CountLines(std::string_view(exact.get(), bytes.size()));
}

int ByteCount(const std::string& bytes, const std::u16string& text,
              SimdLevel level = BestSimdLevel()) {
    return ByteCount(bytes, Utf8LineCounter(text, level));
}

struct Case {
    const char* Name;
    std::string Bytes;
    std::u16string Text;
    int Expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.Name; }

std::string Repeat(const std::string& part, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += part;
    return all;
}

const std::string Dotless = "\xC4\xB1";  // U+0131, upper-cases to I
const std::string LongS = "\xC5\xBF";    // U+017F, upper-cases to S
// U+1F0A0, the pair D83C DCA0: its last byte is A0, the byte that, alone, decodes to U+DCA0.
const std::string Card = "\xF0\x9F\x82\xA0";

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"LfLines", "error\nfoo\nERROR x\n", u"error", 2},
        {"CrLines", "error\rfoo\rErRoR", u"error", 2},
        {"CrLfLines", "a error\r\nb\r\nerror\r\n", u"error", 2},
        {"LfCrLines", "error\n\rerror\n\r", u"error", 2},
        {"OnceePerLine", "error error ERROR\nerror", u"error", 2},
        {"EmptyLinesOnly", "\n\n\r\n\r", u"e", 0},
        {"NoBreakAtEnd", "xx\nyyerror", u"error", 1},
        {"EndsAtNul", "error\nab\0error\n"s, u"error", 1},
        {"NulInsideMatch", "err\0or\nerror"s, u"error", 0},
        {"NulAtStart", "\0error"s, u"error", 0},
        {"InvalidBytesAround",
         "\xFF"
         "error\xC4\nerr\x80or\n\xE2\x82"
         "error",
         u"error", 2},
        {"LeadByteBeforeBreak", "\xC4\nI\n\xC5\r\nS", u"i", 1},
        {"DotlessIMatchesI", "x" + Dotless + "d\nID\nid\n" + LongS + "\n", u"id", 3},
        {"LongSMatchesS", LongS + "ize\nSIZE\nsi ze\n", u"size", 2},
        {"LongSInPatternUpper",
         "\xC5"
         "ize\n" +
             LongS,
         u"\u017Fize", 0},
        {"DotlessIAndLongSTogether", "x" + Dotless + LongS + Dotless + "y\n", u"isi", 1},
        {"HalfOfDotlessIDoesNotMatch",
         "\xB1"
         "d\n\xC4"
         "d\n\xC4\xC4\xB1"
         "d",
         u"id", 1},
        {"PatternSpansMultiByteChar", "aé b\nAÉB\nab\n", u"ab", 1},
        {"NonAsciiPatternUpperIsAscii", "FILE\nfile\nfıle\nfi le", u"f\u0131le", 3},
        {"PatternWithBreakNeverMatches", "a\nb\na\r\nb", u"a\nb", 0},
        {"PatternLongerThanText", "err", u"error", 0},
        {"MatchAtVeryEnd", Repeat("x", 40) + "error", u"error", 1},
        {"MatchAtVeryStart", "error" + Repeat("x", 40), u"error", 1},
        {"MatchAcross16Edge", Repeat("x", 13) + "error\n" + Repeat("y", 30), u"error", 1},
        {"MatchAcross32Edge", Repeat("x", 29) + "eRRor\n" + Repeat("y", 30), u"error", 1},
        {"DotlessIAcross32Edge", Repeat("x", 31) + Dotless + "d" + Repeat("y", 40), u"id", 1},
        {"ManyShortLines", Repeat("e\nx\nE\r\n", 40), u"e", 80},
        {"CandidatesWithoutMatch", Repeat("erro rror erorr ", 10) + "\n", u"error", 0},
        {"SingleUnitText", "abc\nxyz\nABC\n", u"b", 2},
        {"DigitsAndPunctuation", "a->b\nx->\n-> \n", u"->", 3},
        {"FourByteSequencesAroundMatches",
         Card + "error" + Card + "\n\xF0\x9F" + "error\n" + Card + "erro\n", u"error", 2},
        // The texts below hold surrogates: the byte path leaves them to the decoded path. A
        // match never begins or ends between the two halves of a pair.
        {"LoneByteIsNotTheLastByteOfASequence",
         "x" + Card + "\n" + Card + "\xA0\n\xF0\x9F\xA0\n\xA0\xA0\n" + Card, u"\xDCA0", 3},
        {"EncodedSurrogatesAreLoneBytes", "\xED\xA0\xBC\xED\xB2\xA0\n", u"\xDCA0", 1},
        {"TextBeginningWithALowSurrogate", Card + "a\n\xA0" + "A\n" + Card + "\xA0" + "a",
         u"\xDCA0"
         u"a",
         2},
        {"TextEndingWithAHighSurrogate", "a" + Card + "\nA\xF0\x9F\x82\n", u"a\xD83C", 0},
        {"TextOfTheTwoInnerHalves", Card + Card + "\n\xA0" + Card, u"\xDCA0\xD83C", 0},
        {"TextOfAWholePair", "x" + Card + "y\n\xF0\x9F\x82\n" + Card, u"\U0001F0A0", 2},
        // The scan looks first for the text's rarest units, wherever they stand in it.
        {"RareUnitLast", Repeat("eeeeeeee ", 8) + "eeez\n" + Repeat("e", 40) + "\nEEEZ", u"eeez",
         2},
        {"RareUnitFirst", Repeat("zeee", 20) + "\nqeee\n" + Repeat("e", 70), u"qeee", 1},
        {"RareUnitsAroundCommonOnes",
         Repeat("x", 35) + "qeeeeeeeeej\n" + Repeat("qej ", 20) + "\nQEEEEEEEEEJ", u"qeeeeeeeeej",
         2},
        {"RareUnitAfterLongS", Repeat("zq", 20) + LongS + "zq\n" + "szq\n" + "s zq", u"szq", 2},
        {"MatchInLastPlaceOfLongText", Repeat("abcdefgh", 9) + "xyzzy", u"xyzzy", 1},
        {"CandidatesInOneBlockAfterAMatch",
         "qq qz qzq\nqzq qzq\n" + Repeat("qzx", 30) + "\nqzq" + Repeat(" ", 40), u"qzq", 3},
    };
    return cases;
}

class ByteSearchTest : public testing::TestWithParam<Case> {};

TEST_P(ByteSearchTest, CountsAsTheDecodedLinesDo) {
    const Case& c = GetParam();
    ASSERT_EQ(TStringList::EncodingOfMark(c.Bytes), TEncoding::CodePage);
    EXPECT_EQ(DecodedCount(c.Bytes, c.Text), c.Expected);
    for (SimdLevel level : RunnableSimdLevels())
        EXPECT_EQ(MatcherCount(c.Bytes, c.Text, level), c.Expected) << NameOf(level);
    if (Utf8LineCounter(c.Text).Usable()) {
        for (SimdLevel level : RunnableSimdLevels())
            EXPECT_EQ(ByteCount(c.Bytes, c.Text, level), c.Expected) << NameOf(level);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteSearchTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.Name; });

// The search counts on the bytes only where this says CodePage, so it must agree with the
// marks that LoadFromBytes acts on, short files included.
TEST(ByteSearchTableTest, OnlyFilesWithoutAMarkAreCountedOnTheirBytes) {
    struct Row {
        std::string Bytes;
        TEncoding Expected;
    };
    const std::vector<Row> rows = {
        {"", TEncoding::CodePage},
        {"\xEF\xBB", TEncoding::CodePage},
        {"\xEF\xBB\xBF", TEncoding::Utf8},
        {"\xEF\xBB\xBF"
         "abc",
         TEncoding::Utf8},
        {"\xFF", TEncoding::CodePage},
        {"\xFF\xFE", TEncoding::Utf16LE},
        {"\xFF\xFE\0\0"s, TEncoding::Utf16LE},
        {"\xFE\xFF"
         "a",
         TEncoding::Utf16BE},
        {"\xBB\xEF\xBF", TEncoding::CodePage},
        {"a\xEF\xBB\xBF", TEncoding::CodePage},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TStringList::EncodingOfMark(row.Bytes), row.Expected)
            << testing::PrintToString(row.Bytes);
        TStringList lines;
        try {
            lines.LoadFromBytes(row.Bytes, CodePage::Utf8(), u"test");
        } catch (...) {
            continue;  // the UTF-16 mark followed by one byte
        }
        EXPECT_EQ(lines.Encoding, row.Expected) << testing::PrintToString(row.Bytes);
    }
}

// The byte path relies on every non-ASCII unit whose upper form is ASCII having a UTF-8 form of
// its own: none may be a surrogate. The random strings below draw on all of them.
TEST(ByteSearchTableTest, NonAsciiUnitsWithAsciiUpperAreNoSurrogates) {
    const std::u16string units = Utf8LineCounter::NonAsciiUnitsWithAsciiUpper();
    EXPECT_FALSE(units.empty());
    for (char16_t unit : units) {
        EXPECT_FALSE(unit >= 0xD800 && unit <= 0xDFFF) << int(unit);
        EXPECT_LT(UpperUnit(unit), 0x80) << int(unit);
    }
}

// Among them every text with a surrogate: the byte path has no rule for the halves of a pair.
TEST(ByteSearchTableTest, TextWhoseUpperFormIsNotAsciiIsLeftToTheDecodedPath) {
    EXPECT_FALSE(Utf8LineCounter(u"\u00E9t\u00E9").Usable());
    EXPECT_FALSE(Utf8LineCounter(u"\u00DF").Usable());
    EXPECT_TRUE(Utf8LineCounter(u"\u0131d").Usable());
    for (const char16_t* text : {u"\xDCA0", u"e\xDCA0", u"\xD83C", u"\U0001F0A0", u"\xDC65"})
        EXPECT_FALSE(Utf8LineCounter(text).Usable()) << CodePage::Utf8().ToNarrow(text);
}

// Every level counts as the best one, on the texts of the table, for any choice of level (the
// search takes the best; a processor without AVX2 takes SSE2).
TEST(ByteSearchTableTest, EveryLevelIsUsable) {
    EXPECT_EQ(UsableSimdLevel(SimdLevel::Portable), SimdLevel::Portable);
    EXPECT_EQ(UsableSimdLevel(BestSimdLevel()), BestSimdLevel());
    EXPECT_EQ(UsableSimdLevel(SimdLevel::Avx2), BestSimdLevel());
}

// Random byte strings from a small alphabet that is rich in breaks, NULs, invalid bytes, the
// halves of the two-byte forms, four-byte sequences whole and cut short, and the letters of the
// texts, long enough to cross many vector blocks, against texts with and without I and S, and
// texts with surrogates (lone ones, and halves of the pairs in the strings), where the byte
// path steps aside and the decoded path's matcher must agree with the plain rule.
TEST(ByteSearchRandomTest, CountsAsTheDecodedLinesDo) {
    std::vector<std::string> alphabet = {"e",
                                         "E",
                                         "r",
                                         "R",
                                         "o",
                                         "i",
                                         "I",
                                         "s",
                                         "S",
                                         "x",
                                         "\xC4",
                                         "\xB1",
                                         "\xC5",
                                         "\xBF",
                                         "\r",
                                         "\n",
                                         std::string(1, '\0'),
                                         "\xFF",
                                         "\xE2\x84\xAA",
                                         "\xC3\xA9",
                                         Card,
                                         "\xF0\x9F\x82",
                                         "\xA0",
                                         "\x82",
                                         "\xF0\x90\x80\x80",
                                         "\xED\xA0\xBC",
                                         "\xF4\x90\x80\x80",
                                         "\xC0\xAF"};
    for (char16_t unit : Utf8LineCounter::NonAsciiUnitsWithAsciiUpper()) {
        std::u16string wide(1, unit);
        alphabet.push_back(CodePage::Utf8().ToNarrow(wide));
    }
    const std::vector<std::u16string> texts = {
        u"e", u"er", u"error", u"is", u"sIs", u"rise", u"i", u"ss", u"xerr", u"rrox", u"ierx",
        u"sxe", u"ex", u"x",
        // Lone surrogates, the halves of U+1F0A0 and U+10000, and whole pairs.
        u"\xDCA0",
        u"\xDCA0"
        u"e",
        u"e\xDCA0", u"\xD83C", u"e\xD83C", u"\xDCA0\xD83C", u"\xDC82\xDCA0", u"\xDC00", u"\xD800",
        u"\U0001F0A0", u"\U0001F0A0\xDCA0"};
    const std::vector<SimdLevel> levels = RunnableSimdLevels();
    std::vector<Utf8LineCounter> counters;
    std::vector<TextMatcher> matchers;
    for (const std::u16string& text : texts) {
        for (SimdLevel level : levels) {
            counters.emplace_back(text, level);
            matchers.emplace_back(text, true, level);
        }
    }
    std::mt19937 random(20261215);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const int pieces = static_cast<int>(random() % 120);
        // Most strings carry no NUL, so that their whole length is looked at.
        const bool allowNul = random() % 4 == 0;
        for (int k = 0; k < pieces; ++k) {
            const std::string& piece = alphabet[random() % alphabet.size()];
            if (!allowNul && piece == std::string(1, '\0')) continue;
            bytes += piece;
        }
        if (TStringList::EncodingOfMark(bytes) != TEncoding::CodePage) continue;
        TStringList lines;
        lines.LoadFromBytes(bytes, CodePage::Utf8(), u"test");
        for (std::size_t t = 0; t < texts.size(); ++t) {
            const int expected = DecodedCount(bytes, texts[t]);
            for (std::size_t l = 0; l < levels.size(); ++l)
                ASSERT_EQ(MatcherCount(lines, matchers[t * levels.size() + l]), expected)
                    << "round " << round << " text " << CodePage::Utf8().ToNarrow(texts[t]) << " "
                    << NameOf(levels[l]);
            // Texts with surrogates are left to the decoded path.
            if (!counters[t * levels.size()].Usable()) continue;
            for (std::size_t l = 0; l < levels.size(); ++l)
                ASSERT_EQ(ByteCount(bytes, counters[t * levels.size() + l]), expected)
                    << "round " << round << " text " << CodePage::Utf8().ToNarrow(texts[t]) << " "
                    << NameOf(levels[l]);
        }
    }
}

}  // namespace
