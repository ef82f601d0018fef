// SPDX-License-Identifier: MIT
#include "UnifiedDiff.h"

#include <algorithm>
#include <vector>

namespace {

// The lines of `text`, each with its LF where it has one.
std::vector<std::string_view> Lines(std::string_view text) {
    // The views point into `text`, so its buffer must outlive them. "a\nb" gives "a\n" and "b"; a
    // final LF adds no empty line after it, and an empty text gives no lines.
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, next - at));
        at = next;
    }
    return lines;
}

void AppendLine(char mark, std::string_view line, std::string& out) {
    out.push_back(mark);
    out.append(line);
    // The notice starts with its own LF because the line brought none.
    if (line.empty() || line.back() != '\n') out.append("\n\\ No newline at end of file\n");
}

}  // namespace

void AppendUnifiedDiff(std::string_view path, std::string_view before, std::string_view after,
                       int context, std::string& out) {
    if (before == after) return;
    const std::vector<std::string_view> old = Lines(before);
    const std::vector<std::string_view> now = Lines(after);
    const std::size_t count = std::min(old.size(), now.size());
    std::vector<std::size_t> changed;
    for (std::size_t k = 0; k < count; ++k)
        if (old[k] != now[k]) changed.push_back(k);
    if (changed.empty()) return;

    out.append("--- ").append(path).append("\n+++ ").append(path).append("\n");
    // A negative context counts as 0; cast unclamped, it would become a huge unsigned value.
    const std::size_t around = static_cast<std::size_t>(std::max(context, 0));
    for (std::size_t first = 0; first < changed.size();) {
        // A hunk: changed lines whose contexts touch or overlap.
        std::size_t last = first;
        // With context 3, changed indexes 10 and 17 share a hunk: the six unchanged lines between
        // them are three of context for each. Index 18 would start a new hunk.
        while (last + 1 < changed.size() && changed[last + 1] - changed[last] <= 2 * around + 1)
            ++last;
        // The test keeps the unsigned subtraction from wrapping near the start of the text.
        const std::size_t from = changed[first] >= around ? changed[first] - around : 0;
        const std::size_t to = std::min(count, changed[last] + around + 1);
        // Indexes count from 0, hunk headers from 1. One changed index 4 with context 3 in 20
        // lines gives `from` 1, `to` 8 and "2,7". Both sides share the range because line k stands
        // for line k.
        const std::string range = std::to_string(from + 1) + "," + std::to_string(to - from);
        out.append("@@ -").append(range).append(" +").append(range).append(" @@\n");
        std::size_t k = from;
        while (k < to) {
            if (old[k] == now[k]) {
                AppendLine(' ', old[k], out);
                ++k;
                continue;
            }
            // A run of changed lines: the old ones, then the new ones.
            std::size_t end = k;
            while (end < to && old[end] != now[end]) ++end;
            for (std::size_t j = k; j < end; ++j) AppendLine('-', old[j], out);
            for (std::size_t j = k; j < end; ++j) AppendLine('+', now[j], out);
            k = end;
        }
        first = last + 1;
    }
}
