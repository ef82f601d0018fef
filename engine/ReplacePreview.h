// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "CodePage.h"
#include "FileReplacer.h"
#include "LinePattern.h"

class UndoJournal;

// What a replace would do to files, found without writing anything, and the write-back of the
// occurrences a user then keeps. The new bytes come from FileReplacer, exactly as a replace
// makes them; a file is listed from the bytes one read-only read gave, and written only while
// it still holds exactly those bytes, through the same locked write-back as a replace
// (LockedFile), with the run's undo journal.
//
// Holds the pattern and a FileReplacer with their buffers; used by one thread at a time. The
// code page must outlive it.
class ReplacePreview {
public:
    // A place in a line's text, in UTF-16 units.
    struct Range {
        std::size_t At = 0;
        std::size_t Length = 0;
        bool operator==(const Range&) const = default;
    };
    // A line that would change: its text before and after with every occurrence replaced, the
    // occurrences' places in each, and the number of its first occurrence in the file (its
    // occurrences are numbered on from there, one for each range).
    struct Line {
        int Number = 0;  // from 1
        std::u16string OldText;
        std::u16string NewText;
        std::vector<Range> OldRanges;
        std::vector<Range> NewRanges;
        int FirstOccurrence = 0;
        // The text is a part of a line too long to show whole, around its one occurrence.
        bool Excerpt = false;
    };

    // What the preview found for one file.
    enum class Finding {
        Changes,        // would change: Lines, Replacements and Bytes say how
        NoOccurrence,   // would not change: no occurrence, or none that changes its bytes
        TextsLost,      // would not change: the code page cannot hold the texts (Reason)
        CannotReplace,  // could not be read or would not be written back (Reason)
    };
    struct File {
        std::u16string Path;
        Finding Kind = Finding::NoOccurrence;
        std::string Reason;  // "PATH: why" for CannotReplace, the texts for TextsLost
        std::string Bytes;   // the bytes previewed, for Changes
        std::vector<Line> Lines;
        int Replacements = 0;
    };

    // A line longer than this many units is shown as a part around each occurrence.
    static constexpr std::size_t LongestShownLine = 2000;
    // Units shown on each side of an occurrence in such a part.
    static constexpr std::size_t ExcerptUnits = 60;

    // `oldText` replaced by `newText`, every occurrence or the first, matching case or not, as
    // a replace with these texts and options in code page `codePage` would. With `regex`,
    // `oldText` is an expression and `newText` a template of its groups; EInvalidExpression
    // when either is invalid.
    ReplacePreview(const std::u16string& oldText, const std::u16string& newText, bool replaceAll,
                   bool caseSensitive, const CodePage& codePage, bool regex = false);

    // False when the code page cannot hold the texts: a replace refuses them
    // (ReplaceTextsSurvive), and every file is then TextsLost.
    bool TextsSurvive() const { return Survive; }

    // Reads the file `path` read-only and lists what a replace would change in it. Never
    // throws for the file: what goes wrong is its CannotReplace.
    File Preview(const std::u16string& path);

    // The lines a replace would change in a file of `bytes`, and true; false (and no lines)
    // when its bytes would stay the same. Throws EFileError naming `path` as
    // FileReplacer::Replace does.
    bool List(std::string_view bytes, const std::string& path, std::vector<Line>& lines);
    // The number of occurrences the last List found.
    int Replacements() const { return Replacer.Replacements(); }

    // The new bytes of a file of `bytes` with only the occurrences whose entry in `chosen` is
    // true replaced (numbered as List numbers them; missing entries are false), in `out`, and
    // true; false when they would be the same bytes. Throws as List.
    bool Apply(std::string_view bytes, const std::string& path, const std::vector<bool>& chosen,
               std::string& out);

    // Writes the chosen occurrences of a previewed file (Changes) back: opens it, locks it for
    // writing and, only when it still holds exactly the bytes previewed, writes the new bytes
    // through LockedFile::WriteBack with `undo`. False when no occurrence is chosen (nothing is
    // opened for writing then). Throws EFileError naming the file: "changed since the preview",
    // or why it could not be opened, locked or written.
    bool Write(const File& file, const std::vector<bool>& chosen, UndoJournal* undo);

    // The replace's texts as the files hold them, for an undo journal.
    const std::string& OldNarrow() const { return OldBytes; }
    const std::string& NewNarrow() const { return NewBytes; }

private:
    const CodePage& Narrow;
    std::string OldBytes;
    std::string NewBytes;
    std::u16string NewWide;
    bool Survive = false;
    LinePattern Pattern;
    FileReplacer Replacer;
    std::vector<std::u16string> Substitutes;  // List's occurrences' replacements, in order
    std::string Buffer;                       // the bytes read, reused from file to file
    std::string Out;                          // new bytes, reused
};
