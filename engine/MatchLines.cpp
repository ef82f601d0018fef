// SPDX-License-Identifier: MIT
#include "MatchLines.h"

#include <algorithm>

#include "FileRead.h"
#include "TStringList.h"

MatchLines::MatchLines(const std::string& searchText, const CodePage& codePage, int before,
                       int after, bool regex)
    : Matcher(codePage.ToWide(searchText), true, regex),
      Page(codePage),
      Before(std::max(before, 0)),
      After(std::max(after, 0)) {}

void MatchLines::Read(std::u16string_view path, std::int64_t sizeLimit) {
    Shown.clear();
    Matching = 0;
    FileEncoding = TEncoding::CodePage;
    Find(ReadFileBytes(path, Bytes, sizeLimit), path);
}

void MatchLines::Find(std::string_view bytes, std::u16string_view path) {
    Shown.clear();
    Matching = 0;
    FileEncoding = TEncoding::CodePage;
    TStringList lines;
    lines.LoadFromBytes(bytes, Page, path);
    FileEncoding = lines.Encoding;

    // The lines that hold the text, with their marks, found the way the search counts them.
    struct Found {
        int Index;
        std::vector<Range> Marks;
    };
    std::vector<Found> found;
    std::vector<LinePattern::Range> ranges;
    const std::size_t perMatch = static_cast<std::size_t>(Matcher.RangesPerMatch());
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
        ranges.clear();
        Matcher.FindAll(lines[i], false, ranges);
        if (ranges.empty()) continue;
        Found hit{i, {}};
        for (std::size_t r = 0; r < ranges.size(); r += perMatch)
            hit.Marks.push_back({ranges[r].Start, ranges[r].Length});
        found.push_back(std::move(hit));
    }
    Matching = static_cast<int32_t>(found.size());

    // Each line that holds the text, with up to Before lines before it and After after it;
    // context shared by two such lines is shown once, and a line that holds the text is never
    // shown as context.
    int next = 0;  // the first line not shown yet
    auto show = [&](int index, std::vector<Range> marks) {
        Line line;
        line.Number = index + 1;
        line.Text = std::u16string(lines[index]);
        line.Marks = std::move(marks);
        line.StartsGroup = Shown.empty() || index != next;
        Shown.push_back(std::move(line));
        next = index + 1;
    };
    for (std::size_t k = 0; k < found.size(); ++k) {
        const int index = found[k].Index;
        for (int i = std::max(next, index - Before); i < index; ++i) show(i, {});
        show(index, std::move(found[k].Marks));
        const int nextMatch = k + 1 < found.size() ? found[k + 1].Index : count;
        const int afterEnd = std::min({index + 1 + After, nextMatch, count});
        for (int i = index + 1; i < afterEnd; ++i) show(i, {});
    }
}

std::string MatchLines::LineBytes(const Line& line) const {
    return FileEncoding == TEncoding::CodePage ? Page.ToNarrow(line.Text)
                                               : CodePage::Utf8().ToNarrow(line.Text);
}
