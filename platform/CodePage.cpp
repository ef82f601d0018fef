#include "CodePage.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// ASCII runs. Both directions spend most of their time in plain ASCII text, so runs of it are
// converted in blocks without a branch per character. Each function converts the longest
// prefix of whole blocks that hold ASCII only and returns the number of units converted; the
// caller handles the rest one character at a time.

// Widens leading ASCII bytes from `in` to `out`.
std::size_t WidenAscii(const unsigned char* in, std::size_t count, char16_t* out) {
    std::size_t done = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (done + 16 <= count) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        if (_mm_movemask_epi8(bytes) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done + 8),
                         _mm_unpackhi_epi8(bytes, zero));
        done += 16;
    }
#endif
    while (done + 8 <= count) {
        uint64_t block;
        std::memcpy(&block, in + done, 8);
        if ((block & 0x8080808080808080ull) != 0) break;
        for (int i = 0; i < 8; ++i) out[done + i] = in[done + i];
        done += 8;
    }
    return done;
}

// Narrows leading ASCII units (below U+0080) from `in` to `out`.
std::size_t NarrowAscii(const char16_t* in, std::size_t count, unsigned char* out) {
    std::size_t done = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (done + 16 <= count) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 8));
        __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(a, b));
        done += 16;
    }
#endif
    while (done + 4 <= count) {
        uint64_t block;
        std::memcpy(&block, in + done, 8);
        if ((block & 0xFF80FF80FF80FF80ull) != 0) break;
        for (int i = 0; i < 4; ++i) out[done + i] = static_cast<unsigned char>(in[done + i]);
        done += 4;
    }
    return done;
}

// Makes room for `extra` more units at the end of `out` and returns where they start. The
// caller writes them and then shrinks `out` to what it wrote (no allocation when the buffer's
// capacity is already large enough).
template <typename String>
typename String::value_type* Grow(String& out, std::size_t extra) {
    std::size_t old = out.size();
    out.resize(old + extra);
    return out.data() + old;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// ---------------------------------------------------------------------------------------------
// UTF-8, lossless.
//
// Decoding accepts exactly the well-formed sequences (shortest form, no encoded surrogate,
// nothing above U+10FFFF). Where a sequence is not well formed (an invalid lead byte, a stray
// continuation byte, an overlong or out-of-range form, an encoded surrogate, a sequence cut off
// by a wrong byte or the end of the text), its first byte alone becomes the lone surrogate
// U+DC00 + byte and decoding goes on at the next byte. Bytes below 0x80 are always valid, so
// escapes lie in U+DC80..U+DCFF, and a well-formed sequence never decodes to a lone surrogate.
// Encoding writes every escape back as its byte, so bytes -> wide -> bytes is the identity.

class Utf8CodePage final : public CodePage {
public:
    void AppendWide(std::string_view narrow, std::u16string& out) const override {
        const auto* in = reinterpret_cast<const unsigned char*>(narrow.data());
        const std::size_t count = narrow.size();
        const std::size_t start = out.size();
        // At most one unit per byte: a 4-byte sequence gives two units.
        char16_t* const first = Grow(out, count);
        char16_t* dest = first;
        std::size_t i = 0;
        while (i < count) {
            if (in[i] < 0x80) {
                std::size_t run = WidenAscii(in + i, count - i, dest);
                i += run;
                dest += run;
                // Finish a short ASCII run one byte at a time.
                while (i < count && in[i] < 0x80) *dest++ = in[i++];
                continue;
            }
            std::size_t used = DecodeSequence(in + i, count - i, dest);
            i += used;
        }
        out.resize(start + static_cast<std::size_t>(dest - first));
    }

    void AppendNarrow(std::u16string_view wide, std::string& out) const override {
        const char16_t* in = wide.data();
        const std::size_t count = wide.size();
        const std::size_t start = out.size();
        // At most three bytes per unit (a surrogate pair is two units and four bytes).
        auto* const first = reinterpret_cast<unsigned char*>(Grow(out, count * 3));
        unsigned char* dest = first;
        std::size_t i = 0;
        while (i < count) {
            char16_t unit = in[i];
            if (unit < 0x80) {
                std::size_t run = NarrowAscii(in + i, count - i, dest);
                i += run;
                dest += run;
                while (i < count && in[i] < 0x80) *dest++ = static_cast<unsigned char>(in[i++]);
                continue;
            }
            ++i;
            if (unit < 0x800) {
                *dest++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
                *dest++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
            } else if (unit < 0xD800 || unit > 0xDFFF) {
                dest = PutThree(dest, unit);
            } else if (unit <= 0xDBFF && i < count && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
                char32_t c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (in[i] - 0xDC00);
                ++i;
                *dest++ = static_cast<unsigned char>(0xF0 | (c >> 18));
                *dest++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                *dest++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *dest++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
                *dest++ = static_cast<unsigned char>(unit - 0xDC00);  // an escaped byte
            } else {
                dest = PutThree(dest, 0xFFFD);  // any other lone surrogate
            }
        }
        out.resize(start + static_cast<std::size_t>(dest - first));
    }

    bool IsUtf8() const override { return true; }
    std::string_view Name() const override { return "utf-8"; }

private:
    static unsigned char* PutThree(unsigned char* dest, char16_t unit) {
        *dest++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
        *dest++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
        *dest++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        return dest;
    }

    // Decodes the sequence that starts with a byte >= 0x80 at `in` (`left` bytes remain) and
    // advances `dest`; returns the number of bytes used.
    static std::size_t DecodeSequence(const unsigned char* in, std::size_t left, char16_t*& dest) {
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
        }
        bool valid = length != 0 && left >= length && in[1] >= low && in[1] <= high;
        for (std::size_t k = 2; valid && k < length; ++k) valid = IsContinuation(in[k]);
        if (!valid) {
            *dest++ = static_cast<char16_t>(0xDC00 + lead);
            return 1;
        }
        if (length == 2) {
            *dest++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (in[1] & 0x3F));
        } else if (length == 3) {
            *dest++ = static_cast<char16_t>(((lead & 0x0F) << 12) | ((in[1] & 0x3F) << 6) |
                                            (in[2] & 0x3F));
        } else {
            char32_t c = ((char32_t(lead) & 0x07) << 18) | ((char32_t(in[1]) & 0x3F) << 12) |
                         ((char32_t(in[2]) & 0x3F) << 6) | (char32_t(in[3]) & 0x3F);
            c -= 0x10000;
            *dest++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *dest++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        return length;
    }
};

