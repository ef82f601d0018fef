// SPDX-License-Identifier: MIT
#include "KernelFileSystem.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include "CodePage.h"
#include "FileSeam.h"

namespace {

// statfs f_type of each kernel file system that a walk leaves alone.
constexpr std::array<uint32_t, 17> KernelTypes = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0xcafe4a11,  // bpf
    0x62656570,  // configfs
    0x6165676c,  // pstore
    0xde5e81e4,  // efivarfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0x42494e4d,  // binfmt_misc
    0x0187,      // autofs
    0x6e736673,  // nsfs
};
constexpr uint32_t TmpfsType = 0x01021994;  // tmpfs, and devtmpfs too

// The whole of a small file of the kernel (its reported size is 0), or empty.
std::string ReadSmallFile(const char* path) {
    std::string bytes;
    const int fd = Seam().Open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = Seam().Read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    Seam().Close(fd);
    return bytes;
}

// The type of the mount of `device` in /proc/self/mountinfo, or empty. A line reads
// "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE OPTIONS".
std::string MountType(dev_t device) {
    const std::string wanted =
        ' ' + std::to_string(major(device)) + ':' + std::to_string(minor(device)) + ' ';
    const std::string mounts = ReadSmallFile("/proc/self/mountinfo");
    std::size_t start = 0;
    while (start < mounts.size()) {
        std::size_t end = mounts.find('\n', start);
        if (end == std::string::npos) end = mounts.size();
        const std::string_view line(mounts.data() + start, end - start);
        start = end + 1;
        // The device is the third field: after the first two blanks.
        const std::size_t first = line.find(' ');
        if (first == std::string_view::npos) continue;
        const std::size_t second = line.find(' ', first + 1);
        if (second == std::string_view::npos || line.compare(second, wanted.size(), wanted) != 0)
            continue;
        const std::size_t separator = line.find(" - ");
        if (separator == std::string_view::npos) continue;
        const std::string_view type = line.substr(separator + 3);
        return std::string(type.substr(0, type.find(' ')));
    }
    return {};
}

// True when /proc/self/mountinfo has a devtmpfs mount of `device`.
bool IsDevtmpfs(dev_t device) { return MountType(device) == "devtmpfs"; }

}  // namespace

bool OnKernelFileSystem(std::u16string_view path, dev_t device) {
    const std::string bytes = PathToBytes(path);
    if (bytes.find('\0') != std::string::npos) return false;
    struct statfs info {};
    if (Seam().StatFs(bytes.c_str(), &info) != 0) return false;
    const auto type = static_cast<uint32_t>(info.f_type);
    if (type == TmpfsType) return IsDevtmpfs(device);
    return std::find(KernelTypes.begin(), KernelTypes.end(), type) != KernelTypes.end();
}
