// SPDX-License-Identifier: MIT
#pragma once
#include <string_view>

// Locale-aware comparison ignoring case: an ICU collator for the user's locale at secondary
// strength (case ignored, accents significant), over the full length of both texts.
// Returns -1, 0 or 1. Two texts that differ only in letter case compare equal.
// Callable from any thread.
int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b);
