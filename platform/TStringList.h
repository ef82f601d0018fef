// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CodePage.h"
#include "TEncoding.h"

// A list of wide-text lines. Lines are views into storage that the list holds: the text of the
// last file loaded, and copies of every line added or stored since, which a copy of the list
// shares rather than copies again (that text never changes). Loading a file costs no allocation
// per line, and a list reused for file after file keeps its buffers.
//
// Not thread-safe: one thread uses a list at a time. A list and its copy may be used on two
// threads, each by its own.
class TStringList {
public:
    TStringList() = default;
    TStringList(const TStringList& other);
    TStringList& operator=(const TStringList& other);

    int Count() const { return static_cast<int>(Lines.size()); }
    // Line i, valid until the list is cleared, loaded or destroyed.
    std::u16string_view operator[](int i) const { return Lines[static_cast<std::size_t>(i)]; }
    std::u16string_view Strings(int i) const { return (*this)[i]; }

    void Add(std::u16string_view line);
    void AddStrings(const TStringList& other);
    void Clear();

    // The lines of a file's bytes, read by ReadFileBytes: byte-order-mark detection, strict
    // UTF-8 after the UTF-8 mark, UTF-16 LE/BE with a dropped odd byte, the code page otherwise;
    // the text ends at its first NUL; CR, LF, CR LF each end a line, LF CR gives an empty line
    // between. The encoding is remembered (Encoding), the line breaks are not: a search needs
    // only the lines. Throws EFileError naming `path` when the bytes hold invalid UTF-8 after
    // the UTF-8 mark, or are the UTF-16 mark followed by one byte; the list is then empty.
    // `bytes` may be a view into any buffer but the list's own text.
    void LoadFromBytes(std::string_view bytes, const CodePage& codePage, std::u16string_view path);
    // The encoding a file's first bytes choose by their byte-order mark (EF BB BF, FF FE, FE FF,
    // in that order); CodePage when they hold none.
    static TEncoding EncodingOfMark(std::string_view bytes);

    // The encoding of the text last loaded.
    TEncoding Encoding = TEncoding::CodePage;

private:
    // Loading a file with each line's break, changing a line and saving the lines back as they
    // were read: the plain statement of a replace that tests, fuzz targets and benchmarks hold
    // FileReplacer to. Only they include TStringListSeam.h.
    friend struct TStringListSeam;

    // How a line ended in the file it was read from.
    enum class LineBreak : std::uint8_t { None, CrLf, Lf, Cr };

    // The one reset before every load: no lines, the flags of the text as of an empty one, and
    // LoadFailed until the load ends.
    void BeginLoad();
    // LoadFromBytes after BeginLoad, remembering each line's break or not.
    template <bool KeepBreaks>
    void Load(std::string_view bytes, const CodePage& codePage, std::u16string_view path);
    // Appends the lines of the decoded text, and with KeepBreaks their breaks; sets
    // TruncatedAtNul when a NUL ends it early.
    template <bool KeepBreaks>
    void Split(const char16_t* text, std::size_t length);

    // A copy of `line` in the list's own storage, which never moves.
    std::u16string_view Keep(std::u16string_view line);
    // Starts a new own storage block with room for at least `units`.
    void NewBlock(std::size_t units);

    // Facts of the last load: the text ended at a NUL before the end of the decoded text; a
    // UTF-16 file had an odd last byte that was dropped.
    bool TruncatedAtNul = false;
    bool DroppedOddByte = false;
    bool LoadFailed = false;  // the last load threw; reset by Clear and by a load
    std::vector<std::u16string_view> Lines;
    // Empty (every line ends in CR LF), or one per line: the break that ended it in the file.
    std::vector<LineBreak> Breaks;
    std::u16string Text;  // decoded text of the last file loaded
    // Lines added or stored, copied one after another into blocks that are never moved or
    // resized, so views stay valid; one allocation serves many lines. Text in a block is never
    // changed once written, so AddStrings shares the other list's blocks instead of copying
    // their text: each list holds a reference, and a block lives while either does. Only the
    // list that made a block writes to it, and only to its unused end.
    std::vector<std::shared_ptr<char16_t[]>> Blocks;
    char16_t* Current = nullptr;  // the own block being filled, one of Blocks; null when none
    std::size_t CurrentSize = 0;  // its units
    std::size_t CurrentUsed = 0;  // units of it taken
    std::string Bytes;            // read buffer, reused
};
