// SPDX-License-Identifier: MIT
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Which files a walk keeps, by their names: a list of globs, each either including (as given)
// or excluding (after a leading "!"). A name is kept when it matches at least one including glob
// (or there is none) and no excluding one, as ripgrep's -g takes its globs.
//
// A glob is matched by fnmatch(3) with no flags against the file name alone (what follows the
// last "/"), in its bytes as they are on disk: "*", "?", "[...]" with ranges and "!" or "^" for
// the complement, "\" escaping the next character. "?" and a bracket stand for one character
// of a name that is valid UTF-8, whatever the program's locale, and for one byte of a name that
// is not. "*" and "?" match a leading "." too: hidden files are files like any other.
//
// Empty globs, and "!" alone, exclude and include nothing: they are left out. So a filter made
// of nothing else keeps every name, as the default filter does.
//
// Immutable once made; Matches may be called from any thread.
class FileNameFilter {
public:
    // Keeps every name.
    FileNameFilter() = default;
    // The globs one by one, as orvanta-cli's -g gives them.
    explicit FileNameFilter(const std::vector<std::string>& globs);
    // The globs of one text, separated by ";", as the window's File Names box holds them:
    // "*.c;*.h;!*.min.js". Blanks around a glob are left out ("*.c; *.h"); a blank or ";" that
    // belongs to a glob is written after "\" ("a\;b", "name\ ").
    static FileNameFilter FromList(std::string_view list);

    // True when the filter keeps every name (it has no glob), so that a walk need not ask.
    bool KeepsEverything() const { return Including.empty() && Excluding.empty(); }
    // Whether a file named `name` (its bytes, without any folder) is kept.
    bool Matches(const std::string& name) const;

    const std::vector<std::string>& IncludingGlobs() const { return Including; }
    const std::vector<std::string>& ExcludingGlobs() const { return Excluding; }

private:
    void Add(std::string_view glob);

    std::vector<std::string> Including;
    std::vector<std::string> Excluding;  // without their "!"
};
