// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "UpperCase.h"

namespace {

TEST(UpperCaseTest, OneUnitForOneUnit) {
    const std::pair<char16_t, char16_t> cases[] = {
        {u'a', u'A'},           {u'z', u'Z'},           {u'A', u'A'},
        {u'1', u'1'},           {u'\u00E9', u'\u00C9'},  // é
        {u'\u00DF', u'\u00DF'},                          // ß has no single-unit upper case
        {u'\u0131', u'I'},                               // dotless i
        {u'\u017F', u'S'},                               // long s
        {u'\u00B5', u'\u039C'},                          // micro sign -> Greek capital mu
        {u'\u00FF', u'\u0178'},                          // ÿ
        {u'\u01C6', u'\u01C4'},                          // dž
        {u'\u0250', u'\u2C6F'},                          // turned a
        {u'\u0149', u'\u0149'},                          // ŉ: full mapping is two units
        {u'\xD800', u'\xD800'}, {u'\xDBFF', u'\xDBFF'}, {u'\xDC80', u'\xDC80'},
        {u'\xDFFF', u'\xDFFF'}, {u'\uFF41', u'\uFF21'},  // fullwidth a
    };
    for (const auto& [unit, upper] : cases) {
        EXPECT_EQ(UpperUnit(unit), upper) << std::hex << int(unit);
        EXPECT_EQ(UpperTable()[unit], upper) << std::hex << int(unit);
    }
}

TEST(UpperCaseTest, InPlaceKeepsLength) {
    std::u16string text = u"stra\u00DFe \u0131\u017F \xD83D\xDE00 x";
    UpperCaseInPlace(text);
    EXPECT_EQ(text, u"STRA\u00DFE IS \xD83D\xDE00 X");
}

}  // namespace
