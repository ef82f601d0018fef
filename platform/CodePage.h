// SPDX-License-Identifier: MIT
#pragma once
#include <memory>
#include <string>
#include <string_view>

// A code page turns narrow text (8-bit, std::string) into wide text (UTF-16, std::u16string)
// and back. Both directions never fail.
//
// The code page is handed to whoever converts; nothing reads it from a global setting or from
// the environment. Two are built in: UTF-8 (the system code page on POSIX) and Windows-1252.
class CodePage {
public:
    virtual ~CodePage() = default;

    // Appends the wide form of `narrow` to `out` (keeps out's buffer: no allocation once it
    // is large enough). Every byte string maps to wide text.
    virtual void AppendWide(std::string_view narrow, std::u16string& out) const = 0;
    // Appends the narrow form of `wide` to `out`; what the code page cannot hold becomes a
    // look-alike or "?".
    virtual void AppendNarrow(std::u16string_view wide, std::string& out) const = 0;

    std::u16string ToWide(std::string_view narrow) const {
        std::u16string out;
        AppendWide(narrow, out);
        return out;
    }
    std::string ToNarrow(std::u16string_view wide) const {
        std::string out;
        AppendNarrow(wide, out);
        return out;
    }
    // True for the UTF-8 code page: a text file read in it and saved again gets the UTF-8 mark.
    virtual bool IsUtf8() const = 0;
    // "utf-8" or "windows-1252".
    virtual std::string_view Name() const = 0;

    // UTF-8, lossless: each byte that is not part of a valid sequence decodes to the lone
    // surrogate U+DC00 + byte and encodes back to that byte; other lone surrogates encode
    // as EF BF BD.
    static const CodePage& Utf8();
    // Windows-1252 with best-fit look-alikes (NFKD, combining marks dropped) and "?".
    static const CodePage& Windows1252();
    // The system code page: UTF-8 on POSIX.
    static const CodePage& System();
    // By name ("utf-8" or "windows-1252", any case); nullptr for any other name.
    static const CodePage* ByName(std::string_view name);
};

// File names on POSIX are bytes; they become wide text and go back through the lossless
// UTF-8 code page, whatever the system code page is.
std::string PathToBytes(std::u16string_view path);
std::u16string PathFromBytes(std::string_view bytes);
