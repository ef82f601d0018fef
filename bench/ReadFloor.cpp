// SPDX-License-Identifier: MIT
// The floor of a search: the same walk (CollectFiles, with the search's size limit), then every
// file of the list opened, examined and read whole on THREADS threads that take the files in
// list order, matching nothing. No search can read its files faster; set against
// `orvanta-cli search` on the same tree, the rest is what matching and showing cost.
//
//   build/ReadFloor FOLDER [THREADS [REPEATS]]   THREADS 2 and REPEATS 5 by default; prints
//                                                 the walk and read times of each repeat;
//                                                 THREADS 0 walks only

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "CollectFiles.h"
#include "TStringList.h"

namespace {

// The default size limit, which the walk keeps to, as in a search.
constexpr int32_t SizeLimit = 524288;

// Reads file after file of `paths` from `next` on; returns the bytes read.
uint64_t ReadAll(const std::vector<std::string>& paths, std::atomic<std::size_t>& next) {
    std::string buffer(SizeLimit + 1, '\0');
    uint64_t total = 0;
    for (std::size_t i = next++; i < paths.size(); i = next++) {
        const int fd = open(paths[i].c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            ssize_t got = 0;
            while ((got = read(fd, buffer.data(), buffer.size())) > 0) total += got;
        }
        close(fd);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [THREADS [REPEATS]]\n", argv[0]);
        return 2;
    }
    const int threads = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    const CodePage& codePage = CodePage::System();
    using Clock = std::chrono::steady_clock;
    for (int r = 0; r < repeats; ++r) {
        const auto start = Clock::now();
        TStringList files, dirs;
        CollectFiles(files, dirs, SizeLimit, true, argv[1], codePage);
        std::vector<std::string> paths;
        paths.reserve(static_cast<std::size_t>(files.Count()));
        for (int i = 0; i < files.Count(); ++i) paths.push_back(PathToBytes(files[i]));
        const auto walked = Clock::now();
        std::atomic<std::size_t> next{0};
        std::atomic<uint64_t> bytes{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < threads; ++t)
            readers.emplace_back([&] { bytes += ReadAll(paths, next); });
        for (std::thread& reader : readers) reader.join();
        const auto read = Clock::now();
        std::printf("%d files, %.1f MiB on %d threads: walk %.3f s, read %.3f s, total %.3f s\n",
                    files.Count(), static_cast<double>(bytes.load()) / (1 << 20), threads,
                    std::chrono::duration<double>(walked - start).count(),
                    std::chrono::duration<double>(read - walked).count(),
                    std::chrono::duration<double>(read - start).count());
    }
    return 0;
}
