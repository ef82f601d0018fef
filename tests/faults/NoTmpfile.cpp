// SPDX-License-Identifier: MIT
// no-tmpfile PROGRAM [ARG...]: runs PROGRAM on a system that seems to lack O_TMPFILE.
//
// A seccomp filter, inherited by PROGRAM and everything it starts, makes every open and openat
// that asks for O_TMPFILE fail with EOPNOTSUPP, as on a file system without unnamed temporary
// files; openat2, whose flags the filter cannot see, fails with ENOSYS, so callers fall back to
// openat. Every other call runs as usual. The fault suite uses it to drive the write-back down
// its named-temporary-file path. Exits 126 when the filter cannot be installed, 127 when
// PROGRAM cannot be started.
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The low 32 bits of syscall argument `index` (flags are an int; x86-64 and other
// little-endian 64-bit machines keep them at the start of the 64-bit slot).
constexpr unsigned ArgLow(unsigned index) {
    return static_cast<unsigned>(offsetof(seccomp_data, args) + index * sizeof(__u64));
}

constexpr sock_filter Statement(unsigned short code, unsigned value) {
    return sock_filter{code, 0, 0, value};
}
constexpr sock_filter Jump(unsigned short code, unsigned value, unsigned char ifTrue,
                           unsigned char ifFalse) {
    return sock_filter{code, ifTrue, ifFalse, value};
}

// __O_TMPFILE without O_DIRECTORY: the bit that only an O_TMPFILE open carries.
constexpr unsigned TmpfileBit = O_TMPFILE & ~O_DIRECTORY;

#if defined(__x86_64__)
bool InstallFilter() {
    const sock_filter program[] = {
        // Only the native architecture's calls are judged; others pass.
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 11),
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 3, 0),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 4, 0),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 6, 0),
        Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // openat(dirfd, path, flags, mode)
        Statement(BPF_LD | BPF_W | BPF_ABS, ArgLow(2)),
        Jump(BPF_JMP | BPF_JA, 1, 0, 0),
        // open(path, flags, mode)
        Statement(BPF_LD | BPF_W | BPF_ABS, ArgLow(1)),
        Jump(BPF_JMP | BPF_JSET | BPF_K, TmpfileBit, 0, 2),
        Statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        // openat2
        Statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]),
                      const_cast<sock_filter*>(program)};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}
#else
// The filter is written for x86-64's call numbers and argument layout.
bool InstallFilter() {
    errno = ENOSYS;
    return false;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: no-tmpfile PROGRAM [ARG...]\n");
        return 2;
    }
    if (!InstallFilter()) {
        std::fprintf(stderr, "no-tmpfile: cannot install the filter: %s\n", std::strerror(errno));
        return 126;
    }
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "no-tmpfile: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
