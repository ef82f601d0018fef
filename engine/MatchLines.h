// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CodePage.h"
#include "LinePattern.h"
#include "TEncoding.h"

// The lines of one file that a search counts, with where the text occurs in each and the lines
// around them: what "Show Matches" shows and `orvanta-cli search --lines` prints.
//
// The lines are exactly those SearchThread counts for the same file, text, size limit and code
// page: the file is read as the worker reads it (ReadFileBytes, refused beyond the size limit),
// decoded by TStringList::LoadFromBytes (byte-order mark, strict UTF-8 after the UTF-8 mark,
// UTF-16 LE/BE, the code page otherwise, the text cut at its first NUL; CR, LF and CR LF each
// end a line, LF CR puts an empty line between), and a line counts when TextMatcher, ignoring
// case, finds the text in it (the surrogate rule included). The worker's byte-level count of
// files without a mark gives the same count by its own contract.
//
// Each Read or Find replaces what the last one found (the CLI reads file after file with one
// object). One thread uses an object at a time.
class MatchLines {
public:
    // A stretch of a line, in UTF-16 units.
    struct Range {
        std::size_t Start = 0;
        std::size_t Length = 0;
    };
    // A line shown: one that holds the text, or one of the context around such a line.
    struct Line {
        int32_t Number = 0;   // 1 for the file's first line
        std::u16string Text;  // as the search decoded it, without its line break
        // Every occurrence of the text, left to right, none overlapping another (after each
        // one the next is looked for after its end); empty for a context line.
        std::vector<Range> Marks;
        // The first line shown, or one that does not follow the line shown before it: a new
        // group begins here (grep writes "--" before it).
        bool StartsGroup = false;
        bool Matches() const { return !Marks.empty(); }
    };

    // `searchText` is the text as the search holds it, narrow in `codePage` (the window's and
    // the CLI's search texts are narrowed there first, so "Ā" in Windows-1252 looks for "A", as
    // the search does). `before` and `after`: the lines of context kept before and after each
    // line that holds the text (negative counts as 0).
    // With `regex`, `searchText` is a regular expression (EInvalidExpression when it is none),
    // and the marks are its matches as a replace takes them (RegexPattern::FindAll); an empty
    // match marks no units.
    MatchLines(const std::string& searchText, const CodePage& codePage, int before = 0,
               int after = 0, bool regex = false);

    // Reads the file at `path` as the search worker reads it, at most `sizeLimit` bytes, and
    // finds its lines. Throws EFileError, naming the file, when it cannot be read, is refused by
    // the limit or holds invalid UTF-8 after the UTF-8 mark (the search skips such a file as one
    // it cannot read); the lines are then empty.
    void Read(std::u16string_view path, std::int64_t sizeLimit);
    // The same for bytes already read; `path` only names the file in an error.
    void Find(std::string_view bytes, std::u16string_view path);

    // The lines that hold the text and their context, in file order.
    const std::vector<Line>& Lines() const { return Shown; }
    // The lines that hold the text: the count the search gives the file.
    int32_t MatchCount() const { return Matching; }
    // The encoding the file was read with.
    TEncoding Encoding() const { return FileEncoding; }
    // A line's text in the file's own bytes: the code page's bytes for a file without a mark
    // (both built-in code pages give every byte back as it was read, bytes that are not UTF-8
    // included), UTF-8 for a file with the UTF-8 mark, and UTF-8 for a UTF-16 file.
    std::string LineBytes(const Line& line) const;

private:
    LinePattern Matcher;
    const CodePage& Page;
    int Before;
    int After;
    std::vector<Line> Shown;
    int32_t Matching = 0;
    TEncoding FileEncoding = TEncoding::CodePage;
    std::string Bytes;  // the read buffer
};
