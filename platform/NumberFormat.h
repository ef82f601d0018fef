#pragma once
#include <cstdint>
#include <string>

// Writes an integer with the pattern "#,##0": digits in groups of three separated by the
// thousands separator of the user's locale (LC_NUMERIC), no decimals. Where the locale defines
// no separator (C, POSIX), a comma.
std::u16string FormatGrouped(int64_t value);
// The separator used by FormatGrouped, read once from the user's locale.
std::u16string ThousandsSeparator();
