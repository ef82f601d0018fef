// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>

#include "Exception.h"
#include "IntegerText.h"

namespace {

// Checks the conversion of UTF-16 text to 32-bit integers against one table. Each row goes through
// TryStrToInt, StrToIntDef and StrToInt, which must agree on whether the text is valid and on its
// value; a separate test pins the exception's message.
struct Case {
    std::u16string Text;
    std::optional<int32_t> Value;  // empty: not a valid integer text
};

// Hexadecimal rows expect a 32-bit pattern read as signed, with the sign applied afterwards:
// $FFFFFFFF is -1, so -$FFFFFFFF is 1. Decimal rows are bounded with their sign, so 2147483648 is
// refused but -2147483648 is accepted.
const Case Cases[] = {
    {u"0", 0},
    {u"524288", 524288},
    {u"   42", 42},
    {u"+7", 7},
    {u"-7", -7},
    {u"  -7", -7},
    {u"- 7", std::nullopt},
    {u"+-7", std::nullopt},
    {u"--7", std::nullopt},
    {u"0000000001", 1},
    {u"$100000", 1048576},
    {u"0x100000", 1048576},
    {u"0X100000", 1048576},
    {u"x100000", 1048576},
    {u"X100000", 1048576},
    {u"$ff", 255},
    {u"$fF", 255},
    {u"-$1", -1},
    {u"+$1", 1},
    {u"$-1", std::nullopt},
    {u"$FFFFFFFF", -1},
    {u"$80000000", INT32_MIN},
    {u"-$80000000", INT32_MIN},
    {u"-$FFFFFFFF", 1},
    {u"$0000000001", 1},
    {u"$000000000FFFFFFFF", -1},
    {u"$100000000", std::nullopt},
    {u"$", std::nullopt},
    {u"0x", std::nullopt},
    {u"x", std::nullopt},
    {u"$G", std::nullopt},
    {u"0x1g", std::nullopt},
    {u"00x1", std::nullopt},
    {u"2147483647", INT32_MAX},
    {u"2147483648", std::nullopt},
    {u"-2147483648", INT32_MIN},
    {u"-2147483649", std::nullopt},
    {u"99999999999999999999", std::nullopt},
    {u"-00000000002147483648", INT32_MIN},
    {u"1 ", std::nullopt},
    {u"\t1", std::nullopt},
    {u"\u00A01", std::nullopt},
    {u"1.0", std::nullopt},
    {u"1e3", std::nullopt},
    {u"\uFF11", std::nullopt},  // fullwidth digit one
    {u"", std::nullopt},
    {u" ", std::nullopt},
    {u"+", std::nullopt},
    {u"-", std::nullopt},
    {u"1,048,576", std::nullopt},
    {std::u16string(u"1\0", 2), std::nullopt},
};

TEST(IntegerTextTest, ReadsTextsByTheIntegerRules) {
    for (const Case& c : Cases) {
        // Keeps only the low byte of each unit (U+FF11 becomes 0x11), which affects the trace
        // label but not the checks.
        std::string shown(c.Text.begin(), c.Text.end());
        SCOPED_TRACE("\"" + shown + "\"");
        int32_t value = 12345;
        bool valid = TryStrToInt(c.Text, value);
        // Must stop the test on a mismatch, because the branch below dereferences c.Value.
        ASSERT_EQ(valid, c.Value.has_value());
        if (valid) {
            EXPECT_EQ(value, *c.Value);
            // No row has the value 99, so a wrongly returned default cannot pass for a result.
            EXPECT_EQ(StrToIntDef(c.Text, 99), *c.Value);
            EXPECT_EQ(StrToInt(c.Text), *c.Value);
        } else {
            EXPECT_EQ(value, 12345);  // untouched
            EXPECT_EQ(StrToIntDef(c.Text, 99), 99);
            EXPECT_THROW(StrToInt(c.Text), EConvertError);
        }
    }
}

TEST(IntegerTextTest, StrToIntNamesTheTextInItsMessage) {
    try {
        StrToInt(u"12 k\u00E9");
        FAIL() << "no exception";
    } catch (const EConvertError& error) {
        // U+00E9 is expected as its two UTF-8 bytes, C3 A9.
        EXPECT_EQ(error.Message(), "'12 k\xC3\xA9' is not a valid integer value");
    }
}

}  // namespace
