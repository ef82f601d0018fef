// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "MatchLines.h"
#include "RecordingHost.h"
#include "SearchThread.h"
#include "TStringList.h"
#include "TempFolder.h"

using namespace std::string_literals;

namespace {

// The lines as grep -n -C writes them: "N:text" for a line that holds the text, with each mark
// in brackets, "N-text" for context, "--" between groups. Text is written as UTF-8 (a lone
// surrogate that stands for a byte as that byte).
std::vector<std::string> Rendered(const MatchLines& matches) {
    std::vector<std::string> out;
    for (const MatchLines::Line& line : matches.Lines()) {
        if (line.StartsGroup && !out.empty()) out.push_back("--");
        std::u16string text;
        std::size_t at = 0;
        for (const MatchLines::Range& mark : line.Marks) {
            text += line.Text.substr(at, mark.Start - at) + u"[" +
                    line.Text.substr(mark.Start, mark.Length) + u"]";
            at = mark.Start + mark.Length;
        }
        text += line.Text.substr(at);
        out.push_back(std::to_string(line.Number) + (line.Matches() ? ":" : "-") +
                      CodePage::Utf8().ToNarrow(text));
    }
    return out;
}

struct Case {
    const char* Name;
    std::string Bytes;
    std::string Text;  // narrow in Page, as the search holds it
    const CodePage* Page;
    int Before;
    int After;
    std::vector<std::string> Expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.Name; }

std::string Utf16Le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text)
        bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    return bytes;
}

std::string Utf16Be(const std::u16string& text) {
    std::string bytes = "\xFE\xFF";
    for (char16_t unit : text)
        bytes += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    return bytes;
}

const CodePage* const Utf8 = &CodePage::Utf8();
const CodePage* const Cp1252 = &CodePage::Windows1252();

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"LineBreaks",
         "abc\r\nx\rABC\n\nzAbCz\n\rabc",
         "abc",
         Utf8,
         0,
         0,
         // CR LF, CR and LF end one line each; LF CR leaves the empty line 6 between.
         {"1:[abc]", "--", "3:[ABC]", "--", "5:z[AbC]z", "--", "7:[abc]"}},
        {"OccurrencesDoNotOverlap",
         "aaaa\naaa\nxaAx",
         "aa",
         Utf8,
         0,
         0,
         {"1:[aa][aa]", "2:[aa]a", "3:x[aA]x"}},
        {"InvalidUtf8KeptAsItsBytes",
         "caf\xE9 CAFE\n\xFF\xFE"
         "cafe\nnothing",
         "cafe",
         Utf8,
         0,
         0,
         {"1:caf\xE9 [CAFE]", "2:\xFF\xFE[cafe]"}},
        {"InvalidByteInTheTextMatchesThatByte",
         "caf\xE9\ncaf\xC3\xA9\n",
         "\xE9",
         Utf8,
         0,
         0,
         {"1:caf[\xE9]"}},
        // U+1F480 is D83D DC80; the invalid byte 0x80 is the lone U+DC80: the text "\x80abc"
        // matches the lone one only, never the second half of the pair.
        {"SurrogateRuleUtf8",
         "\xF0\x9F\x92\x80"
         "abc\n\x80"
         "abc\n",
         "\x80"
         "abc",
         Utf8,
         0,
         0,
         {"2:[\x80"
          "abc]"}},
        {"SurrogateRuleUtf16",
         Utf16Le(u"\xD83D\xDC80"
                 u"abc\n\xDC80"
                 u"ABC"),
         "\x80"
         "abc",
         Utf8,
         0,
         0,
         {"2:[\x80"
          "ABC]"}},
        // Upper-casing is per unit: dotless i and long s become I and S; dotted I
        // stays as it is.
        {"CaseIsOneUnitForOne",
         "\xC4\xB1\xC5\xBF\nIS\n\xC4\xB0S\n",
         "is",
         Utf8,
         0,
         0,
         {"1:[\xC4\xB1\xC5\xBF]", "2:[IS]"}},
        {"NonAsciiTextIgnoringCase",
         "\xEF\xBB\xBF"
         "abc\n\xC3\x84"
         "bc\n",
         "\xC3\xA4"
         "BC",
         Utf8,
         0,
         0,
         {"2:[\xC3\x84"
          "bc]"}},
        {"Utf16LittleEndian",
         Utf16Le(u"x\r\nneedle\rNEEDLE\n"),
         "needle",
         Utf8,
         0,
         0,
         {"2:[needle]", "3:[NEEDLE]"}},
        {"Utf16BigEndianOddByteDropped",
         Utf16Be(u"\u00E9t\u00E9\nET\u00C9") + "\x01",
         "\xC3\xA9t\xC3\xA9",
         Utf8,
         0,
         0,
         {"1:[\xC3\xA9t\xC3\xA9]"}},
        {"CodePage1252",
         "caf\xE9\r\nCAF\xC9\r\n\x80 5",
         "caf\xE9",
         Cp1252,
         0,
         0,
         {"1:[caf\xC3\xA9]", "2:[CAF\xC3\x89]"}},
        {"CodePage1252EuroSign", "caf\xE9\r\n\x80 5", "\x80", Cp1252, 0, 0, {"2:[\xE2\x82\xAC] 5"}},
        {"TextEndsAtNul", "abc\nabc\0abc\nabc"s, "abc", Utf8, 0, 0, {"1:[abc]", "2:[abc]"}},
        {"EmptyFile", "", "abc", Utf8, 2, 2, {}},
        {"ContextMergesAndGaps",
         "a\nb\nX\nc\nX\nd\ne\nf\ng\nh\nX\ni\n",
         "x",
         Utf8,
         2,
         2,
         {"1-a", "2-b", "3:[X]", "4-c", "5:[X]", "6-d", "7-e", "--", "9-g", "10-h", "11:[X]",
          "12-i"}},
        {"ContextAfterOnly",
         "X\na\nb\nX\nX\nc\n",
         "x",
         Utf8,
         0,
         1,
         {"1:[X]", "2-a", "--", "4:[X]", "5:[X]", "6-c"}},
        {"ContextBeforeOnlyAtTheStart",
         "X\na\nb\nX\n",
         "x",
         Utf8,
         3,
         0,
         {"1:[X]", "2-a", "3-b", "4:[X]"}},
        {"NoContextStillMarksGroups",
         "X\nX\na\nX\n",
         "x",
         Utf8,
         0,
         0,
         {"1:[X]", "2:[X]", "--", "4:[X]"}},
    };
    return cases;
}

