// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <string>

// Per-unit upper-casing of UTF-16 text: each code unit becomes its upper-case form, one unit for
// one unit, so lengths and positions never change. A unit that is not a surrogate takes ICU's
// simple uppercase mapping when that is a single unit of the Basic Multilingual Plane, and
// stays as it is otherwise.

// The upper-case form of one unit (a 64K-entry table built on first use; thread-safe).
char16_t UpperUnit(char16_t unit);
// The whole table: UpperTable()[u] == UpperUnit(u).
const char16_t* UpperTable();
// Upper-cases `count` units at `text` in place.
void UpperCaseBuffer(char16_t* text, std::size_t count);
void UpperCaseInPlace(std::u16string& text);
