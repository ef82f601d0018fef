// SPDX-License-Identifier: MIT
#include "TStringList.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Exception.h"
#include "FileRead.h"
#include "Utf16.h"
#include "Utf8.h"

namespace {

// Bit k set where p[k] is CR, LF or NUL, for the 32 units from p.
inline std::uint32_t BreakMask32(const char16_t* p) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(0x0D);
    const __m128i lf = _mm_set1_epi16(0x0A);
    const __m128i nul = _mm_setzero_si128();
    std::uint32_t mask = 0;
    for (int half = 0; half < 2; ++half) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + half * 16));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + half * 16 + 8));
        __m128i hitA = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(a, lf)),
                                    _mm_cmpeq_epi16(a, nul));
        __m128i hitB = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(b, cr), _mm_cmpeq_epi16(b, lf)),
                                    _mm_cmpeq_epi16(b, nul));
        // Two mask bits per unit; keep one.
        __m128i packed = _mm_packs_epi16(hitA, hitB);
        mask |= static_cast<std::uint32_t>(_mm_movemask_epi8(packed)) << (half * 16);
    }
    return mask;
#else
    std::uint32_t mask = 0;
    for (int k = 0; k < 32; ++k) {
        char16_t c = p[k];
        if (c == 0x0D || c == 0x0A || c == 0) mask |= 1u << k;
    }
    return mask;
#endif
}

}  // namespace

TStringList::TStringList(const TStringList& other)
    : Encoding(other.Encoding),
      TruncatedAtNul(other.TruncatedAtNul),
      DroppedOddByte(other.DroppedOddByte),
      LoadFailed(other.LoadFailed) {
    AddStrings(other);
}

TStringList& TStringList::operator=(const TStringList& other) {
    if (this == &other) return *this;
    Clear();
    Encoding = other.Encoding;
    TruncatedAtNul = other.TruncatedAtNul;
    DroppedOddByte = other.DroppedOddByte;
    LoadFailed = other.LoadFailed;
    AddStrings(other);
    return *this;
}

namespace {

// Storage blocks grow from the first size to the largest, so a short list costs little and a
// long one few allocations.
constexpr std::size_t FirstBlockUnits = 256;
constexpr std::size_t LargestBlockUnits = 1 << 18;

}  // namespace

void TStringList::NewBlock(std::size_t units) {
    const std::size_t grown =
        CurrentSize == 0 ? FirstBlockUnits : std::min(CurrentSize * 2, LargestBlockUnits);
    CurrentSize = std::max(units, grown);
    Blocks.push_back(std::make_shared_for_overwrite<char16_t[]>(CurrentSize));
    Current = Blocks.back().get();
    CurrentUsed = 0;
}

std::u16string_view TStringList::Keep(std::u16string_view line) {
    if (line.empty()) return {};
    if (Current == nullptr || CurrentSize - CurrentUsed < line.size()) NewBlock(line.size());
    char16_t* copy = Current + CurrentUsed;
    std::copy(line.begin(), line.end(), copy);
    CurrentUsed += line.size();
    return {copy, line.size()};
}

void TStringList::Add(std::u16string_view line) {
    if (!Breaks.empty()) {
        // A last line that had no break gets one, so it stays a line of its own.
        if (Breaks.back() == LineBreak::None) Breaks.back() = LineBreak::CrLf;
        Breaks.push_back(LineBreak::CrLf);
    }
    Lines.push_back(Keep(line));
}

void TStringList::AddStrings(const TStringList& other) {
    // Counted first: adding a list to itself doubles it once.
    const int count = other.Count();
    if (count > 0 && (!Breaks.empty() || !other.Breaks.empty())) {
        // A copy first: the other list may be this one.
        std::vector<LineBreak> added = other.Breaks;
        added.resize(static_cast<std::size_t>(count), LineBreak::CrLf);
        Breaks.resize(Lines.size(), LineBreak::CrLf);
        if (!Breaks.empty() && Breaks.back() == LineBreak::None) Breaks.back() = LineBreak::CrLf;
        Breaks.insert(Breaks.end(), added.begin(), added.end());
    }
    Lines.reserve(Lines.size() + static_cast<std::size_t>(count));
    if (&other != this && other.Text.empty()) {
        // Every line of the other list is in its blocks (or empty): share them.
        Blocks.insert(Blocks.end(), other.Blocks.begin(), other.Blocks.end());
        Lines.insert(Lines.end(), other.Lines.begin(), other.Lines.end());
        return;
    }
    std::size_t units = 0;
    for (int i = 0; i < count; ++i) units += other[i].size();
    // Room for all of them in one block.
    if (Current == nullptr || CurrentSize - CurrentUsed < units) NewBlock(units);
    for (int i = 0; i < count; ++i) Add(other[i]);
}

void TStringList::Clear() {
    Lines.clear();
    Breaks.clear();
    // A small own block alone, shared with no other list, is kept for the next lines; anything
    // else is let go.
    if (Blocks.size() == 1 && Current != nullptr && CurrentSize <= FirstBlockUnits &&
        Blocks.front().use_count() == 1) {
        CurrentUsed = 0;
    } else {
        Blocks.clear();
        Current = nullptr;
        CurrentSize = 0;
        CurrentUsed = 0;
    }
    Text.clear();  // keeps its capacity for the next file
    LoadFailed = false;
}

