// SPDX-License-Identifier: MIT
#include "PathOpen.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <string>

#include "FileSeam.h"

int OpenPathAt(int dirFd, std::string_view path, int flags, mode_t mode) {
    // The system would see only the part before a NUL: another file.
    if (path.find('\0') != std::string_view::npos) {
        errno = ENOENT;
        return -1;
    }
    std::string step;
    if (path.size() < PATH_MAX) {
        step.assign(path);
        return dirFd == AT_FDCWD ? Seam().Open(step.c_str(), flags, mode)
                                 : Seam().OpenAt(dirFd, step.c_str(), flags, mode);
    }
    int base = dirFd;
    int held = -1;  // the folder reached so far, when it is ours to close
    while (path.size() >= PATH_MAX) {
        // The longest run of whole components, with its "/", that the system takes.
        const std::size_t cut = path.rfind('/', PATH_MAX - 2);
        if (cut == std::string_view::npos) {
            if (held >= 0) Seam().Close(held);
            errno = ENAMETOOLONG;
            return -1;
        }
        step.assign(path.substr(0, cut + 1));
        const int next = Seam().OpenAt(base, step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        const int error = errno;
        if (held >= 0) Seam().Close(held);
        if (next < 0) {
            errno = error;
            return -1;
        }
        base = held = next;
        // What follows is relative to the folder reached: never absolute.
        path.remove_prefix(cut + 1);
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    }
    // A path that ends in "/" right at a step names the folder reached.
    step.assign(path.empty() ? std::string_view(".") : path);
    const int fd = Seam().OpenAt(base, step.c_str(), flags, mode);
    const int error = errno;
    Seam().Close(held);
    errno = error;
    return fd;
}
