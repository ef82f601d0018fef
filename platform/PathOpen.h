// SPDX-License-Identifier: MIT
#pragma once
#include <sys/types.h>

#include <string_view>

// Opens `path` as openat(dirFd, path, flags, mode) would, whatever the length of the path: the
// system refuses a path of PATH_MAX bytes or more (ENAMETOOLONG), so a longer one is opened in
// steps, each a run of whole components shorter than PATH_MAX, every step but the last opened
// with O_PATH | O_DIRECTORY relative to the one before. Links met on the way are followed as
// the system follows them in a whole path; `flags` (O_NOFOLLOW, O_CREAT, O_DIRECTORY...) and
// `mode` apply to the last component only, as they do there. `dirFd` is a folder's descriptor,
// or AT_FDCWD for the working folder; an absolute path ignores it.
//
// Returns the new descriptor, or -1 with errno as the system gave it for the step that failed
// (ENAMETOOLONG for a single component longer than PATH_MAX - 1 bytes, ENOENT for a path that
// holds a NUL byte). Holds no descriptor of its own when it returns. Every call goes through
// the file seam: a path shorter than PATH_MAX is one Open (AT_FDCWD) or one OpenAt, exactly the
// call made without this function. Any thread.
int OpenPathAt(int dirFd, std::string_view path, int flags, mode_t mode = 0);
