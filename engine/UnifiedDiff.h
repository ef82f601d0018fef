// SPDX-License-Identifier: MIT
#pragma once
#include <string>
#include <string_view>

// Appends to `out` the unified diff (diff -u's form, `context` lines of context, "--- PATH" and
// "+++ PATH" headers) that turns `before` into `after`, two texts of a file in its own bytes
// with the same line breaks: a replace changes text within lines only, so line k of one stands
// for line k of the other and no line is added or removed. Lines end at LF (a CR stays part of
// its line, as patch reads it); a last line without one is marked "\ No newline at end of
// file". Nothing is appended when the texts are equal. `patch -p0` applied to a copy of
// `before` at PATH gives `after`.
void AppendUnifiedDiff(std::string_view path, std::string_view before, std::string_view after,
                       int context, std::string& out);
