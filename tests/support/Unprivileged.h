// SPDX-License-Identifier: MIT
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

// Runs `body` as an unprivileged user, where permission bits hold. An unprivileged test process
// runs it directly; root runs it in a forked child that becomes "nobody" (65534) first.
// Returns 1 when `body` returned true, 0 when it returned false, -1 when it could not be run
// unprivileged (the caller skips then).
template <typename Body>
int RunUnprivileged(Body body) {
    if (geteuid() != 0) return body() ? 1 : 0;
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    switch (WEXITSTATUS(status)) {
        case 0:
            return 1;
        case 1:
            return 0;
        default:
            return -1;
    }
}

// Lets everyone reach `folder` (a test's temporary root is private to its owner), so that an
// unprivileged child can work below it.
inline void OpenToEveryone(const std::filesystem::path& folder) {
    std::filesystem::permissions(folder, std::filesystem::perms::all);
}
