// SPDX-License-Identifier: MIT
#pragma once
#include <sys/types.h>

#include <string_view>

// True when the folder `path` (links followed) lies on one of the kernel's virtual file
// systems: proc, sysfs, devtmpfs, devpts, cgroup, cgroup2, debugfs, tracefs, securityfs, bpf,
// configfs, pstore, efivarfs, fusectl, mqueue, binfmt_misc, autofs or nsfs. Their files are made
// up by the kernel as they are read, not stored; reading some of them blocks or takes seconds,
// and their links lead sideways into each other. `device` is the folder's device (st_dev).
//
// The type comes from statfs. devtmpfs reports the type of tmpfs, whose files are stored, so a
// folder of that type counts only when /proc/self/mountinfo names its device as devtmpfs. False
// when the type cannot be had. Makes one or two system calls through the file seam: meant for
// the first folder of each device a walk meets, not for every folder.
bool OnKernelFileSystem(std::u16string_view path, dev_t device);
