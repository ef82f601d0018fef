// SPDX-License-Identifier: MIT
#include "ReplacePreview.h"

#include <algorithm>
#include <exception>

#include "Exception.h"
#include "FileRead.h"
#include "LockedFile.h"
#include "StringReplaceThread.h"

// Lists what a replace would change in a file and later writes back the chosen occurrences, with
// one FileReplacer doing both. Preview reads the file and calls List, which collects the lines
// while the replacer runs and then builds their new text; Write compares the file with the
// previewed bytes and calls Apply, which picks occurrences by number. The observer and the choice
// are state of the shared replacer, so each is taken off after use, even when Replace throws.
ReplacePreview::ReplacePreview(const std::u16string& oldText, const std::u16string& newText,
                               bool replaceAll, bool caseSensitive, const CodePage& codePage,
                               bool regex)
    : Narrow(codePage),
      OldBytes(codePage.ToNarrow(oldText)),
      NewBytes(codePage.ToNarrow(newText)),
      // As the replace's worker: the texts pass through the code page once.
      NewWide(codePage.ToWide(NewBytes)),
      Survive(ReplaceTextsSurvive(oldText, newText, codePage)),
      Pattern(codePage.ToWide(OldBytes), !caseSensitive, regex),
      Replacer(Pattern, NewWide, replaceAll, codePage) {}

ReplacePreview::File ReplacePreview::Preview(const std::u16string& path) {
    File file;
    file.Path = path;
    if (!Survive) {
        file.Kind = Finding::TextsLost;
        file.Reason = "the code page cannot hold \"" + OldBytes + "\" or \"" + NewBytes + "\"";
        return file;
    }
    try {
        LockedFile locked(path);
        const std::string_view bytes = locked.Read(Buffer);
        if (List(bytes, locked.Path(), file.Lines)) {
            file.Kind = Finding::Changes;
            file.Bytes.assign(bytes);
            file.Replacements = Replacer.Replacements();
        }
    } catch (const std::bad_alloc&) {
        file.Kind = Finding::CannotReplace;
        file.Reason = PathToBytes(path) + ": too large to replace";
        // List clears its lines when it throws itself, but copying the bytes can run out of memory
        // after List has filled them.
        file.Lines.clear();
    } catch (const std::exception& e) {
        file.Kind = Finding::CannotReplace;
        file.Reason = e.what();
        file.Lines.clear();
    }
    // Buffers grown for a large file are not kept.
    if (Buffer.capacity() > (std::size_t{16} << 20)) std::string().swap(Buffer);
    return file;
}

bool ReplacePreview::List(std::string_view bytes, const std::string& path,
                          std::vector<Line>& lines) {
    lines.clear();
    // Each occurrence's replacement, in order (an expression's differ).
    Substitutes.clear();
    Replacer.Choose({});
    Replacer.Observe([&](const FileReplacer::Occurrence& found) {
        Substitutes.emplace_back(found.Replacement);
        const bool excerpt = !found.Whole || found.Text.size() > LongestShownLine;
        // Occurrences in one line shown whole share an entry. An excerpt is never extended, so a
        // long line gives one entry for each occurrence.
        if (!excerpt && !lines.empty() && lines.back().Number == found.Line &&
            !lines.back().Excerpt) {
            lines.back().OldRanges.push_back({found.At, found.Length});
            return;
        }
        Line line;
        line.Number = found.Line;
        line.FirstOccurrence = found.Index;
        line.Excerpt = excerpt;
        if (excerpt) {
            // The subtraction is unsigned, hence the test. An occurrence of 5 units at 100 in a
            // long line shows units 40 up to 165 and lies at 60 within the excerpt; one at 30
            // starts the excerpt at 0.
            const std::size_t from = found.At > ExcerptUnits ? found.At - ExcerptUnits : 0;
            const std::size_t to =
                std::min(found.Text.size(), found.At + found.Length + ExcerptUnits);
            line.OldText.assign(found.Text.substr(from, to - from));
            line.OldRanges.push_back({found.At - from, found.Length});
        } else {
            line.OldText.assign(found.Text);
            line.OldRanges.push_back({found.At, found.Length});
        }
        lines.push_back(std::move(line));
    });
    bool changes = false;
    try {
        changes = Replacer.Replace(bytes, Out, path);
    } catch (...) {
        // The observer refers to the caller's lines, so it must not stay behind once this call
        // ends.
        Replacer.Observe({});
        lines.clear();
        throw;
    }
    Replacer.Observe({});
    if (!changes) {
        lines.clear();
        return false;
    }
    // Each line's new text: every occurrence replaced, in order.
    std::size_t occurrence = 0;
    for (Line& line : lines) {
        line.NewText.clear();
        line.NewRanges.clear();
        std::size_t rest = 0;
        for (const Range& range : line.OldRanges) {
            // The index runs on from line to line, as there is one substitute for each old range,
            // in the same order.
            const std::u16string& replacement = Substitutes[occurrence++];
            line.NewText.append(line.OldText, rest, range.At - rest);
            // Taken before the append, while the size is still the replacement's start. With "a"
            // replaced by "xy" in "a b a", old places 0 and 4 become 0 and 5, each 2 long.
            line.NewRanges.push_back({line.NewText.size(), replacement.size()});
            line.NewText.append(replacement);
            rest = range.At + range.Length;
        }
        line.NewText.append(line.OldText, rest, std::u16string::npos);
    }
    return true;
}

bool ReplacePreview::Apply(std::string_view bytes, const std::string& path,
                           const std::vector<bool>& chosen, std::string& out) {
    Replacer.Choose([&chosen](int occurrence) {
        return occurrence >= 0 && static_cast<std::size_t>(occurrence) < chosen.size() &&
               chosen[static_cast<std::size_t>(occurrence)];
    });
    bool changes = false;
    try {
        changes = Replacer.Replace(bytes, out, path);
    } catch (...) {
        Replacer.Choose({});
        throw;
    }
    Replacer.Choose({});
    return changes;
}

bool ReplacePreview::Write(const File& file, const std::vector<bool>& chosen, UndoJournal* undo) {
    if (std::find(chosen.begin(), chosen.end(), true) == chosen.end()) return false;
    LockedFile locked(file.Path);
    // Locked before the comparison: the other way round, a writer that honours the lock could
    // change the file between the check and the write.
    locked.LockForWriting();
    if (!locked.Holds(file.Bytes)) FailFile(locked.Path(), "changed since the preview");
    if (!Apply(file.Bytes, locked.Path(), chosen, Out)) return false;
    return locked.WriteBack(Out, undo);
}
