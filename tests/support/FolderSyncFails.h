// SPDX-License-Identifier: MIT
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileSeam.h"

// Makes every sync of a folder fail with EIO through the file seam (files still sync), as a
// disk that cannot write a folder's blocks would. Restored by the test's FileSeamGuard.
inline void MakeFolderSyncsFail() {
    Seam().Fsync = [](int fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = EIO;
            return -1;
        }
        return fsync(fd);
    };
}
