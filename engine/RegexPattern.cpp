// SPDX-License-Identifier: MIT
#include "RegexPattern.h"

#include <emmintrin.h>
#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "ByteFrequency.h"
#include "TextMatcher.h"
#include "Utf8.h"

namespace {

// The byte a unit that is not part of a character becomes: no UTF-8 expression matches it.
constexpr char NoCharacter = '\xFF';

// Appends `line` to `out` in UTF-8, each lone surrogate as NoCharacter. With `unitAt`, also
// records for every byte of `out` and for its end the unit of `line` where that byte's
// character begins.
void ToMatchedForm(std::u16string_view line, std::string& out, std::vector<uint32_t>* unitAt) {
    out.clear();
    if (unitAt != nullptr) unitAt->clear();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::size_t before = out.size();
        const char16_t unit = line[i];
        unsigned char bytes[4];
        unsigned char* end = bytes;
        std::size_t units = 1;
        if (unit < 0x80) {
            *end++ = static_cast<unsigned char>(unit);
        } else if (IsHighSurrogate(unit) && i + 1 < line.size() && IsLowSurrogate(line[i + 1])) {
            end = PutUtf8(unit, line[i + 1], bytes);
            units = 2;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            *end++ = static_cast<unsigned char>(NoCharacter);
        } else {
            end = PutUtf8(unit, bytes);
        }
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
        if (unitAt != nullptr)
            unitAt->insert(unitAt->end(), out.size() - before, static_cast<uint32_t>(i));
        i += units - 1;
    }
    if (unitAt != nullptr) unitAt->push_back(static_cast<uint32_t>(line.size()));
}

// The expression's UTF-8 text; a lone surrogate (which a typed text cannot hold) becomes
// NoCharacter, which RE2 then refuses as invalid UTF-8.
std::string ExpressionText(std::u16string_view expression) {
    std::string text;
    ToMatchedForm(expression, text, nullptr);
    return text;
}

// Whether `text` uses the escape `\<letter>` outside a character class... or anywhere: a
// backslash pair is read as one token, so "\\C" (a backslash, then C) is no escape.
bool HasEscape(std::string_view text, char letter) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text[i + 1] == letter) return true;
        ++i;
    }
    return false;
}

// Whether a flag group ("(?m)", "(?-m:", "(?sm)") names the "m" flag: its "^" and "$" would
// then mean what they mean in a whole text, not in a line.
bool SetsMultiLine(std::string_view text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] != '(' || text[i + 1] != '?') continue;
        for (std::size_t j = i + 2; j < text.size() && text[j] != ')' && text[j] != ':'; ++j)
            if (text[j] == 'm') return true;
    }
    return false;
}

// Whether `text` is valid UTF-8 throughout, and in `ascii` whether it is all ASCII. Text in
// ASCII runs is passed over sixteen bytes at a time.
bool IsValidUtf8(std::string_view text, bool& ascii) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    ascii = true;
    std::size_t i = 0;
    while (i < size) {
        if (i + 16 <= size &&
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))) == 0) {
            i += 16;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        ascii = false;
        const std::size_t length = Utf8SequenceLength(s + i, size - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// The bytes one character of the matched form takes, from its first byte.
std::size_t CharacterLength(unsigned char first) {
    if (first < 0xC0 || first == 0xFF) return 1;
    if (first < 0xE0) return 2;
    if (first < 0xF0) return 3;
    return 4;
}

RE2::Options Options(bool ignoreCase, bool neverNewLine) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(!ignoreCase);
    options.set_log_errors(false);
    options.set_never_nl(neverNewLine);
    return options;
}

// A text that every match of `expression` holds, in lower case ASCII, found by RE2's prefilter:
// one of its texts without which the expression can match nowhere (the longest such); empty
// when there is none of three bytes or more, or only ones with other than letters, digits, "_"
// and ASCII punctuation.
std::string RequiredText(const std::string& expression, const RE2::Options& options) {
    re2::FilteredRE2 filter(3);
    int id = 0;
    if (filter.Add(expression, options, &id) != RE2::NoError) return {};
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    std::vector<int> passed;
    std::vector<int> present;
    for (std::size_t a = 0; a < atoms.size(); ++a) present.push_back(static_cast<int>(a));
    std::string best;
    for (std::size_t a = 0; a < atoms.size(); ++a) {
        // Every text but this one: an expression that no longer passes needs it.
        std::vector<int> others;
        for (const int other : present)
            if (other != static_cast<int>(a)) others.push_back(other);
        filter.AllPotentials(others, &passed);
        if (!passed.empty()) continue;
        const std::string& atom = atoms[a];
        const bool plain = std::all_of(atom.begin(), atom.end(), [](char c) {
            return c > 0x20 && c < 0x7F && !(c >= 'A' && c <= 'Z');
        });
        if (plain && atom.size() > best.size()) best = atom;
    }
    return best;
}

// Per thread: a line in the matched form, and where each of its bytes begins in the line.
thread_local std::string MatchedLine;
thread_local std::vector<uint32_t> UnitAt;
thread_local std::vector<re2::StringPiece> Groups;

}  // namespace

