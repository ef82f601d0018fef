// SPDX-License-Identifier: MIT
// Loading any bytes as lines, in both code pages and every byte-order mark: no crash, no
// undefined behaviour, and for text without a mark exactly the lines a plain split of the
// decoded text gives (CR LF, LF and CR each end a line, the text ends at its first NUL).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "FuzzInput.h"
#include "TStringList.h"

namespace {

std::vector<std::u16string> PlainSplit(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0) break;
        if (c != u'\r' && c != u'\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (i > start) lines.push_back(text.substr(start, i - start));
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const CodePage& codePage = (input.Byte() & 1) != 0 ? CodePage::Windows1252() : CodePage::Utf8();
    const std::string_view bytes = input.Remaining();
    TStringList lines;
    try {
        lines.LoadFromBytes(bytes, codePage, u"fuzz");
    } catch (const EFileError&) {
        // Refused: invalid UTF-8 after its mark, or a UTF-16 mark with a single byte.
        if (TStringList::EncodingOfMark(bytes) == TEncoding::CodePage)
            FuzzFailure("text without a mark refused");
        if (lines.Count() != 0) FuzzFailure("a refused load left lines");
        return 0;
    }
    for (int i = 0; i < lines.Count(); ++i) {
        for (char16_t c : lines[i])
            if (c == u'\r' || c == u'\n' || c == 0) FuzzFailure("a line holds a break or a NUL");
    }
    if (TStringList::EncodingOfMark(bytes) == TEncoding::CodePage) {
        const std::vector<std::u16string> expected = PlainSplit(codePage.ToWide(bytes));
        if (expected.size() != static_cast<std::size_t>(lines.Count()))
            FuzzFailure("line count differs from a plain split");
        for (int i = 0; i < lines.Count(); ++i)
            if (lines[i] != expected[static_cast<std::size_t>(i)])
                FuzzFailure("a line differs from a plain split");
    }
    return 0;
}