class MatchLinesTest : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Cases, MatchLinesTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return param.param.Name;
                         });

TEST_P(MatchLinesTest, FindsTheLinesMarksAndContext) {
    const Case& c = GetParam();
    MatchLines matches(c.Text, *c.Page, c.Before, c.After);
    matches.Find(c.Bytes, u"case");
    EXPECT_EQ(Rendered(matches), c.Expected);
}

// The lines found are the lines the search counts: the worker's count of the same file (on its
// bytes or decoded, whichever it takes) equals MatchCount, also where no line is shown.
TEST_P(MatchLinesTest, CountsWhatTheSearchCounts) {
    const Case& c = GetParam();
    TempFolder folder;
    const std::string path = folder.Write("case.txt", c.Bytes);
    MatchLines matches(c.Text, *c.Page, c.Before, c.After);
    matches.Read(PathFromBytes(path), 524288);

    RecordingHost host(*c.Page);
    TStringList list;
    list.Add(PathFromBytes(path));
    host.Search.Request();
    new SearchThread(host, list, c.Text, 524288);
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Skipped.empty());
    const std::string counted = host.Rows.empty() ? "0" : host.Rows[0].Count;
    EXPECT_EQ(std::to_string(matches.MatchCount()), counted);
}

TEST(MatchLines, LineBytesAreTheFilesOwnBytes) {
    struct {
        std::string Bytes;
        std::string Text;
        const CodePage* Page;
        std::string Line;
    } cases[] = {
        {"x\r\nna\xEFve caf\xE9\r\n", "caf", Cp1252, "na\xEFve caf\xE9"},
        {"x\nbad \xFF\xC3 caf\xC3\xA9\n", "caf", Utf8, "bad \xFF\xC3 caf\xC3\xA9"},
        {Utf16Le(u"x\n\u20AC caf"), "caf", Cp1252, "\xE2\x82\xAC caf"},
        {"\xEF\xBB\xBF\xE2\x82\xAC caf", "caf", Cp1252, "\xE2\x82\xAC caf"},
    };
    for (const auto& c : cases) {
        MatchLines matches(c.Text, *c.Page);
        matches.Find(c.Bytes, u"case");
        ASSERT_EQ(matches.Lines().size(), 1u) << c.Line;
        EXPECT_EQ(matches.LineBytes(matches.Lines()[0]), c.Line);
    }
}

TEST(MatchLines, RefusesWhatTheSearchCannotRead) {
    TempFolder folder;
    MatchLines matches("abc", CodePage::Utf8());
    // Larger than the limit, as the worker's read refuses it.
    const std::string large = folder.Write("large.txt", "abc\nabc\n");
    EXPECT_THROW(matches.Read(PathFromBytes(large), 7), EFileError);
    matches.Read(PathFromBytes(large), 8);
    EXPECT_EQ(matches.MatchCount(), 2);
    // Invalid UTF-8 after the UTF-8 mark; the lines of the last file read are gone.
    const std::string invalid = folder.Write("invalid.txt",
                                             "\xEF\xBB\xBF"
                                             "abc\xFF\n");
    EXPECT_THROW(matches.Read(PathFromBytes(invalid), 524288), EFileError);
    EXPECT_TRUE(matches.Lines().empty());
    EXPECT_THROW(matches.Read(PathFromBytes(folder / "missing.txt"), 524288), EFileError);
}

}  // namespace