void TStringList::BeginLoad() {
    Clear();
    Encoding = TEncoding::CodePage;
    TruncatedAtNul = false;
    DroppedOddByte = false;
    // Until the text is loaded whole: saving what a failed load leaves would empty the file.
    LoadFailed = true;
}

void TStringList::LoadFromBytes(std::string_view data, const CodePage& codePage,
                                std::u16string_view path) {
    BeginLoad();
    Load<false>(data, codePage, path);
}

TEncoding TStringList::EncodingOfMark(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return TEncoding::Utf8;
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) return TEncoding::Utf16LE;
    if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) return TEncoding::Utf16BE;
    return TEncoding::CodePage;
}

template <bool KeepBreaks>
void TStringList::Load(std::string_view data, const CodePage& codePage, std::u16string_view path) {
    const std::size_t size = data.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const TEncoding mark = EncodingOfMark(data);
    const char16_t* text = nullptr;
    std::size_t length = 0;
    if (mark == TEncoding::Utf8) {
        if (Text.size() < size) Text.resize(size);
        length = DecodeUtf8Strict(bytes + 3, size - 3, Text.data());
        if (length == Utf8Invalid) FailFile(PathToBytes(path), "invalid UTF-8");
        Encoding = TEncoding::Utf8;
        text = Text.data();
    } else if (mark == TEncoding::Utf16LE || mark == TEncoding::Utf16BE) {
        const bool littleEndian = mark == TEncoding::Utf16LE;
        if (size == 3) FailFile(PathToBytes(path), "a UTF-16 mark followed by a single byte");
        length = (size - 2) / 2;
        if (Text.size() < length) Text.resize(length);
        DecodeUtf16(bytes + 2, length, littleEndian, Text.data());
        Encoding = mark;
        DroppedOddByte = (size - 2) % 2 != 0;
        text = Text.data();
    } else {
        // The code pages keep byte 0 as U+0000 and never make it part of another character,
        // so the text can be cut at the first zero byte before it is decoded: the lines are
        // the same, and a binary file costs only the decoding of its first bytes.
        const void* nul = std::memchr(bytes, 0, size);
        const std::size_t kept =
            nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes) : size;
        TruncatedAtNul = nul != nullptr;
        Text.clear();
        codePage.AppendWide(data.substr(0, kept), Text);
        text = Text.data();
        length = Text.size();
    }

    Split<KeepBreaks>(text, length);
    LoadFailed = false;
}

// Splits text into lines, scanning from the start: a line runs up to the next CR, LF or NUL;
// CR, then LF, are stepped over after it; the text ends at a NUL or its end. So CR LF, CR and
// LF each end one line, LF CR puts an empty line between, and a last break adds no line.
// The breaks are found 32 units at a time and taken from the bit mask one by one; a break
// already stepped over (the LF of CR LF) lies before the next line's start and is passed by.
// With KeepBreaks each line's break is noted too (a last line ended by the text's end or a NUL
// has none); without, the loop is the same as ever.
template <bool KeepBreaks>
void TStringList::Split(const char16_t* text, std::size_t length) {
    const char16_t* const end = text + length;
    const char16_t* lineStart = text;
    for (const char16_t* block = text; block < end; block += 32) {
        std::uint32_t mask;
        if (end - block >= 32) {
            mask = BreakMask32(block);
        } else {
            mask = 0;
            for (std::ptrdiff_t k = 0; k < end - block; ++k) {
                char16_t c = block[k];
                if (c == 0x0D || c == 0x0A || c == 0) mask |= 1u << k;
            }
        }
        for (; mask != 0; mask &= mask - 1) {
            const char16_t* at = block + std::countr_zero(mask);
            if (at < lineStart) continue;
            if (*at == 0) {
                if (at > lineStart) {
                    Lines.emplace_back(lineStart, static_cast<std::size_t>(at - lineStart));
                    if constexpr (KeepBreaks) Breaks.push_back(LineBreak::None);
                }
                TruncatedAtNul = true;
                return;
            }
            Lines.emplace_back(lineStart, static_cast<std::size_t>(at - lineStart));
            lineStart = at + 1;
            if (*at == u'\r' && lineStart < end && *lineStart == u'\n') {
                ++lineStart;
                if constexpr (KeepBreaks) Breaks.push_back(LineBreak::CrLf);
            } else if constexpr (KeepBreaks) {
                Breaks.push_back(*at == u'\r' ? LineBreak::Cr : LineBreak::Lf);
            }
        }
    }
    if (lineStart < end) {
        Lines.emplace_back(lineStart, static_cast<std::size_t>(end - lineStart));
        if constexpr (KeepBreaks) Breaks.push_back(LineBreak::None);
    }
}

// Loading with each line's break, for TStringListSeam::LoadFromFile.
template void TStringList::Load<true>(std::string_view data, const CodePage& codePage,
                                      std::u16string_view path);
