// SPDX-License-Identifier: MIT
#include "ProgramStart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The path of `name` on PATH, or empty. A name with a "/" is taken as a path of its own, as a
// shell does. An empty PATH entry stands for the current folder.
std::string FindOnPath(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
    const char* set = getenv("PATH");
    std::string_view path = set != nullptr ? set : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = path.find(':');
        std::string_view entry = path.substr(0, colon);
        std::string candidate = entry.empty() ? std::string(".") : std::string(entry);
        candidate += '/';
        candidate += name;
        if (IsExecutableFile(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return {};
}

std::string LookUp(const std::string& program) {
    std::string found = FindOnPath(program);
    constexpr std::string_view exe = ".exe";
    if (found.empty() && program.size() > exe.size() &&
        program.compare(program.size() - exe.size(), exe.size(), exe) == 0)
        found = FindOnPath(program.substr(0, program.size() - exe.size()));
    return found;
}

// Starts `path` with `arguments` and does not wait for it. The program runs as a grandchild in
// a session of its own: the child in between ends at once and is reaped here, so the started
// program never becomes our zombie and is not tied to our terminal. Between fork and exec only
// async-signal-safe calls are made (the caller may have other threads). A close-on-exec pipe
// reports whether the exec succeeded: it closes without data on success and carries errno on
// failure.
StartResult Spawn(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return StartResult::Failed;

    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return StartResult::Failed;
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        // Dispositions set to "ignore" (SIGPIPE, SIGXFSZ) and a blocked mask would survive the
        // exec; the program gets the defaults.
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Descriptors we opened without close-on-exec do not leak into the program.
        close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        execve(path.c_str(), argv.data(), environ);
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return forked && got == 0 ? StartResult::Started : StartResult::Failed;
}

}  // namespace

StartResult StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::string path = LookUp(program);
    if (path.empty()) return StartResult::NotFound;
    return Spawn(path, arguments);
}

StartResult OpenWithDefaultApplication(const std::string& path) {
    // A relative name that begins with "-" would read as an option.
    std::string argument = !path.empty() && path[0] == '-' ? "./" + path : path;
    return StartProgram("xdg-open", {argument});
}

StartResult OpenUrl(const std::string& url) { return StartProgram("xdg-open", {url}); }
