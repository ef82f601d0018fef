// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <string_view>

// Reading a text as a 32-bit signed integer: leading spaces (U+0020 only), at most one sign,
// then a hexadecimal number ("$", "x", "X", "0x" or "0X" and at least one hex digit, value at most
// FFFFFFFF taken as signed 32 bits, then negated by a minus sign) or a decimal number in
// -2147483648..2147483647, then the end of the text.

// True and the value when `text` is a valid integer text; false and `value` untouched otherwise.
bool TryStrToInt(std::u16string_view text, int32_t& value);
// The value, or `defaultValue` when the text is not a valid integer text.
int32_t StrToIntDef(std::u16string_view text, int32_t defaultValue);
// The value; throws EConvertError "'%s' is not a valid integer value" otherwise.
int32_t StrToInt(std::u16string_view text);
