// SPDX-License-Identifier: MIT
#include "FileNameFilter.h"

#include <fnmatch.h>
#include <locale.h>

#include <cstddef>

namespace {

// The locale fnmatch matches in: UTF-8 characters, whatever locale the program runs in (the
// window takes the user's, orvanta-cli keeps "C"). Zero where the system has none; fnmatch then
// matches in the thread's locale.
locale_t Utf8Matching() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the character at `at` of `text` is escaped: an odd number of "\" stands before it.
bool Escaped(std::string_view text, std::size_t at) {
    std::size_t backslashes = 0;
    while (at > backslashes && text[at - backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

bool MatchesAny(const std::vector<std::string>& globs, const std::string& name) {
    for (const std::string& glob : globs)
        if (fnmatch(glob.c_str(), name.c_str(), 0) == 0) return true;
    return false;
}

}  // namespace

FileNameFilter::FileNameFilter(const std::vector<std::string>& globs) {
    for (const std::string& glob : globs) Add(glob);
}

FileNameFilter FileNameFilter::FromList(std::string_view list) {
    FileNameFilter filter;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= list.size(); ++at) {
        if (at < list.size() && (list[at] != ';' || Escaped(list, at))) continue;
        std::string_view glob = list.substr(start, at - start);
        while (!glob.empty() && IsBlank(glob.front())) glob.remove_prefix(1);
        while (!glob.empty() && IsBlank(glob.back()) && !Escaped(glob, glob.size() - 1))
            glob.remove_suffix(1);
        filter.Add(glob);
        start = at + 1;
    }
    return filter;
}

void FileNameFilter::Add(std::string_view glob) {
    if (glob.starts_with('!')) {
        if (glob.size() > 1) Excluding.emplace_back(glob.substr(1));
    } else if (!glob.empty()) {
        Including.emplace_back(glob);
    }
}

bool FileNameFilter::Matches(const std::string& name) const {
    if (KeepsEverything()) return true;
    const locale_t utf8 = Utf8Matching();
    const locale_t previous = utf8 != static_cast<locale_t>(0) ? uselocale(utf8) : nullptr;
    const bool kept =
        (Including.empty() || MatchesAny(Including, name)) && !MatchesAny(Excluding, name);
    if (previous != nullptr) uselocale(previous);
    return kept;
}