RegexPattern::RegexPattern(std::u16string_view expression, bool ignoreCase) {
    const std::string text = ExpressionText(expression);
    if (HasEscape(text, 'C'))
        throw EInvalidExpression(
            "Invalid expression: \\C (any single byte) could match part of a character");
    Line = std::make_unique<re2::RE2>(text, Options(ignoreCase, false));
    if (!Line->ok()) throw EInvalidExpression("Invalid expression: " + Line->error());
    if (HasEscape(text, 'A') || HasEscape(text, 'z') || SetsMultiLine(text)) return;
    // The same expression in multi-line mode, inside a group so that a flag it sets stays in
    // it; never_nl keeps every match within one line.
    Text = std::make_unique<re2::RE2>("(?m:" + text + ")", Options(ignoreCase, true));
    if (!Text->ok()) {
        Text.reset();
        return;
    }
    if (!ignoreCase) return;
    Atom = RequiredText(text, Options(ignoreCase, false));
    std::vector<double> weights;
    for (const char c : Atom) weights.push_back(ByteFrequency(static_cast<unsigned char>(c)));
    if (!Atom.empty()) std::tie(RareAt, SecondAt) = TwoRarest(weights);
    AtomFoldsBeyondAscii = Atom.find_first_of("sk") != std::string::npos;
}

// Looks for the two rarest bytes of Atom at their distance, sixteen places at a time (a letter
// in either case: OR-ed with 0x20, only its two cases give its lower case), and compares the
// whole atom, ignoring ASCII case, where both stand.
std::size_t RegexPattern::FindAtom(std::string_view bytes, std::size_t from) const {
    if (bytes.size() < Atom.size()) return npos;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t last = bytes.size() - Atom.size();  // the last place a match can start
    auto matchesAt = [&](std::size_t start) {
        for (std::size_t i = 0; i < Atom.size(); ++i) {
            unsigned char c = data[start + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c | 0x20);
            if (c != static_cast<unsigned char>(Atom[i])) return false;
        }
        return true;
    };
    auto fold = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const __m128i firstByte = _mm_set1_epi8(Atom[RareAt]);
    const __m128i firstFold = _mm_set1_epi8(fold(Atom[RareAt]));
    const __m128i secondByte = _mm_set1_epi8(Atom[SecondAt]);
    const __m128i secondFold = _mm_set1_epi8(fold(Atom[SecondAt]));
    std::size_t start = from;
    for (; start + 16 <= last + 1; start += 16) {
        const __m128i first = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start + RareAt)), firstFold);
        const __m128i second = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start + SecondAt)), secondFold);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(first, firstByte), _mm_cmpeq_epi8(second, secondByte))));
        while (mask != 0) {
            const std::size_t at = start + static_cast<std::size_t>(__builtin_ctz(mask));
            if (matchesAt(at)) return at;
            mask &= mask - 1;
        }
    }
    for (; start <= last; ++start)
        if (matchesAt(start)) return start;
    return npos;
}

RegexPattern::~RegexPattern() = default;

int RegexPattern::GroupCount() const { return Line->NumberOfCapturingGroups(); }

