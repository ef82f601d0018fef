// SPDX-License-Identifier: MIT
#include "UpperCase.h"

#include <unicode/uchar.h>

#include <array>

namespace {

// One entry per UTF-16 unit. Surrogates and units whose simple uppercase mapping leaves the
// Basic Multilingual Plane keep their own value.
struct UpperCaseTable {
    UpperCaseTable() {
        for (UChar32 unit = 0; unit < 0x10000; ++unit) {
            Units[unit] = static_cast<char16_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDFFF) continue;
            UChar32 upper = u_toupper(unit);
            if (upper >= 0 && upper < 0x10000 && (upper < 0xD800 || upper > 0xDFFF))
                Units[unit] = static_cast<char16_t>(upper);
        }
    }
    std::array<char16_t, 0x10000> Units;
};

const UpperCaseTable& Table() {
    static const auto* table = new UpperCaseTable();  // never destroyed: usable at exit
    return *table;
}

}  // namespace

const char16_t* UpperTable() { return Table().Units.data(); }

char16_t UpperUnit(char16_t unit) { return Table().Units[unit]; }

void UpperCaseBuffer(char16_t* text, std::size_t count) {
    const char16_t* table = UpperTable();
    for (std::size_t i = 0; i < count; ++i) text[i] = table[text[i]];
}

void UpperCaseInPlace(std::u16string& text) { UpperCaseBuffer(text.data(), text.size()); }
