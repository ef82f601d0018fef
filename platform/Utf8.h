// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// UTF-8 in one place: which bytes are well-formed UTF-8, the UTF-16 text they decode to, and the
// UTF-8 bytes of UTF-16 text. Every function is inline: loading a file decodes all of its bytes
// through them, and a call per character would cost more than the character.
//
// Well-formed means the shortest form of a character, no encoded surrogate and nothing above
// U+10FFFF. Two decoders read it: the strict one refuses anything else (the text after a UTF-8
// byte-order mark), the lossless one keeps it (the UTF-8 code page): each byte that does not
// begin a well-formed sequence becomes the lone surrogate U+DC00 + byte, and decoding goes on at
// the next byte. ASCII bytes always begin one, so these escapes lie in U+DC80..U+DCFF, and a
// well-formed sequence never decodes to a lone surrogate.

// ---------------------------------------------------------------------------------------------
// ASCII runs. Text is mostly ASCII, which UTF-8 and the single-byte code pages keep as it is, so
// runs of it are converted in blocks without a branch per character. Each function converts the
// longest prefix of whole blocks that hold ASCII only and returns the number of units
// converted; the caller goes on one character at a time. The vector loops count whole blocks:
// inlined into the decoding and encoding loops, that keeps them to one counter.

// Widens leading ASCII bytes from `in` to `out`.
inline std::size_t WidenAscii(const unsigned char* in, std::size_t count, char16_t* out) {
    std::size_t done = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const std::size_t blocks = count / 16;
    std::size_t k = 0;
    for (; k < blocks; ++k) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + k);
        if (_mm_movemask_epi8(bytes) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 2 * k, _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + 2 * k + 1,
                         _mm_unpackhi_epi8(bytes, zero));
    }
    done = k * 16;
#endif
    while (done + 8 <= count) {
        std::uint64_t block;
        std::memcpy(&block, in + done, 8);
        if ((block & 0x8080808080808080ull) != 0) break;
        for (int i = 0; i < 8; ++i) out[done + i] = in[done + i];
        done += 8;
    }
    return done;
}

// Narrows leading ASCII units (below U+0080) from `in` to `out`.
inline std::size_t NarrowAscii(const char16_t* in, std::size_t count, unsigned char* out) {
    std::size_t done = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const std::size_t blocks = count / 16;
    std::size_t k = 0;
    for (; k < blocks; ++k) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + 2 * k);
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + 2 * k + 1);
        __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + k, _mm_packus_epi16(a, b));
    }
    done = k * 16;
#endif
    while (done + 4 <= count) {
        std::uint64_t block;
        std::memcpy(&block, in + done, 8);
        if ((block & 0xFF80FF80FF80FF80ull) != 0) break;
        for (int i = 0; i < 4; ++i) out[done + i] = static_cast<unsigned char>(in[done + i]);
        done += 4;
    }
    return done;
}

// ---------------------------------------------------------------------------------------------
// Decoding.

// The length of the well-formed sequence that begins at `in` with a byte from 0x80 up (`left`
// bytes remain from `in`): 2, 3 or 4, or 0 when none begins there.
inline std::size_t Utf8SequenceLength(const unsigned char* in, std::size_t left) {
    const unsigned char lead = in[0];
    // The range of the second byte depends on the lead byte; it rules out overlong forms,
    // encoded surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || in[1] < low || in[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((in[k] & 0xC0) != 0x80) return 0;
    return length;
}

