// SPDX-License-Identifier: MIT
#include "CodePage.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Utf8.h"

namespace {

// Makes room for `extra` more units at the end of `out` and returns where they start. The
// caller writes them and then shrinks `out` to what it wrote (no allocation when the buffer's
// capacity is already large enough).
template <typename String>
typename String::value_type* Grow(String& out, std::size_t extra) {
    std::size_t old = out.size();
    out.resize(old + extra);
    return out.data() + old;
}

// ---------------------------------------------------------------------------------------------
// UTF-8, lossless (Utf8.h): bytes -> wide -> bytes is the identity.

class Utf8CodePage final : public CodePage {
public:
    void AppendWide(std::string_view narrow, std::u16string& out) const override {
        const std::size_t start = out.size();
        // At most one unit per byte: a 4-byte sequence gives two units.
        char16_t* const first = Grow(out, narrow.size());
        const std::size_t units = DecodeUtf8Lossless(
            reinterpret_cast<const unsigned char*>(narrow.data()), narrow.size(), first);
        out.resize(start + units);
    }

    void AppendNarrow(std::u16string_view wide, std::string& out) const override {
        AppendUtf8<true>(wide, out);
    }

    bool IsUtf8() const override { return true; }
    std::string_view Name() const override { return "utf-8"; }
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