int RegexPattern::GroupNamed(const std::string& name) const {
    const auto& names = Line->NamedCapturingGroups();
    const auto found = names.find(name);
    return found == names.end() ? -1 : found->second;
}

bool RegexPattern::Contains(std::u16string_view line) const {
    ToMatchedForm(line, MatchedLine, nullptr);
    return RE2::PartialMatch(MatchedLine, *Line);
}

void RegexPattern::FindAll(std::u16string_view line, bool firstOnly,
                           std::vector<Range>& ranges) const {
    ToMatchedForm(line, MatchedLine, &UnitAt);
    const std::string_view text(MatchedLine);
    const int groups = GroupCount() + 1;
    Groups.assign(static_cast<std::size_t>(groups), re2::StringPiece());
    std::size_t position = 0;
    std::size_t lastEnd = npos;
    while (position <= text.size()) {
        if (!Line->Match(text, position, text.size(), RE2::UNANCHORED, Groups.data(), groups))
            break;
        const std::size_t start = static_cast<std::size_t>(Groups[0].data() - text.data());
        const std::size_t end = start + Groups[0].size();
        if (start == end && start == lastEnd) {
            // An empty match where the last one ended: pass over one character.
            if (start >= text.size()) break;
            position = start + CharacterLength(static_cast<unsigned char>(text[start]));
            continue;
        }
        for (const re2::StringPiece& group : Groups) {
            if (group.data() == nullptr) {
                ranges.push_back({npos, 0});
                continue;
            }
            const std::size_t from = static_cast<std::size_t>(group.data() - text.data());
            const std::size_t to = from + group.size();
            ranges.push_back({UnitAt[from], UnitAt[to] - UnitAt[from]});
        }
        if (firstOnly) break;
        position = end;
        lastEnd = end;
    }
}

int32_t RegexPattern::CountLines(std::string_view bytes) const {
    if (!Text) return -1;
    if (const void* nul = std::memchr(bytes.data(), '\0', bytes.size()))
        bytes =
            bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
    if (bytes.empty()) return 0;  // no line at all
    bool ascii = true;
    if (std::memchr(bytes.data(), '\r', bytes.size()) != nullptr || !IsValidUtf8(bytes, ascii))
        return -1;
    // A last LF ends the last line; no empty line follows it.
    if (bytes.back() == '\n') bytes.remove_suffix(1);
    int32_t count = 0;
    const bool filtered =
        !Atom.empty() && !(AtomFoldsBeyondAscii && !ascii &&
                           (bytes.find("\xC5\xBF") != std::string_view::npos ||
                            bytes.find("\xE2\x84\xAA") != std::string_view::npos));
    if (filtered) {
        // Only a line that holds the atom can hold a match; each such line is matched alone
        // (the whole text stays the context, so "^", "$" and "\b" see its neighbours).
        for (std::size_t from = 0;;) {
            const std::size_t at = FindAtom(bytes, from);
            if (at == npos) break;
            const void* before = memrchr(bytes.data() + from, '\n', at - from);
            const std::size_t lineStart =
                before
                    ? static_cast<std::size_t>(static_cast<const char*>(before) - bytes.data()) + 1
                    : from;
            const void* after = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
            const std::size_t lineEnd =
                after ? static_cast<std::size_t>(static_cast<const char*>(after) - bytes.data())
                      : bytes.size();
            if (Text->Match(bytes, lineStart, lineEnd, RE2::UNANCHORED, nullptr, 0)) ++count;
            if (after == nullptr) break;
            from = lineEnd + 1;
        }
        return count;
    }
    re2::StringPiece match;
    std::size_t position = 0;
    while (position <= bytes.size()) {
        if (!Text->Match(bytes, position, bytes.size(), RE2::UNANCHORED, &match, 1)) break;
        const std::size_t start = static_cast<std::size_t>(match.data() - bytes.data());
        // The match lies within one line (never_nl); count that line and go on after it.
        const void* lineEnd = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
        ++count;
        if (lineEnd == nullptr) break;
        position = static_cast<std::size_t>(static_cast<const char*>(lineEnd) - bytes.data()) + 1;
    }
    return count;
}
