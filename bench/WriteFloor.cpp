// SPDX-License-Identifier: MIT
// The floor of a durable replace: every file of a list that holds OLD gets NEW in place of each
// occurrence (matching case), with the least a replace must do for each file to be durable:
// read it, write the new bytes to a new unnamed file in its folder, sync that, name it and
// rename it over the file, then sync each folder once after its renames. THREADS threads take
// the files in list order, and nothing is kept in order: no lock, no check that the file is
// unchanged, no undo copy, no progress. No durable replace can do less; set against
// `orvanta-cli replace` on the same files, the rest is what its guarantees cost, and set
// against the peers that sync nothing (sed -i, sd), what durability alone costs.
//
//   build-bench/WriteFloor OLD NEW [THREADS]   the NUL-ended list of files on standard input
//                                              (rg -l -0); THREADS 16 by default. Prints the
//                                              files and the time to standard error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Shared {
    std::string_view Old;
    std::string_view New;
    const std::vector<std::string>* Paths = nullptr;
    std::atomic<std::size_t> Next{0};
    std::atomic<std::size_t> Rewritten{0};
    std::mutex FoldersLock;
    std::set<std::string> Folders;  // the folders renamed into, synced at the end
};

bool ReadWhole(int fd, std::string& bytes) {
    bytes.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

bool WriteWhole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// One file: false where it could not be done (reported, and the run goes on).
bool Rewrite(Shared& shared, const std::string& path, std::string& bytes, std::string& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    const bool read = fstat(fd, &status) == 0 && ReadWhole(fd, bytes);
    close(fd);
    if (!read) return false;
    out.clear();
    std::size_t from = 0;
    for (std::size_t at; (at = bytes.find(shared.Old, from)) != std::string::npos;
         from = at + shared.Old.size()) {
        out.append(bytes, from, at - from);
        out.append(shared.New);
    }
    if (from == 0) return true;  // nothing to replace
    out.append(bytes, from, std::string::npos);

    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int temp = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, status.st_mode & 07777);
    if (temp < 0) return false;
    bool done = WriteWhole(temp, out) && fsync(temp) == 0;
    if (done) {
        const std::string tempPath = folder + "." + name + ".floor-tmp";
        const std::string link = "/proc/self/fd/" + std::to_string(temp);
        done = linkat(AT_FDCWD, link.c_str(), AT_FDCWD, tempPath.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (done && rename(tempPath.c_str(), path.c_str()) != 0) {
            unlink(tempPath.c_str());
            done = false;
        }
    }
    close(temp);
    if (!done) return false;
    ++shared.Rewritten;
    std::lock_guard hold(shared.FoldersLock);
    shared.Folders.insert(folder);
    return true;
}

void Work(Shared& shared) {
    std::string bytes, out;
    const std::vector<std::string>& paths = *shared.Paths;
    for (std::size_t i = shared.Next++; i < paths.size(); i = shared.Next++)
        if (!Rewrite(shared, paths[i], bytes, out))
            std::fprintf(stderr, "%s: not replaced\n", paths[i].c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s OLD NEW [THREADS] < NUL-ended list of files\n", argv[0]);
        return 2;
    }
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 16;
    const std::string input{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
    std::vector<std::string> paths;
    for (std::size_t from = 0, end; from < input.size(); from = end + 1) {
        end = input.find('\0', from);
        if (end == std::string::npos) end = input.size();
        if (end > from) paths.push_back(input.substr(from, end - from));
    }

    const auto start = std::chrono::steady_clock::now();
    Shared shared;
    shared.Old = argv[1];
    shared.New = argv[2];
    shared.Paths = &paths;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(Work, std::ref(shared));
    for (std::thread& worker : workers) worker.join();
    // Each folder synced once, after every rename into it, on as many threads.
    std::vector<std::string> folders(shared.Folders.begin(), shared.Folders.end());
    std::atomic<std::size_t> next{0};
    workers.clear();
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < folders.size(); i = next++) {
                const int fd = open(folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0 || fsync(fd) != 0)
                    std::fprintf(stderr, "%s: folder not synced\n", folders[i].c_str());
                if (fd >= 0) close(fd);
            }
        });
    for (std::thread& worker : workers) worker.join();
    std::fprintf(stderr,
                 "%zu files listed, %zu rewritten, %zu folders synced, %d threads: %.3f s\n",
                 paths.size(), shared.Rewritten.load(), folders.size(), threads,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
