// SPDX-License-Identifier: MIT
// Reading files as lines against the plain read floor, over the files of a tree within the
// default size limit. The tree is ORVANTA_BENCH_TREE, /usr/include by default; warm cache.
//
//   LoadBench --benchmark_min_time=2
//
// ReadFloor: open, fstat, read the whole file into a reused buffer, close.
// LoadFromFile: the same through the line list: lock, decode, split into lines.
// SaveToFile (on a copy in /dev/shm, where fsync costs nothing): hold, load, change the first
// line and write back.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Exception.h"
#include "TStringList.h"
#include "TStringListSeam.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string>& Files() {
    static const std::vector<std::string> files = [] {
        const char* tree = std::getenv("ORVANTA_BENCH_TREE");
        std::vector<std::string> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(
                 tree ? tree : "/usr/include", fs::directory_options::skip_permission_denied,
                 error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error) && it->file_size(error) <= 524288)
                found.push_back(it->path().string());
        }
        return found;
    }();
    return files;
}

void ReadFloor(benchmark::State& state) {
    std::string buffer(1 << 20, '\0');
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : Files()) {
            int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st {};
            fstat(fd, &st);
            ssize_t got;
            while ((got = read(fd, buffer.data(), buffer.size())) > 0) bytes += got;
            close(fd);
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["files"] = static_cast<double>(Files().size());
}

void LoadFromFile(benchmark::State& state) {
    std::vector<std::u16string> paths;
    for (const std::string& path : Files()) paths.push_back(PathFromBytes(path));
    TStringList list;
    std::size_t lines = 0;
    for (auto _ : state) {
        for (const std::u16string& path : paths) {
            try {
                TStringListSeam::LoadFromFile(list, path, CodePage::Utf8());
                lines += static_cast<std::size_t>(list.Count());
            } catch (const EFileError&) {
            }
        }
    }
    benchmark::DoNotOptimize(lines);
    state.counters["files"] = static_cast<double>(paths.size());
}

void SaveToFile(benchmark::State& state) {
    const fs::path copy = "/dev/shm/orvanta-load-bench";
    std::error_code error;
    fs::remove_all(copy, error);
    std::vector<std::u16string> paths;
    std::size_t index = 0;
    for (const std::string& path : Files()) {
        if (index == 2000) break;
        fs::path target = copy / std::to_string(index++);
        fs::create_directories(copy);
        fs::copy_file(path, target, error);
        paths.push_back(PathFromBytes(target.string()));
    }
    TStringList list;
    for (auto _ : state) {
        for (const std::u16string& path : paths) {
            try {
                LockedFile file(path);
                TStringListSeam::LoadFromFile(list, file, CodePage::Utf8());
                // A change to write back: a "~" put at the end of the first line or taken away.
                if (list.Count() > 0) {
                    std::u16string first = std::u16string(list[0]);
                    if (!first.empty() && first.back() == u'~')
                        first.pop_back();
                    else
                        first.push_back(u'~');
                    TStringListSeam::Put(list, 0, first);
                }
                TStringListSeam::SaveToFile(list, file, CodePage::Utf8());
            } catch (const EFileError&) {
            }
        }
    }
    state.counters["files"] = static_cast<double>(paths.size());
    fs::remove_all(copy, error);
}

}  // namespace

BENCHMARK(ReadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveToFile)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
