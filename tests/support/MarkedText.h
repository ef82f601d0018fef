// SPDX-License-Identifier: MIT
#pragma once
#include <string>
#include <string_view>

// The bytes of a UTF-16 file holding `text`: its byte-order mark, then each unit in that order.
inline std::string Utf16(std::u16string_view text, bool littleEndian) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}
