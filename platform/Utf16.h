// SPDX-License-Identifier: MIT
#pragma once
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// UTF-16 text as bytes: the code units of a file read with a UTF-16 mark, and back.

// UTF-16 code units from byte pairs, low byte first or high byte first.
inline void DecodeUtf16(const unsigned char* in, std::size_t units, bool littleEndian,
                        char16_t* out) {
    if (littleEndian == (std::endian::native == std::endian::little)) {
        std::memcpy(out, in, units * 2);
        return;
    }
    for (std::size_t k = 0; k < units; ++k)
        out[k] = littleEndian ? static_cast<char16_t>(in[2 * k] | (in[2 * k + 1] << 8))
                              : static_cast<char16_t>((in[2 * k] << 8) | in[2 * k + 1]);
}

// Appends the byte pairs of `text`, low byte first or high byte first.
inline void AppendUtf16(std::u16string_view text, bool littleEndian, std::string& out) {
    std::size_t at = out.size();
    out.resize(at + text.size() * 2);
    for (char16_t c : text) {
        char low = static_cast<char>(c & 0xFF);
        char high = static_cast<char>(c >> 8);
        out[at++] = littleEndian ? low : high;
        out[at++] = littleEndian ? high : low;
    }
}
