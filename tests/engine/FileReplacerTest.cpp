// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "FileReplacer.h"
#include "LinePattern.h"
#include "LineReplacement.h"
#include "LockedFile.h"
#include "ReplaceInLine.h"
#include "TStringList.h"
#include "TStringListSeam.h"
#include "TempFolder.h"
#include "TextMatcher.h"
#include "Utf16.h"

namespace {

// What a replace made of a file's bytes when it read the whole text as lines, replaced in
// each line and wrote the lines back: the reference the replacer must agree with, byte for
// byte, refusals included. nullopt when the file is refused.
std::optional<std::string> LineByLine(const TempFolder& folder, const std::string& bytes,
                                      const LinePattern& matcher, const std::u16string& replacement,
                                      bool replaceAll, const CodePage& codePage) {
    const std::string path = folder.Write("file", bytes);
    try {
        LockedFile file(codePage.Utf8().ToWide(path));
        TStringList lines;
        TStringListSeam::LoadFromFile(lines, file, codePage);
        const LineReplacement with(matcher, replacement);
        std::vector<LinePattern::Range> matches;
        std::u16string newLine;
        for (int j = 0; j < lines.Count(); ++j) {
            const std::u16string_view line = lines[j];
            if (!ReplaceInLine(line, matcher, with, replaceAll, matches, newLine)) continue;
            if (newLine == line) continue;
            const bool stop = !replaceAll && codePage.ToNarrow(line) != codePage.ToNarrow(newLine);
            TStringListSeam::Put(lines, j, newLine);
            if (stop) break;
        }
        TStringListSeam::SaveToFile(lines, file, codePage);
    } catch (const EFileError&) {
        return std::nullopt;
    }
    return folder.Read(path);
}

// Pieces of text in UTF-8 (invalid bytes included), joined at random into files.
const std::vector<std::string> Pieces = {"needle",  "NEEDLE",   "NeEdLe",       "nee",
                                         "dle",     "\r",       "\n",           "\r\n",
                                         "\n\r",    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                         "\xFF",    "\x80",     "\xED\xA0\x80", "abc",
                                         " ",       "x",        "\xC5\xBF",     "\xC4\xB1",
                                         "\xC3\x89"};

// The texts looked for and put in their place, as wide text.
const std::vector<std::u16string> Patterns = {u"needle",     u"e",      u"NEE",    u"\u00E9",
                                              u"\U0001F600", u"\xDE00", u"\xD83D", u"\xDCFF",
                                              u"dle\r",      u"ee",     u""};
const std::vector<std::u16string> Replacements = {
    u"pin", u"", u"needle", u"NEEDLE", u"\u20AC\u20AC", u"\xDCFF", u"\U0001F600", u"\u0100", u"e"};

std::string MakeFile(std::mt19937& rng, int& kind) {
    std::string text;
    const int count = static_cast<int>(rng() % 40);
    for (int k = 0; k < count; ++k) text += Pieces[rng() % Pieces.size()];
    if (rng() % 50 == 0) text.insert(rng() % (text.size() + 1), 1, '\0');
    kind = static_cast<int>(rng() % 4);
    switch (kind) {
        case 1:
            return "\xEF\xBB\xBF" + text;
        case 2:
        case 3: {
            std::u16string wide = CodePage::Utf8().ToWide(text);
            if (rng() % 6 == 0) wide.insert(rng() % (wide.size() + 1), 1, u'\xD83D');
            std::string bytes = kind == 2 ? "\xFF\xFE" : "\xFE\xFF";
            AppendUtf16(wide, kind == 2, bytes);
            if (rng() % 20 == 0) bytes.push_back('x');  // an odd byte
            return bytes;
        }
        default:
            return text;
    }
}

// Random files in every encoding, each replaced at every chunk size in all four modes and both
// code pages, against the line-by-line reference. Small chunks put chunk borders inside lines,
// characters, surrogate pairs and matches. `patterns` are expressions with `regex`, and
// `replacements` then templates of their groups.
void ReplacesAsLineByLine(const std::vector<std::u16string>& patterns,
                          const std::vector<std::u16string>& replacements, bool regex, int rounds) {
    TempFolder folder("/dev/shm");
    std::mt19937 rng(20261216);
    const std::vector<std::size_t> chunks = {4, 5, 6, 9, 64, FileReplacer::DefaultChunkBytes};
    const CodePage* codePages[] = {&CodePage::Utf8(), &CodePage::Windows1252()};
    for (int round = 0; round < rounds; ++round) {
        int kind = 0;
        const std::string bytes = MakeFile(rng, kind);
        const std::u16string& pattern = patterns[rng() % patterns.size()];
        const std::u16string& replacement = replacements[rng() % replacements.size()];
        const bool replaceAll = rng() % 2 == 0;
        const bool ignoreCase = rng() % 2 == 0;
        const CodePage& codePage = *codePages[rng() % 2];
        const LinePattern matcher(pattern, ignoreCase, regex);
        const std::optional<std::string> expected =
            LineByLine(folder, bytes, matcher, replacement, replaceAll, codePage);
        for (std::size_t chunk : chunks) {
            FileReplacer replacer(matcher, replacement, replaceAll, codePage, chunk);
            std::string out;
            std::optional<std::string> got;
            try {
                got = replacer.Replace(bytes, out, "file") ? out : bytes;
            } catch (const EFileError&) {
                got = std::nullopt;
            }
            ASSERT_EQ(got.has_value(), expected.has_value())
                << "round " << round << " chunk " << chunk << " kind " << kind;
            if (expected) {
                ASSERT_EQ(*got, *expected)
                    << "round " << round << " chunk " << chunk << " kind " << kind << " all "
                    << replaceAll << " ignore " << ignoreCase << " page " << codePage.Name();
            }
            if (!expected) continue;
            // A choice of every occurrence is the plain replace; a choice of none changes
            // nothing; the observer sees each occurrence counted, numbered in order.
            const int count = replacer.Replacements();
            int observed = 0;
            replacer.Observe([&](const FileReplacer::Occurrence& found) {
                ASSERT_EQ(found.Index, observed);
                ++observed;
            });
            replacer.Choose([](int) { return true; });
            const std::string every = replacer.Replace(bytes, out, "file") ? out : bytes;
            ASSERT_EQ(every, *expected) << "round " << round << " chunk " << chunk;
            ASSERT_EQ(observed, count) << "round " << round << " chunk " << chunk;
            replacer.Observe({});
            replacer.Choose([](int) { return false; });
            ASSERT_FALSE(replacer.Replace(bytes, out, "file")) << "round " << round;
            ASSERT_EQ(replacer.Replacements(), 0);
        }
    }
}

TEST(FileReplacerTest, MakesTheBytesOfALineByLineReplace) {
    ReplacesAsLineByLine(Patterns, Replacements, false, 1500);
}

// Expressions: groups put in, empty matches, anchors, classes that meet pairs and bytes that are
// not UTF-8; lines are decoded whole at every chunk size.
TEST(FileReplacerTest, MakesTheBytesOfALineByLineReplaceWithExpressions) {
    ReplacesAsLineByLine({u"ne+dle", u"(n)(e+)", u"^.", u"e*", u"$", u"\\bx\\b", u"[^a-z]+",
                          u"\\x{1F600}|\\s", u"(?P<w>\\w)\\r?"},
                         {u"pin", u"", u"[$0]", u"$$${0}", u"${0}\u00E9"}, true, 600);
}

// Nothing to change: false, whatever the file, and a file of many lines keeps no copy.
TEST(FileReplacerTest, SaysWhenNothingChanges) {
    const TextMatcher matcher(u"needle", true);
    FileReplacer replacer(matcher, u"pin", true, CodePage::Utf8());
    std::string out;
    for (const std::string bytes : {"", "\xEF\xBB\xBF", "no match\r\nhere\n", "a\rneedl\n"})
        EXPECT_FALSE(replacer.Replace(bytes, out, "file")) << bytes;
    const TextMatcher same(u"needle", false);
    FileReplacer identical(same, u"needle", true, CodePage::Utf8());
    EXPECT_FALSE(identical.Replace("a needle\n", out, "file"));
}

// A choice replaces the occurrences it says yes to and keeps the others' text; the occurrences
// are those of a plain replace, numbered in file order, so that with the first occurrence only
// leaving the first out takes no later one in its place.
struct ChoiceCase {
    const char* Name;
    std::string Bytes;
    std::u16string Pattern;
    std::u16string Replacement;
    bool ReplaceAll;
    bool IgnoreCase;
    const CodePage* Page;
    std::vector<int> Chosen;
    std::optional<std::string> Expected;  // nullopt: the bytes stay as they are
    std::size_t Chunk = FileReplacer::DefaultChunkBytes;
};

std::string Utf16LE(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    AppendUtf16(text, true, bytes);
    return bytes;
}

TEST(FileReplacerTest, ReplacesOnlyTheChosenOccurrences) {
    const CodePage* utf8 = &CodePage::Utf8();
    const ChoiceCase cases[] = {
        {"every line, some chosen",
         "a x a\r\na a\n",
         u"a",
         u"bb",
         true,
         false,
         utf8,
         {0, 3},
         "bb x a\r\na bb\n"},
        {"every line, all chosen",
         "a x a\r\na a\n",
         u"a",
         u"bb",
         true,
         false,
         utf8,
         {0, 1, 2, 3},
         "bb x bb\r\nbb bb\n"},
        {"every line, none chosen", "a x a\n", u"a", u"bb", true, false, utf8, {}, std::nullopt},
        {"first only, chosen", "a a\na\n", u"a", u"b", false, false, utf8, {0}, "b a\na\n"},
        {"first only, not chosen: no later one instead",
         "a a\na\n",
         u"a",
         u"b",
         false,
         false,
         utf8,
         {1, 2},
         std::nullopt},
        // Windows-1252 narrows "\u0100" to "A": the first line's narrow form stays, so the first
        // occurrence only goes on to the second line, and each can be chosen.
        {"first only, several lines, some chosen",
         Utf16LE(u"\u0100\n\u0100\n\u0100\n"),
         u"\u0100",
         u"A",
         false,
         false,
         &CodePage::Windows1252(),
         {1},
         Utf16LE(u"\u0100\nA\n\u0100\n")},
        {"texts like the replacement are not numbered",
         "A a A\n",
         u"a",
         u"a",
         true,
         true,
         utf8,
         {1},
         "A a a\n"},
        {"a line decoded in chunks",
         "xxaxxaxxaxx\n",
         u"a",
         u"b",
         true,
         false,
         utf8,
         {1},
         "xxaxxbxxaxx\n",
         4},
    };
    for (const ChoiceCase& c : cases) {
        const TextMatcher matcher(c.Pattern, c.IgnoreCase);
        FileReplacer replacer(matcher, c.Replacement, c.ReplaceAll, *c.Page, c.Chunk);
        const std::vector<int> chosen = c.Chosen;
        replacer.Choose([&chosen](int k) {
            return std::find(chosen.begin(), chosen.end(), k) != chosen.end();
        });
        std::string out;
        const bool changed = replacer.Replace(c.Bytes, out, "file");
        EXPECT_EQ(changed, c.Expected.has_value()) << c.Name;
        if (changed && c.Expected) {
            EXPECT_EQ(out, *c.Expected) << c.Name;
            EXPECT_EQ(replacer.Replacements(), static_cast<int>(chosen.size())) << c.Name;
        }
    }
}

}  // namespace
