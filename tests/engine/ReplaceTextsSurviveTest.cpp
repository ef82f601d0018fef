// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodePage.h"
#include "StringReplaceThread.h"

namespace {

struct SurviveCase {
    const char* Name;
    const CodePage& Page;
    std::u16string Old;
    std::u16string New;
    bool Survive;
};

TEST(ReplaceTextsSurvive, OnlyTextsTheCodePageHoldsReachTheWorker) {
    const CodePage& utf8 = CodePage::Utf8();
    const CodePage& western = CodePage::Windows1252();
    const std::vector<SurviveCase> cases = {
        {"utf-8, any characters", utf8, u"caf\u00e9 \u0100", u"\u65e5\u672c \U0001F600", true},
        {"utf-8, empty texts", utf8, u"", u"", true},
        // A lone surrogate would be written into files as EF BF BD.
        {"utf-8, a lone surrogate to replace", utf8, u"a\xD800", u"b", false},
        {"utf-8, a lone surrogate as replacement", utf8, u"a", u"\xDBFF", false},
        {"windows-1252, Western text", western, u"caf\u00e9", u"\u20ac 5", true},
        {"windows-1252, empty texts", western, u"", u"", true},
        // "A" would be looked for in place of the typed character.
        {"windows-1252, best fit in the text to replace", western, u"\u0100", u"x", false},
        // "??" would be written into files.
        {"windows-1252, no fit in the replacement", western, u"x", u"\u65e5\u672c", false},
    };
    for (const SurviveCase& c : cases)
        EXPECT_EQ(ReplaceTextsSurvive(c.Old, c.New, c.Page), c.Survive) << c.Name;
}

}  // namespace
