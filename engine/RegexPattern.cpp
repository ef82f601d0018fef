// SPDX-License-Identifier: MIT
#include "RegexPattern.h"

#include <re2/re2.h>

#include <cstring>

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
        const char32_t unit = line[i];
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (unit <= 0xDBFF && i + 1 < line.size() && line[i + 1] >= 0xDC00 &&
                line[i + 1] <= 0xDFFF) {
                const char32_t c = 0x10000 + ((unit - 0xD800) << 10) + (line[i + 1] - 0xDC00);
                out.push_back(static_cast<char>(0xF0 | (c >> 18)));
                out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                if (unitAt != nullptr) unitAt->insert(unitAt->end(), 4, static_cast<uint32_t>(i));
                ++i;
                continue;
            }
            out.push_back(NoCharacter);
        } else {
            out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
        if (unitAt != nullptr)
            unitAt->insert(unitAt->end(), out.size() - before, static_cast<uint32_t>(i));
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

// The length of the valid UTF-8 character at the start of `s`, or 0 when none starts there
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
std::size_t ValidCharacter(const unsigned char* s, std::size_t left) {
    const unsigned char b = s[0];
    if (b < 0x80) return 1;
    auto continuation = [&](std::size_t k) { return k < left && (s[k] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) return continuation(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (b == 0xE0 && s[1] < 0xA0) return 0;   // overlong
        if (b == 0xED && s[1] >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (b == 0xF0 && s[1] < 0x90) return 0;   // overlong
        if (b == 0xF4 && s[1] >= 0x90) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

// Whether `text` is valid UTF-8 throughout. Text in ASCII runs is passed over eight bytes at a
// time.
bool IsValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const std::size_t length = ValidCharacter(s + i, size - i);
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
    if (!Text->ok()) Text.reset();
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
    if (std::memchr(bytes.data(), '\r', bytes.size()) != nullptr || !IsValidUtf8(bytes)) return -1;
    // A last LF ends the last line; no empty line follows it.
    if (bytes.back() == '\n') bytes.remove_suffix(1);
    int32_t count = 0;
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
