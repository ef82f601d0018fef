// SPDX-License-Identifier: MIT
#pragma once
#include <string>
#include <string_view>

// The replace of one line in its plainest form, for tests, fuzz targets and benchmarks: the
// pattern given as text and matched ignoring case or not, the new line returned whole. It is
// what they hold ReplaceInLine's buffer forms (and the plain references they keep) to. The
// program never includes this header.

// The line with the occurrences of `pattern` replaced by `replacement` under ReplaceInLine's
// rules (every occurrence, or the first one only when `replaceAll` is false), or the line as it
// was when the pattern occurs nowhere.
std::u16string ReplacedLine(std::u16string_view line, std::u16string_view pattern,
                            std::u16string_view replacement, bool replaceAll, bool ignoreCase);
