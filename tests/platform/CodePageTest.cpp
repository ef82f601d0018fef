// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "CodePage.h"

namespace {

// One row of a table that is checked in both directions, so Bytes and Wide must be exact inverses.
// A wide text that encodes to bytes which decode to something else belongs in
// Utf8EncodesSurrogates.
struct Utf8Case {
    const char* Name;
    // Built from a plain literal, a string ends at the first NUL, so a row with a NUL inside must
    // pass its length, as the "nul" row does with 3.
    std::string Bytes;
    std::u16string Wide;
};

// Every case decodes to the given units and encodes back to the very same bytes.
TEST(CodePageTest, Utf8DecodesAndRoundTripsBytes) {
    // A byte that belongs to no valid sequence becomes one unit, 0xDC00 plus the byte: FF gives
    // DCFF, and the overlong C0 AF gives DCC0 DCAF. The row "encoded escape" guards the inverse:
    // were ED B2 80 decoded as the single unit DC80, it would encode back to the one byte 80.
    // Literals are split after some hex escapes because a following letter such as b would be read
    // as another hex digit.
    const Utf8Case cases[] = {
        {"empty", "", u""},
        {"ascii", "Hello, world", u"Hello, world"},
        {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
        {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"highest character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"stray continuation", "\x80", u"\xDC80"},
        {"byte FF",
         "a\xFF"
         "b",
         u"a\xDCFF"
         u"b"},
        {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"overlong C1", "\xC1\xBF", u"\xDCC1\xDCBF"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
        {"overlong four-byte", "\xF0\x80\x80\xAF", u"\xDCF0\xDC80\xDC80\xDCAF"},
        {"encoded high surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"encoded low surrogate", "\xED\xBF\xBF", u"\xDCED\xDCBF\xDCBF"},
        {"encoded escape", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"lead F5", "\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"},
        {"truncated at end", "a\xE2\x82", u"a\xDCE2\xDC82"},
        {"truncated four-byte at end", "\xF0\x9F\x98", u"\xDCF0\xDC9F\xDC98"},
        {"truncated before ascii",
         "\xE2\x82"
         "A",
         u"\xDCE2\xDC82"
         u"A"},
        {"truncated before a valid sequence", "\xC3\xC3\xA9", u"\xDCC3\u00E9"},
        {"latin-1 text", "caf\xE9 cr\xE8me", u"caf\xDCE9 cr\xDCE8me"},
        {"lead alone", "\xC3", u"\xDCC3"},
    };
    const CodePage& utf8 = CodePage::Utf8();
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::u16string wide = utf8.ToWide(c.Bytes);
        EXPECT_EQ(wide, c.Wide);
        // Encodes the decoder's own output, so this is a true round trip of the bytes.
        EXPECT_EQ(utf8.ToNarrow(wide), c.Bytes);
        // The path functions take no code page and must follow the same table, so a file name that
        // is not valid UTF-8 survives the trip.
        EXPECT_EQ(PathFromBytes(c.Bytes), c.Wide);
        EXPECT_EQ(PathToBytes(c.Wide), c.Bytes);
    }
}

// Encoding only, since a replaced surrogate cannot be recovered. A lone surrogate becomes EF BF
// BD, except DC80 to DCFF, which turn back into the single bytes 80 to FF.
TEST(CodePageTest, Utf8EncodesSurrogates) {
    struct Case {
        const char* Name;
        std::u16string Wide;
        std::string Bytes;
    };
    // DC7F and DD00 sit just outside the two ends of the escape range. Pairing takes precedence
    // over escapes: D800 DC80 is the character U+10080, hence F0 90 82 80, not a replacement
    // followed by the byte 80.
    const Case cases[] = {
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"lone high",
         u"a\xD800"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {"lone high at end", u"a\xDBFF", "a\xEF\xBF\xBD"},
        {"lone low outside the escapes", u"\xDC00\xDC7F\xDD00",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"escapes", u"\xDC80\xDCFF", "\x80\xFF"},
        {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"high before escape", u"\xD800\xDC80", "\xF0\x90\x82\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CodePage::Utf8().ToNarrow(c.Wide), c.Bytes);
    }
}

// The block-wise ASCII paths must hand over correctly at every position: one non-ASCII
// character (or escaped byte) at each offset of a long ASCII text.
TEST(CodePageTest, NonAsciiAtEveryOffsetOfAsciiText) {
    // With 54 characters, the ASCII runs before and after the insert take each length from 0 to
    // 54.
    const std::string ascii = "The quick brown fox jumps over the lazy dog 0123456789";
    const std::pair<std::string, std::u16string> inserts[] = {
        {"\xC3\xA9", u"\u00E9"}, {"\xE2\x82\xAC", u"\u20AC"}, {"\xFF", u"\xDCFF"}};
    // The bound is inclusive so that the insert also lands after the last character.
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        for (const auto& [bytes, wide] : inserts) {
            std::string narrow = ascii.substr(0, at) + bytes + ascii.substr(at);
            // The two halves are decoded apart, so the expected text relies only on the decoding
            // of pure ASCII.
            std::u16string expected = CodePage::Utf8().ToWide(ascii.substr(0, at)) + wide +
                                      CodePage::Utf8().ToWide(ascii.substr(at));
            ASSERT_EQ(CodePage::Utf8().ToWide(narrow), expected) << at;
            ASSERT_EQ(CodePage::Utf8().ToNarrow(expected), narrow) << at;
        }
    }
}

// Bytes -> wide -> bytes is the identity for every byte string: all strings of two bytes and
// many random ones made of the bytes that matter to UTF-8.
TEST(CodePageTest, Utf8RoundTripIsIdentityForAnyBytes) {
    const CodePage& utf8 = CodePage::Utf8();
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(utf8.ToNarrow(utf8.ToWide(bytes)), bytes) << a << " " << b;
        }
    }
    const unsigned char pool[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                  0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                  0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may give other values under another one.
    std::mt19937 random(20261215);
    // Both bounds are inclusive, hence the minus one. sizeof equals the number of entries only
    // while the pool's elements are single bytes. A length of 0 tests the empty string.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1), length(0, 40);
    for (int round = 0; round < 200000; ++round) {
        std::string bytes(length(random), '\0');
        for (char& c : bytes) c = static_cast<char>(pool[pick(random)]);
        ASSERT_EQ(utf8.ToNarrow(utf8.ToWide(bytes)), bytes);
    }
}

// The append forms add to the caller's string and must not clear it first. Each direction is tried
// with a different code page.
TEST(CodePageTest, AppendKeepsWhatIsThere) {
    std::u16string wide = u"ab";
    CodePage::Utf8().AppendWide("c\xC3\xA9", wide);
    EXPECT_EQ(wide, u"abc\u00E9");
    std::string narrow = "x";
    CodePage::Windows1252().AppendNarrow(u"\u20AC", narrow);
    EXPECT_EQ(narrow, "x\x80");
}

TEST(CodePageTest, Windows1252DecodesEveryByteAndEncodesItBack) {
    // Indexed by byte minus 0x80, so 0x80 gives 20AC and 0x9F gives 0178. Bytes 81, 8D, 8F, 90 and
    // 9D stand for the control of the same number, which is what lets all 256 bytes survive the
    // round trip.
    const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    const CodePage& cp = CodePage::Windows1252();
    std::string all;
    std::u16string expected;
    for (int byte = 0; byte < 256; ++byte) {
        all += static_cast<char>(byte);
        // Outside 80 to 9F the unit equals the byte, for example E9 gives U+00E9.
        expected += byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : char16_t(byte);
    }
    EXPECT_EQ(cp.ToWide(all), expected);
    EXPECT_EQ(cp.ToNarrow(expected), all);
}

// Encoding only: best fit loses information, since U+0100 becomes A and would decode as a plain A.
TEST(CodePageTest, Windows1252EncodesBestFitOrQuestionMark) {
    struct Case {
        const char* Name;
        std::u16string Wide;
        std::string Bytes;
    };
    // A surrogate pair yields one question mark, but DC80 D800 is in the wrong order for a pair
    // and yields two. DC80 is no escape here, unlike in UTF-8. U+0080 has no byte because 80
    // already means the euro sign.
    const Case cases[] = {
        {"euro", u"\u20AC", "\x80"},
        {"own accented letter", u"\u00E9", "\xE9"},
        {"A with macron", u"\u0100", "A"},
        {"c with circumflex", u"\u0109", "c"},
        {"fullwidth A", u"\uFF21", "A"},
        {"superscript two is its own", u"\u00B2", "\xB2"},
        {"ligature fi is two letters", u"\uFB01", "?"},
        {"CJK", u"\u4E2D", "?"},
        {"C1 control the code page lacks", u"\u0080", "?"},
        {"non-BMP character is one question mark",
         u"a\U0001F600"
         u"b",
         "a?b"},
        {"lone surrogates", u"\xDC80\xD800", "??"},
        {"question mark itself", u"?", "?"},
        {"in ascii text", u"Stra\u00DFe \u0100bc \u4E2D",
         "Stra\xDF"
         "e Abc ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CodePage::Windows1252().ToNarrow(c.Wide), c.Bytes);
    }
}

TEST(CodePageTest, NamesAndSystemCodePage) {
    // Compares addresses, not contents: each code page is one shared object, so identity is enough
    // to tell them apart.
    EXPECT_EQ(&CodePage::System(), &CodePage::Utf8());
    EXPECT_TRUE(CodePage::Utf8().IsUtf8());
    EXPECT_FALSE(CodePage::Windows1252().IsUtf8());
    // Letter case and the hyphen do not matter in these spellings, and each alias leads to the
    // same object.
    for (const char* name : {"utf-8", "UTF-8", "utf8", "Utf8"})
        EXPECT_EQ(CodePage::ByName(name), &CodePage::Utf8()) << name;
    for (const char* name : {"windows-1252", "Windows-1252", "cp1252", "CP1252"})
        EXPECT_EQ(CodePage::ByName(name), &CodePage::Windows1252()) << name;
    // An unknown name gives null rather than a default, so callers must check the result. The name
    // is not trimmed: "utf-8 " with its trailing space is unknown.
    for (const char* name : {"", "latin1", "utf-16", "utf-8 "})
        EXPECT_EQ(CodePage::ByName(name), nullptr) << name;
    // Name gives one fixed spelling, whichever alias was used for the lookup.
    EXPECT_EQ(CodePage::Utf8().Name(), "utf-8");
    EXPECT_EQ(CodePage::Windows1252().Name(), "windows-1252");
}

}  // namespace