// Writes the UTF-16 of the well-formed sequence of `length` bytes (Utf8SequenceLength) at `in`
// to `out`; returns the units written: one, or a surrogate pair for a 4-byte sequence.
inline std::size_t DecodeUtf8Sequence(const unsigned char* in, std::size_t length, char16_t* out) {
    if (length == 2) {
        out[0] = static_cast<char16_t>(((in[0] & 0x1F) << 6) | (in[1] & 0x3F));
        return 1;
    }
    if (length == 3) {
        out[0] =
            static_cast<char16_t>(((in[0] & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
        return 1;
    }
    char32_t c = ((char32_t(in[0]) & 0x07) << 18) | ((char32_t(in[1]) & 0x3F) << 12) |
                 ((char32_t(in[2]) & 0x3F) << 6) | (char32_t(in[3]) & 0x3F);
    c -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

// What DecodeUtf8Strict returns for ill-formed text.
constexpr std::size_t Utf8Invalid = static_cast<std::size_t>(-1);

// The loop of both decoders below: `size` bytes from `in` to UTF-16 at `out`, which has room
// for `size` units (a byte never gives more than one unit). Returns the units written; a byte
// that begins no well-formed sequence ends the decoding with Utf8Invalid when Strict, and is
// escaped otherwise.
template <bool Strict>
inline std::size_t DecodeUtf8(const unsigned char* in, std::size_t size, char16_t* out) {
    char16_t* dest = out;
    std::size_t i = 0;
    while (i < size) {
        if (in[i] < 0x80) {
            const std::size_t run = WidenAscii(in + i, size - i, dest);
            i += run;
            dest += run;
            // Finish a short ASCII run one byte at a time.
            while (i < size && in[i] < 0x80) *dest++ = in[i++];
            continue;
        }
        const std::size_t length = Utf8SequenceLength(in + i, size - i);
        if (length == 0) {
            if constexpr (Strict) return Utf8Invalid;
            *dest++ = static_cast<char16_t>(0xDC00 + in[i++]);
            continue;
        }
        dest += DecodeUtf8Sequence(in + i, length, dest);
        i += length;
    }
    return static_cast<std::size_t>(dest - out);
}

// Strict UTF-8 to UTF-16: the units written, or Utf8Invalid at the first ill-formed sequence
// (overlong forms, surrogates, values above U+10FFFF, stray or missing continuation bytes).
inline std::size_t DecodeUtf8Strict(const unsigned char* in, std::size_t size, char16_t* out) {
    return DecodeUtf8<true>(in, size, out);
}

// Lossless UTF-8 to UTF-16: the units written; every byte string decodes, bytes that begin no
// well-formed sequence as escapes.
inline std::size_t DecodeUtf8Lossless(const unsigned char* in, std::size_t size, char16_t* out) {
    return DecodeUtf8<false>(in, size, out);
}

// ---------------------------------------------------------------------------------------------
// Encoding.

// Writes the two or three bytes of a unit from U+0080 up that is no surrogate; returns the end.
inline unsigned char* PutUtf8(char16_t unit, unsigned char* out) {
    if (unit < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
    } else {
        *out++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
        *out++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
    }
    *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    return out;
}

// Writes the four bytes of the character of a surrogate pair; returns the end.
inline unsigned char* PutUtf8(char16_t high, char16_t low, unsigned char* out) {
    const char32_t c = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return out;
}

// Writes the UTF-8 of `count` units from `in` to `out`, which has room for three bytes a unit,
// and returns the end. A surrogate pair becomes the four bytes of its character, a lone
// surrogate EF BF BD (U+FFFD); with Escapes, a lone surrogate in U+DC80..U+DCFF becomes the
// byte it escapes instead, so that lossless decoding and this give back the bytes decoded.
template <bool Escapes>
inline unsigned char* EncodeUtf8(const char16_t* in, std::size_t count, unsigned char* out) {
    std::size_t i = 0;
    while (i < count) {
        const char16_t unit = in[i];
        if (unit < 0x80) {
            const std::size_t run = NarrowAscii(in + i, count - i, out);
            i += run;
            out += run;
            while (i < count && in[i] < 0x80) *out++ = static_cast<unsigned char>(in[i++]);
            continue;
        }
        ++i;
        if (unit < 0xD800 || unit > 0xDFFF) {
            out = PutUtf8(unit, out);
        } else if (unit <= 0xDBFF && i < count && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
            out = PutUtf8(unit, in[i], out);
            ++i;
        } else if (Escapes && unit >= 0xDC80 && unit <= 0xDCFF) {
            *out++ = static_cast<unsigned char>(unit - 0xDC00);
        } else {
            out = PutUtf8(char16_t{0xFFFD}, out);
        }
    }
    return out;
}

// Appends the UTF-8 of `text` (EncodeUtf8) to `out`. Keeps out's buffer: no allocation once its
// capacity holds three bytes a unit more.
template <bool Escapes>
inline void AppendUtf8(std::u16string_view text, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + text.size() * 3);
    auto* const first = reinterpret_cast<unsigned char*>(out.data() + start);
    const unsigned char* end = EncodeUtf8<Escapes>(text.data(), text.size(), first);
    out.resize(start + static_cast<std::size_t>(end - first));
}

// The UTF-8 bytes of one unit that is no surrogate.
inline std::string Utf8Form(char16_t unit) {
    if (unit < 0x80) return std::string(1, static_cast<char>(unit));
    unsigned char bytes[3];
    const unsigned char* end = PutUtf8(unit, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}
