// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Writes an integer with the pattern "#,##0": digits in groups of three separated by the
// thousands separator of the user's locale (LC_NUMERIC), no decimals. Where the locale defines
// no separator (C, POSIX), a comma.
std::u16string FormatGrouped(int64_t value);
// The separator used by FormatGrouped, read once from the user's locale.
std::u16string ThousandsSeparator();

// FormatGrouped with a given separator.
std::u16string FormatGrouped(int64_t value, std::u16string_view separator);
// Reads the user's LC_NUMERIC thousands separator now (from LC_ALL, LC_NUMERIC or LANG, decoded
// from that locale's character set); empty when the locale defines none or cannot be loaded.
std::u16string ReadThousandsSeparator();
