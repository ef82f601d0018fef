// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

namespace re2 {
class RE2;
}

// An expression the user typed that cannot be used, or a replacement that names a group the
// expression lacks. The message is the one-line text a front end shows: "Invalid expression:
// " or "Invalid replacement: " followed by the reason (for an expression, RE2's own).
class EInvalidExpression : public Exception {
public:
    using Exception::Exception;
};

// A regular expression, compiled once for a run, matched against the lines of files.
//
// The engine is RE2: its automata take time linear in the length of the text whatever the
// expression, so no expression can hang a worker ("(a+)+$" on a long line of a's ends as fast
// as "a"). Its syntax is RE2's (Perl-like, without backreferences and lookaround).
//
// Lines are matched as text, with the lossless rules of the literal search:
// - a line of wide text is matched in UTF-8, where each unit that is not part of a character
//   (a lone surrogate, such as the ones that stand for bytes that are not UTF-8) becomes the
//   byte 0xFF, which no expression can match: such a unit never matches part of a character,
//   not even ".", and a match never splits a surrogate pair (a pair is one character here);
// - ignoring case is RE2's, Unicode's simple case folding. It agrees with the literal search's
//   per-unit upper-casing for the letters of the Basic Multilingual Plane but for a few: the
//   literal search also takes dotless "ı" for "I" and "i", and leaves letters outside the
//   Basic Multilingual Plane (Deseret, Adlam...) as they are, which RE2 folds.
// - "\C" (any single byte) is refused: it could match half a character.
//
// Immutable once made; usable from any thread at once (RE2 is).
class RegexPattern {
public:
    // A stretch of a line, in UTF-16 units; Start is npos for a group that took no part in the
    // match.
    struct Range {
        std::size_t Start = 0;
        std::size_t Length = 0;
    };
    static constexpr std::size_t npos = std::u16string_view::npos;

    // Compiles `expression`; throws EInvalidExpression, "Invalid expression: " and RE2's
    // message, when it is not one.
    RegexPattern(std::u16string_view expression, bool ignoreCase);
    ~RegexPattern();
    RegexPattern(const RegexPattern&) = delete;
    RegexPattern& operator=(const RegexPattern&) = delete;

    // The capturing groups of the expression, not counting the whole match (group 0).
    int GroupCount() const;
    // The number of the group named `name`, or -1 when there is none.
    int GroupNamed(const std::string& name) const;

    // Whether the expression matches somewhere in `line`.
    bool Contains(std::u16string_view line) const;
    // The matches of `line` that a replace takes, left to right: after a match the next is
    // looked for where it ended, and an empty match right where the last match ended is passed
    // over (as sed and Perl do: "b*" in "abc" matches before "a", "b" and after "c"). Appends,
    // for each match, GroupCount() + 1 ranges to `ranges`: the match, then each group. With
    // `firstOnly`, the first match only.
    void FindAll(std::u16string_view line, bool firstOnly, std::vector<Range>& ranges) const;

    // The number of lines of `bytes`, a file's text in UTF-8 without a byte-order mark, that
    // hold a match, found by scanning the whole text rather than line by line; the same count
    // as decoding the file (TStringList) and matching each line. -1 when these bytes must be
    // decoded and matched line by line: they hold a CR (a line break the scan does not know),
    // or bytes that are not UTF-8 after the text's end at its first NUL, or the expression
    // depends on where the text begins or ends (\A, \z, a flag group that sets "m").
    int32_t CountLines(std::string_view bytes) const;

private:
    // The next place at or after `from` in `bytes` where Atom occurs, ASCII case ignored, or
    // npos.
    std::size_t FindAtom(std::string_view bytes, std::size_t from) const;

    // Matches one line: the expression as given.
    std::unique_ptr<re2::RE2> Line;
    // Scans a whole text: "^" and "$" at every LF, never a match across one. Null when the
    // expression must be matched line by line.
    std::unique_ptr<re2::RE2> Text;
    // A text every match holds, in lower case ASCII, ignoring case (RE2's prefilter finds it:
    // "static" in "\bstatic\s+int\b"); empty when there is none. CountLines then hands the
    // automaton only the lines that hold it, as a literal search finds them. RareAt and
    // SecondAt are the places in Atom of its two rarest bytes in source text, which the scan
    // looks for first.
    std::string Atom;
    std::size_t RareAt = 0;
    std::size_t SecondAt = 0;
    // Atom holds "s" or "k", whose case variants include "ſ" and the Kelvin sign: a text that
    // holds either is scanned whole.
    bool AtomFoldsBeyondAscii = false;
};
