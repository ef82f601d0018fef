// SPDX-License-Identifier: MIT
// The work of a search without its hand-offs: CollectFiles, then every file read and its lines
// counted as the search worker does (on the bytes of a file without a byte-order mark, as lines
// otherwise), all on one thread with no Synchronize. Set against `orvanta-cli search` on the
// same tree, the difference is what the per-file steps on the main thread cost.
//
//   build/SearchFloor FOLDER TEXT [REPEATS]     prints the walk and search times of each repeat

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "CodePage.h"
#include "CollectFiles.h"
#include "FileRead.h"
#include "TStringList.h"
#include "Utf8LineCounter.h"

// The default size limit, which the walk and the reads both keep to, as in a search.
constexpr int32_t SizeLimit = 524288;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER TEXT [REPEATS]\n", argv[0]);
        return 2;
    }
    const CodePage& codePage = CodePage::System();
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::u16string text = codePage.ToWide(argv[2]);
    const TextMatcher matcher(text, true);
    std::unique_ptr<Utf8LineCounter> counter;
    if (codePage.IsUtf8()) {
        counter = std::make_unique<Utf8LineCounter>(text);
        if (!counter->Usable()) counter.reset();
    }
    using Clock = std::chrono::steady_clock;
    for (int r = 0; r < repeats; ++r) {
        const auto start = Clock::now();
        TStringList files, dirs;
        CollectFiles(files, dirs, SizeLimit, true, argv[1], codePage);
        const auto walked = Clock::now();
        TStringList lines;
        std::string buffer;
        FolderCache folders;
        int filesWithMatches = 0, unreadable = 0;
        for (int i = 0; i < files.Count(); ++i) {
            int count = 0;
            try {
                const std::string_view bytes = ReadFileBytes(files[i], buffer, folders, SizeLimit);
                if (counter && TStringList::EncodingOfMark(bytes) == TEncoding::CodePage) {
                    count = counter->CountLines(bytes);
                } else {
                    lines.LoadFromBytes(bytes, codePage, files[i]);
                    for (int j = 0; j < lines.Count(); ++j)
                        if (matcher.Contains(lines[j])) ++count;
                }
            } catch (...) {
                ++unreadable;
                continue;
            }
            if (count > 0) ++filesWithMatches;
        }
        const auto searched = Clock::now();
        std::printf("%d files, %d with matches, %d unreadable: walk %.3f s, search %.3f s\n",
                    files.Count(), filesWithMatches, unreadable,
                    std::chrono::duration<double>(walked - start).count(),
                    std::chrono::duration<double>(searched - walked).count());
    }
    return 0;
}
