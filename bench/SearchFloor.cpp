// The work of a search without its hand-offs: CollectFiles, then every file loaded as lines and
// its lines matched, all on one thread with no Synchronize. Set against `orvanta-cli search` on
// the same tree, the difference is what the per-file steps on the main thread cost.
//
//   build/SearchFloor FOLDER TEXT [REPEATS]     prints the walk and search times of each repeat

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CodePage.h"
#include "CollectFiles.h"
#include "TStringList.h"
#include "TextSearch.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER TEXT [REPEATS]\n", argv[0]);
        return 2;
    }
    const CodePage& codePage = CodePage::System();
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    const IgnoreCaseMatcher matcher(codePage.ToWide(argv[2]));
    using Clock = std::chrono::steady_clock;
    for (int r = 0; r < repeats; ++r) {
        const auto start = Clock::now();
        TStringList files, dirs;
        CollectFiles(files, dirs, 524288, true, argv[1], codePage);
        const auto walked = Clock::now();
        TStringList lines;
        int filesWithMatches = 0, unreadable = 0;
        for (int i = 0; i < files.Count(); ++i) {
            try {
                lines.LoadFromFile(files[i], codePage);
            } catch (...) {
                ++unreadable;
                continue;
            }
            int count = 0;
            for (int j = 0; j < lines.Count(); ++j)
                if (matcher.Contains(lines[j])) ++count;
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
