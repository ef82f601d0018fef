// SPDX-License-Identifier: MIT
#include "IntegerText.h"

#include "CodePage.h"
#include "Exception.h"

namespace {

// Yields -1 for a non-digit, so the caller can reject it before the cast to an unsigned type.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool TryStrToInt(std::u16string_view text, int32_t& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == u' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::size_t prefix = 0;
    // "$" and a bare "x" take one character, "0x" two; a "0" without an "x" after it stays a
    // decimal digit.
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X'))
        prefix = 1;
    else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        prefix = 2;

    if (prefix != 0) {
        i += prefix;
        // A prefix alone, such as "$" or "-0x", is no number.
        if (i == n) return false;
        uint64_t digits = 0;
        for (; i < n; ++i) {
            int digit = HexDigit(text[i]);
            if (digit < 0) return false;
            digits = digits * 16 + static_cast<uint64_t>(digit);
            // Tested after each digit, so the 64-bit sum cannot wrap however long the text is,
            // while leading zeros stay allowed.
            if (digits > 0xFFFFFFFFull) return false;
        }
        // The 32 bits read as a signed number, then negated by a minus sign (in 32 bits, so
        // "-$80000000" stays -2147483648).
        uint32_t bits = static_cast<uint32_t>(digits);
        // Unsigned subtraction wraps by definition: "-$FFFFFFFF" gives 1.
        if (negative) bits = 0u - bits;
        value = static_cast<int32_t>(bits);
        return true;
    }

    // Nothing left after the spaces and sign: empty text, blanks or a lone "-".
    if (i == n) return false;
    // The negative range reaches one further, so "-2147483648" passes and "2147483648" fails.
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        if (!IsDecimalDigit(text[i])) return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - u'0');
        if (magnitude > limit) return false;
    }
    // Negated in 64 bits, since 2147483648 does not fit in int32_t before the sign is applied.
    value = negative ? static_cast<int32_t>(0 - static_cast<int64_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
    return true;
}

int32_t StrToIntDef(std::u16string_view text, int32_t defaultValue) {
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

int32_t StrToInt(std::u16string_view text) {
    int32_t value = 0;
    // The message quotes the whole text, leading spaces included.
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + CodePage::Utf8().ToNarrow(text) +
                            "' is not a valid integer value");
    return value;
}
