// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <mntent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "CodePage.h"
#include "KernelFileSystem.h"
#include "TempFolder.h"

namespace {

// The type of the file system mounted exactly at `folder`, as the system's mount table names
// it; empty when nothing is mounted there.
std::string MountedType(const std::string& folder) {
    std::string type;
    FILE* table = setmntent("/proc/self/mounts", "r");
    if (table == nullptr) return type;
    while (const mntent* entry = getmntent(table))
        if (folder == entry->mnt_dir) type = entry->mnt_type;  // the last mount there is seen
    endmntent(table);
    return type;
}

// Kernel file systems count, stored ones do not. devtmpfs and tmpfs report the same statfs
// type; only the first counts. A row whose folder holds another file system here is skipped.
TEST(KernelFileSystemTest, TellsKernelFileSystemsFromStoredOnes) {
    struct Case {
        const char* Folder;
        const char* Type;  // the mount the row needs at Folder
        bool Kernel;
    };
    const std::vector<Case> cases = {
        {"/proc", "proc", true},
        {"/sys", "sysfs", true},
        {"/dev", "devtmpfs", true},
        {"/dev/pts", "devpts", true},
        {"/dev/shm", "tmpfs", false},
        {"/run", "tmpfs", false},
        {"/sys/fs/cgroup", "cgroup2", true},
    };
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Folder);
        if (MountedType(c.Folder) != c.Type) continue;
        struct stat st {};
        ASSERT_EQ(stat(c.Folder, &st), 0);
        EXPECT_EQ(OnKernelFileSystem(PathFromBytes(c.Folder), st.st_dev), c.Kernel);
        ++checked;
    }
    TempFolder stored;
    struct stat st {};
    ASSERT_EQ(stat(stored.Path().c_str(), &st), 0);
    EXPECT_FALSE(OnKernelFileSystem(PathFromBytes(stored.Path()), st.st_dev));
    EXPECT_FALSE(OnKernelFileSystem(PathFromBytes(stored / "missing"), st.st_dev));
    if (checked == 0) GTEST_SKIP() << "none of the mounts looked for is here";
}

}  // namespace
