// SPDX-License-Identifier: MIT
#include "NumberFormat.h"

#include <langinfo.h>
#include <locale.h>

#include <cwchar>
#include <string_view>

// The separator is decoded from the locale's own character set: it may be several bytes, such
// as U+202F in UTF-8 locales.
std::u16string ReadThousandsSeparator() {
    // The locale name newlocale("") would pick for LC_NUMERIC. Its character set is asked for
    // under the same name, so a separator in ISO-8859-1 is decoded as such even when LC_CTYPE
    // names another locale.
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* set = getenv(variable);
        if (set != nullptr && *set != '\0') {
            name = set;
            break;
        }
    }
    if (name == nullptr) return {};
    locale_t locale = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return {};

    std::string_view bytes = nl_langinfo_l(THOUSEP, locale);
    std::u16string separator;
    locale_t previous = uselocale(locale);
    std::mbstate_t state{};
    while (!bytes.empty()) {
        wchar_t c = 0;
        std::size_t used = std::mbrtowc(&c, bytes.data(), bytes.size(), &state);
        if (used == 0 || used == static_cast<std::size_t>(-1) ||
            used == static_cast<std::size_t>(-2)) {
            separator.clear();  // not decodable: fall back to the comma
            break;
        }
        bytes.remove_prefix(used);
        char32_t code = static_cast<char32_t>(c);
        if (code >= 0x10000) {
            code -= 0x10000;
            separator += static_cast<char16_t>(0xD800 + (code >> 10));
            separator += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            separator += static_cast<char16_t>(code);
        }
    }
    uselocale(previous);
    freelocale(locale);
    return separator;
}

std::u16string ThousandsSeparator() {
    static const std::u16string separator = [] {
        std::u16string read = ReadThousandsSeparator();
        return read.empty() ? std::u16string(u",") : read;
    }();
    return separator;
}

std::u16string FormatGrouped(int64_t value) {
    static const std::u16string separator = ThousandsSeparator();
    return FormatGrouped(value, separator);
}

std::u16string FormatGrouped(int64_t value, std::u16string_view separator) {
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char16_t digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    std::u16string text;
    if (value < 0) text += u'-';
    for (int i = count - 1; i >= 0; --i) {
        text += digits[i];
        if (i != 0 && i % 3 == 0) text += separator;
    }
    return text;
}
