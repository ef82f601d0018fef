// SPDX-License-Identifier: MIT
#pragma once

// The encoding a text file was read with, remembered by the line list for a later save.
enum class TEncoding {
    CodePage,  // no byte-order mark: the list's code page, written back without a mark
    Utf8,      // EF BB BF
    Utf16LE,   // FF FE
    Utf16BE,   // FE FF
};
