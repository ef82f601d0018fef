// SPDX-License-Identifier: MIT
#include "FileReplacer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "FileRead.h"
#include "ReplaceInLine.h"
#include "TStringList.h"
#include "Utf16.h"
#include "Utf8.h"

namespace {

constexpr std::size_t NotSearched = std::numeric_limits<std::size_t>::max();

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

FileReplacer::FileReplacer(const LinePattern& pattern, std::u16string_view replacement,
                           bool replaceAll, const CodePage& codePage, std::size_t chunkBytes)
    : Pattern(pattern),
      With(pattern, replacement),
      ReplaceAll(replaceAll),
      Narrow(codePage),
      // Whole units, and room for a character of up to four bytes.
      ChunkBytes(std::max<std::size_t>(chunkBytes, 4) & ~std::size_t{1}) {}

bool FileReplacer::Replace(std::string_view bytes, std::string& out, const std::string& path) {
    out.clear();
    Bytes = bytes;
    Out = &out;
    Path = &path;
    Copied = 0;
    Replaced = false;
    Stopped = false;
    Count = 0;
    Found = 0;
    LineNumber = 0;
    CrAt = NotSearched;
    LfAt = NotSearched;

    std::size_t start = 0;
    switch (TStringList::EncodingOfMark(bytes)) {
        case TEncoding::Utf8:
            Kind = Mode::Utf8Strict;
            start = 3;
            break;
        case TEncoding::Utf16LE:
        case TEncoding::Utf16BE:
            if (bytes.size() == 3) Refuse("a UTF-16 mark followed by a single byte");
            // Written back, the text would lose its odd byte.
            if ((bytes.size() - 2) % 2 != 0)
                Refuse("not written back: odd last byte in UTF-16 text");
            Kind = bytes[0] == '\xFF' ? Mode::Utf16LE : Mode::Utf16BE;
            start = 2;
            break;
        default:
            Kind = Mode::CodePage;
            break;
    }
    // The text would end at a NUL, and written back lose what follows it. A UTF-16 text's
    // zero units are found with its breaks.
    if (Kind == Mode::CodePage || Kind == Mode::Utf8Strict) {
        if (std::memchr(bytes.data() + start, 0, bytes.size() - start) != nullptr)
            Refuse("not written back: its text ends early at a NUL");
    }

    for (std::size_t at = start; at < bytes.size();) {
        std::size_t breakLength = 0;
        const std::size_t end = FindBreak(at, breakLength);
        ++LineNumber;
        Line(at, end);
        at = end + breakLength;
    }
    if (!Replaced) return false;
    CopyUpTo(bytes.size());
    // A change that encodes to the same bytes (a look-alike of the code page) writes nothing.
    return out != bytes;
}

std::size_t FileReplacer::FindBreak(std::size_t from, std::size_t& length) const {
    const std::size_t size = Bytes.size();
    const char* const data = Bytes.data();
    if (Kind == Mode::Utf16LE || Kind == Mode::Utf16BE) {
        const auto* b = reinterpret_cast<const unsigned char*>(data);
        const bool little = Kind == Mode::Utf16LE;
        auto unitAt = [&](std::size_t k) {
            return little ? static_cast<char16_t>(b[k] | (b[k + 1] << 8))
                          : static_cast<char16_t>((b[k] << 8) | b[k + 1]);
        };
        for (std::size_t k = from; k + 1 < size; k += 2) {
            const char16_t unit = unitAt(k);
            if (unit == 0) Refuse("not written back: its text ends early at a NUL");
            if (unit != u'\r' && unit != u'\n') continue;
            length = unit == u'\r' && k + 3 < size && unitAt(k + 2) == u'\n' ? 4 : 2;
            return k;
        }
        length = 0;
        return size;
    }
    // CR and LF are single bytes in every code page and in UTF-8, never part of a character.
    // The next of each is searched for only once the scan has passed the last one found.
    if (CrAt == NotSearched || CrAt < from) {
        const void* cr = std::memchr(data + from, '\r', size - from);
        CrAt = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : size;
    }
    if (LfAt == NotSearched || LfAt < from) {
        const void* lf = std::memchr(data + from, '\n', size - from);
        LfAt = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
    }
    const std::size_t at = std::min(CrAt, LfAt);
    if (at == size) {
        length = 0;
    } else {
        length = data[at] == '\r' && at + 1 < size && data[at + 1] == '\n' ? 2 : 1;
    }
    return at;
}

void FileReplacer::Line(std::size_t start, std::size_t end) {
    if (Stopped) {
        // No later line is touched, but a text after the UTF-8 mark must still be valid
        // throughout to be written back.
        if (Kind == Mode::Utf8Strict) {
            for (std::size_t at = start; at < end;) {
                const std::size_t chunkEnd = ChunkEnd(at, end);
                Wide.clear();
                Decode(at, chunkEnd, Wide);
                at = chunkEnd;
            }
        }
        return;
    }
    // An expression's match may reach any length, so its lines are always decoded whole.
    if (end - start <= ChunkBytes || Pattern.IsRegex()) {
        WholeLine(start, end);
    } else {
        LongLine(start, end);
    }
}

void FileReplacer::WholeLine(std::size_t start, std::size_t end) {
    Wide.clear();
    Decode(start, end, Wide);
    // A plain replace counts its occurrences as it replaces them; only a choice or an observer
    // needs each one found again and numbered.
    const bool plain = !Chosen && !Observer;
    int changed = 0;
    if (!ReplaceInLine(Wide, Pattern, With, ReplaceAll, Hits, NewLine, plain ? &changed : nullptr))
        return;
    if (NewLine == Wide) return;  // replaced by the same text: the line stays as it was
    const std::u16string_view line(Wide);
    // With a choice the line is made anew, each occurrence replaced or kept as chosen.
    const bool choosing = static_cast<bool>(Chosen);
    const int countBefore = Count;
    Picked.clear();
    std::size_t rest = 0;
    Count += changed;
    if (!plain) {
        Hits.clear();
        Pattern.FindAll(line, !ReplaceAll, Hits);
        const std::size_t perMatch = static_cast<std::size_t>(Pattern.RangesPerMatch());
        for (std::size_t h = 0; h < Hits.size(); h += perMatch) {
            const std::size_t at = Hits[h].Start;
            const std::size_t length = Hits[h].Length;
            MatchText.clear();
            With.AppendFor(line, &Hits[h], MatchText);
            const bool take =
                line.substr(at, length) != MatchText && Take(line, at, length, MatchText, true);
            if (take) ++Count;
            if (choosing) {
                Picked.append(line.substr(rest, at - rest));
                Picked.append(take ? std::u16string_view(MatchText) : line.substr(at, length));
                rest = at + length;
            }
        }
    }
    // The first occurrence only ends where a plain replace ends, chosen or not.
    if (!ReplaceAll) {
        NarrowBefore.clear();
        NarrowAfter.clear();
        Narrow.AppendNarrow(Wide, NarrowBefore);
        Narrow.AppendNarrow(NewLine, NarrowAfter);
        Stopped = NarrowBefore != NarrowAfter;
    }
    if (choosing) {
        if (Count == countBefore) return;  // none chosen: the line stays as it was
        Picked.append(line.substr(rest));
        NewLine.swap(Picked);
    }
    CopyUpTo(start);
    Encode(NewLine);
    Copied = end;
    Replaced = true;
}

// The line passes through Wide a chunk at a time. An occurrence is taken only where the text
// after it is known (it may not end between the two halves of a surrogate pair), so the last
// units of a chunk, as many as the pattern has, wait for the next one; two units before the
// place reached stay too, for the same test at the start of a match and for the narrow form.
void FileReplacer::LongLine(std::size_t start, std::size_t end) {
    CopyUpTo(start);
    Copied = end;
    const TextMatcher& literal = Pattern.Literal();
    const std::u16string& replacement = With.Text();
    const std::size_t length = literal.Length();
    Wide.clear();
    std::size_t position = 0;  // Wide up to here is in Out
    std::size_t decoded = start;
    bool done = false;  // first occurrence only: replaced, the rest of the line stays
    for (;;) {
        if (decoded < end) {
            const std::size_t chunkEnd = ChunkEnd(decoded, end);
            Decode(decoded, chunkEnd, Wide);
            decoded = chunkEnd;
        }
        const bool last = decoded == end;
        const std::size_t known =
            last ? Wide.size() : (Wide.size() > length ? Wide.size() - length : 0);
        const std::u16string_view text(Wide);
        while (!done) {
            const std::size_t at = literal.Find(text, position);
            if (at == TextMatcher::npos || at >= known) break;
            const bool same = text.substr(at, length) == replacement;
            const bool take = !same && Take(text, at, length, replacement, false);
            Encode(text.substr(position, at - position));
            Encode(take ? std::u16string_view(replacement) : text.substr(at, length));
            position = at + length;
            if (take) {
                Replaced = true;
                ++Count;
            }
            if (!ReplaceAll) {
                done = true;
                if (!same) Stopped = NarrowFormChanges(text, at, length);
            }
        }
        std::size_t through = last || done ? Wide.size() : std::max(position, known);
        // Never between the halves of a pair: encoded apart, each would become U+FFFD.
        if (through > position && through < Wide.size() && IsHighSurrogate(Wide[through - 1]) &&
            IsLowSurrogate(Wide[through]))
            --through;
        Encode(text.substr(position, through - position));
        position = through;
        if (last) break;
        const std::size_t drop = position >= 2 ? position - 2 : 0;
        Wide.erase(0, drop);
        position -= drop;
    }
}

void FileReplacer::Decode(std::size_t start, std::size_t end, std::u16string& wide) {
    const auto* in = reinterpret_cast<const unsigned char*>(Bytes.data() + start);
    const std::size_t count = end - start;
    const std::size_t at = wide.size();
    switch (Kind) {
        case Mode::CodePage:
            Narrow.AppendWide(Bytes.substr(start, count), wide);
            break;
        case Mode::Utf8Strict: {
            wide.resize(at + count);
            const std::size_t units = DecodeUtf8Strict(in, count, wide.data() + at);
            if (units == Utf8Invalid) Refuse("invalid UTF-8");
            wide.resize(at + units);
            break;
        }
        case Mode::Utf16LE:
        case Mode::Utf16BE:
            wide.resize(at + count / 2);
            DecodeUtf16(in, count / 2, Kind == Mode::Utf16LE, wide.data() + at);
            break;
    }
}

void FileReplacer::Encode(std::u16string_view wide) {
    switch (Kind) {
        case Mode::CodePage:
            Narrow.AppendNarrow(wide, *Out);
            break;
        case Mode::Utf8Strict:
            // Lone surrogates as U+FFFD: the mark promises standard UTF-8.
            AppendUtf8<false>(wide, *Out);
            break;
        case Mode::Utf16LE:
        case Mode::Utf16BE:
            AppendUtf16(wide, Kind == Mode::Utf16LE, *Out);
            break;
    }
}

std::size_t FileReplacer::ChunkEnd(std::size_t start, std::size_t end) const {
    if (end - start <= ChunkBytes) return end;
    std::size_t at = start + ChunkBytes;
    if (Kind == Mode::Utf16LE || Kind == Mode::Utf16BE) return at;  // ChunkBytes is even
    // A character never holds a byte that is no continuation byte after its first: cut before
    // one. Four continuation bytes in a row belong to no character, so three steps back do.
    for (int step = 0; step < 3 && IsContinuation(Bytes[at]); ++step) --at;
    return at;
}

void FileReplacer::CopyUpTo(std::size_t position) {
    if (position > Copied) Out->append(Bytes.substr(Copied, position - Copied));
    Copied = std::max(Copied, position);
}

bool FileReplacer::NarrowFormChanges(std::u16string_view text, std::size_t at, std::size_t length) {
    const std::size_t from = at >= 2 ? at - 2 : 0;
    const std::size_t to = std::min(text.size(), at + length + 2);
    NarrowBefore.clear();
    Narrow.AppendNarrow(text.substr(from, to - from), NarrowBefore);
    Around.assign(text.substr(from, at - from));
    Around.append(With.Text());
    Around.append(text.substr(at + length, to - at - length));
    NarrowAfter.clear();
    Narrow.AppendNarrow(Around, NarrowAfter);
    return NarrowBefore != NarrowAfter;
}

bool FileReplacer::Take(std::u16string_view text, std::size_t at, std::size_t length,
                        std::u16string_view replacement, bool whole) {
    const int index = Found++;
    if (Observer) Observer(Occurrence{index, LineNumber, text, at, length, replacement, whole});
    return !Chosen || Chosen(index);
}

void FileReplacer::Refuse(const char* reason) const { FailFile(*Path, reason); }
