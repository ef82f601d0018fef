// SPDX-License-Identifier: MIT
#include "TStringListSeam.h"

#include <string>

#include "FileRead.h"
#include "Utf16.h"
#include "Utf8.h"

// Loads a file into a list with each line's break kept, and turns the list back into bytes in the
// encoding it was read in. Both loads reset the list, read the bytes and split them with
// Load<true>, which fills the lines, breaks and flags that saving depends on. Put swaps single
// lines in between and leaves their breaks alone. SaveToFile first refuses lists whose flags show
// lost text, then joins lines and breaks.
void TStringListSeam::LoadFromFile(TStringList& list, std::u16string_view path,
                                   const CodePage& codePage) {
    list.BeginLoad();
    list.Load<true>(ReadFileBytes(path, list.Bytes), codePage, path);
}

void TStringListSeam::LoadFromFile(TStringList& list, LockedFile& file, const CodePage& codePage) {
    // The reset comes before the read, so if the read throws, the list is already empty with
    // LoadFailed set, and SaveToFile refuses it.
    list.BeginLoad();
    const std::string_view bytes = file.Read(list.Bytes);
    list.Load<true>(bytes, codePage, PathFromBytes(file.Path()));
}

// The index is not checked, so i must be from 0 to Count() - 1.
void TStringListSeam::Put(TStringList& list, int i, std::u16string_view line) {
    std::u16string_view& slot = list.Lines[static_cast<std::size_t>(i)];
    if (slot == line) return;  // an unchanged line keeps its storage
    slot = list.Keep(line);
}

TStringList::LineBreak TStringListSeam::BreakAfter(const TStringList& list, std::size_t i) {
    return list.Breaks.empty() ? TStringList::LineBreak::CrLf : list.Breaks[i];
}

std::u16string_view TStringListSeam::BreakText(TStringList::LineBreak kind) {
    switch (kind) {
        case TStringList::LineBreak::CrLf:
            return u"\r\n";
        case TStringList::LineBreak::Lf:
            return u"\n";
        case TStringList::LineBreak::Cr:
            return u"\r";
        case TStringList::LineBreak::None:
            break;
    }
    // An empty view appends nothing, so a last line read without a break is written without one.
    return {};
}

bool TStringListSeam::SaveToFile(const TStringList& list, LockedFile& file,
                                 const CodePage& codePage) {
    const std::string& path = file.Path();
    // Writing such a text back would lose what follows the NUL, or the odd byte.
    if (list.TruncatedAtNul) FailFile(path, "not written back: its text ends early at a NUL");
    if (list.DroppedOddByte) FailFile(path, "not written back: odd last byte in UTF-16 text");
    // Without this check, the empty list of a failed load would overwrite the file with no lines.
    if (list.LoadFailed) FailFile(path, "not written back: the file could not be read");

    const std::vector<std::u16string_view>& lines = list.Lines;
    std::size_t units = 0;
    // The 2 allows for the longest break, CR LF: lines of 5 and 3 units count as 7 + 5 = 12.
    for (std::u16string_view line : lines) units += line.size() + 2;
    std::string data;
    const std::size_t count = lines.size();
    switch (list.Encoding) {
        case TEncoding::Utf8:
            // Only a starting size, since a unit can need three UTF-8 bytes: 12 units reserve 3 +
            // 18 = 21, and the string grows if needed.
            data.reserve(3 + units * 3 / 2);
            data.append("\xEF\xBB\xBF");
            for (std::size_t i = 0; i < count; ++i) {
                // Lone surrogates as U+FFFD: the mark promises standard UTF-8.
                AppendUtf8<false>(lines[i], data);
                AppendUtf8<false>(BreakText(BreakAfter(list, i)), data);
            }
            break;
        case TEncoding::Utf16LE:
        case TEncoding::Utf16BE: {
            const bool littleEndian = list.Encoding == TEncoding::Utf16LE;
            data.reserve(2 + units * 2);
            data.append(littleEndian ? "\xFF\xFE" : "\xFE\xFF");
            for (std::size_t i = 0; i < count; ++i) {
                AppendUtf16(lines[i], littleEndian, data);
                AppendUtf16(BreakText(BreakAfter(list, i)), littleEndian, data);
            }
            break;
        }
        case TEncoding::CodePage:
            // No mark: a file read without one is written back without one, also in UTF-8.
            data.reserve(units + units / 4);
            for (std::size_t i = 0; i < count; ++i) {
                codePage.AppendNarrow(lines[i], data);
                // CR and LF are the bytes 0D and 0A in every code page.
                std::u16string_view brk = BreakText(BreakAfter(list, i));
                for (char16_t unit : brk) data.push_back(static_cast<char>(unit));
            }
            break;
    }
    // The file is first written here, so an exception during encoding leaves it unchanged.
    return file.WriteBack(data);
}