// ---------------------------------------------------------------------------------------------
// Windows-1252.

// The characters of bytes 0x80..0x9F. The five bytes the code page leaves undefined map to the
// C1 control of the same number, as Windows does.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char16_t Cp1252Char(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? HighControls[byte - 0x80] : char16_t(byte);
}

// For every BMP unit, the byte it encodes to: the code page's own characters first, then the
// best-fit look-alike, "?" for the rest. Built once on first use (thread-safe static).
class Cp1252EncodeTable {
public:
    Cp1252EncodeTable() {
        Bytes.fill('?');
        std::array<bool, 0x10000> own{};
        for (int byte = 0; byte < 0x100; ++byte) {
            char16_t c = Cp1252Char(static_cast<unsigned char>(byte));
            Bytes[c] = static_cast<unsigned char>(byte);
            own[c] = true;
        }
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
        if (U_FAILURE(status) || nfkd == nullptr) return;
        for (UChar32 c = 0x80; c < 0x10000; ++c) {
            if (own[c] || (c >= 0xD800 && c <= 0xDFFF)) continue;
            int32_t fit = BestFit(*nfkd, c);
            if (fit >= 0 && fit < 0x10000 && own[fit]) Bytes[c] = Bytes[fit];
        }
    }

    // The one character left of c's compatibility decomposition once combining marks are
    // dropped; -1 when none or more than one is left.
    static int32_t BestFit(const icu::Normalizer2& nfkd, UChar32 c) {
        // Most characters have no decomposition at all: nothing to fit.
        if (nfkd.isInert(c)) return -1;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString decomposed = nfkd.normalize(icu::UnicodeString(c), status);
        if (U_FAILURE(status)) return -1;
        int32_t kept = -1;
        for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
            UChar32 part = decomposed.char32At(i);
            if (u_getCombiningClass(part) != 0 || u_charType(part) == U_NON_SPACING_MARK) continue;
            if (kept >= 0) return -1;
            kept = part;
        }
        return kept;
    }

    std::array<unsigned char, 0x10000> Bytes;
};

const Cp1252EncodeTable& EncodeTable() {
    static const auto* table = new Cp1252EncodeTable();  // never destroyed: usable at exit
    return *table;
}

class Windows1252CodePage final : public CodePage {
public:
    void AppendWide(std::string_view narrow, std::u16string& out) const override {
        const auto* in = reinterpret_cast<const unsigned char*>(narrow.data());
        const std::size_t count = narrow.size();
        char16_t* dest = Grow(out, count);
        std::size_t i = 0;
        while (i < count) {
            std::size_t run = WidenAscii(in + i, count - i, dest + i);
            i += run;
            // The block that stopped the ASCII run, one byte at a time.
            for (std::size_t stop = std::min(count, i + 16); i < stop; ++i)
                dest[i] = Cp1252Char(in[i]);
        }
    }

    void AppendNarrow(std::u16string_view wide, std::string& out) const override {
        const char16_t* in = wide.data();
        const std::size_t count = wide.size();
        const std::size_t start = out.size();
        auto* const first = reinterpret_cast<unsigned char*>(Grow(out, count));
        unsigned char* dest = first;
        const Cp1252EncodeTable* table = nullptr;
        std::size_t i = 0;
        while (i < count) {
            std::size_t run = NarrowAscii(in + i, count - i, dest);
            i += run;
            dest += run;
            if (i == count) break;
            char16_t unit = in[i++];
            if (unit < 0x80) {
                *dest++ = static_cast<unsigned char>(unit);
                continue;
            }
            if (table == nullptr) table = &EncodeTable();
            *dest++ = table->Bytes[unit];
            // A surrogate pair is one character outside the code page: one "?".
            if (unit >= 0xD800 && unit <= 0xDBFF && i < count && in[i] >= 0xDC00 && in[i] <= 0xDFFF)
                ++i;
        }
        out.resize(start + static_cast<std::size_t>(dest - first));
    }

    bool IsUtf8() const override { return false; }
    std::string_view Name() const override { return "windows-1252"; }
};

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

const CodePage& CodePage::Utf8() {
    static const Utf8CodePage page;
    return page;
}

const CodePage& CodePage::Windows1252() {
    static const Windows1252CodePage page;
    return page;
}

const CodePage& CodePage::System() { return Utf8(); }

const CodePage* CodePage::ByName(std::string_view name) {
    if (SameIgnoringAsciiCase(name, "utf-8") || SameIgnoringAsciiCase(name, "utf8")) return &Utf8();
    if (SameIgnoringAsciiCase(name, "windows-1252") || SameIgnoringAsciiCase(name, "cp1252"))
        return &Windows1252();
    return nullptr;
}

std::string PathToBytes(std::u16string_view path) { return CodePage::Utf8().ToNarrow(path); }

std::u16string PathFromBytes(std::string_view bytes) { return CodePage::Utf8().ToWide(bytes); }
