#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The fault suite: orvanta-cli replace killed, starved and raced from outside, and its search
walking trees deeper than PATH_MAX and folders it may not list (the walk_* cases, compared with
grep -r).

Every case builds a folder of test files, runs `orvanta-cli replace needle pin ...` under a
fault, and then checks every file by its bytes: each must hold its old content or exactly what
the replace makes of it (computed here: every occurrence of the ASCII needle, ignoring ASCII
case, replaced, every other byte kept), keep its mode, owner and extended attributes, and no new
name may be left in the folder. Where a kill may leave a hidden temporary file that the next
write-back of the same file removes, one more replace runs and then nothing may be left.

    faults.py --cli build/orvanta-cli --no-tmpfile build/no-tmpfile [--case NAME]... [--long]

Environment: ORVANTA_FAULT_SEED replays a run (every case prints its seed), ORVANTA_FAULT_LONG=1
is --long (ten times the kills, every system call index), ORVANTA_FAULT_KILLS sets the number of
random kills, ORVANTA_FAULT_RESULTS names a file that gets one JSON line of figures per case.
Exit status: 0 passed, 1 failed, 77 skipped (a tool the case needs is missing).
`faults.py --summary FILE` adds up the figures of a results file.
"""
import argparse
import fcntl
import hashlib
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
NEEDLE = b"needle"
PIN = b"pin"
OTHER = b"other"
THING = b"thing"
NOBODY = 65534
CLI_TIMEOUT = 300

# System calls a write-back may make, by what they do; the names the binary really uses are
# found by tracing it.
KILL_KINDS = ["rename", "renameat", "renameat2", "link", "linkat", "fsync", "fdatasync", "write",
              "pwrite64", "fchmod", "fchown", "fsetxattr", "fremovexattr", "unlinkat", "ftruncate", "fallocate", "copy_file_range"]
ERROR_INJECTIONS = [("write", "ENOSPC"), ("pwrite64", "ENOSPC"), ("fsync", "EIO"),
                    ("fdatasync", "EIO"), ("rename", "EXDEV"), ("renameat", "EXDEV"),
                    ("renameat2", "EXDEV"), ("linkat", "ENOSPC"), ("fchmod", "EPERM"),
                    ("fsetxattr", "ENOSPC"), ("fremovexattr", "EIO"),
                    ("ftruncate", "EIO"), ("fallocate", "ENOSPC")]


def sha(data):
    return hashlib.sha256(data).hexdigest()[:16]


def replace_bytes(data, needle, replacement, encoding):
    """What the replace makes of `data`: every occurrence of the ASCII needle, ASCII case
    ignored, replaced; every other byte kept."""
    if encoding == "bytes":
        return re.sub(b"(?i)" + re.escape(needle), lambda _: replacement, data)
    codec = "utf-16-le" if encoding == "utf16le" else "utf-16-be"
    text = data[2:].decode(codec, "surrogatepass")
    text = re.sub("(?ai)" + re.escape(needle.decode()), lambda _: replacement.decode(), text)
    return data[:2] + text.encode(codec, "surrogatepass")


class FileCase:
    """One test file: its bytes, how the replace sees them, its mode and attributes."""

    def __init__(self, name, data, encoding="bytes", mode=0o644, refused=False, xattrs=None,
                 acl=None, uid=None, gid=None, owner_may_change=False):
        self.name, self.data, self.encoding, self.mode = name, data, encoding, mode
        self.refused = refused  # never written back (a NUL, an odd UTF-16 byte)
        self.xattrs = xattrs or {}
        self.acl = acl  # setfacl -m text, or None
        self.uid, self.gid = uid, gid
        self.owner_may_change = owner_may_change

    def after(self, needle=NEEDLE, replacement=PIN):
        if self.refused:
            return self.data
        return replace_bytes(self.data, needle, replacement, self.encoding)

    def changes(self, needle=NEEDLE, replacement=PIN):
        return self.after(needle, replacement) != self.data


WORDS = [b"alpha", b"Needle", b"needle", b"NEEDLE", b"neEdLe", b"needl", b"eedle", b"other",
         b"Other", b"text", b"haystack", "caf\u00e9".encode(), "\u20ac".encode(),
         "\U0001F600".encode(), "\u0436".encode()]
CALM_WORDS = [b"alpha", b"text", b"haystack", b"needl", b"eedle", "caf\u00e9".encode()]


def make_text(rng, lines, keep_breaks, words=WORDS, invalid_bytes=False):
    out = []
    for i in range(lines):
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(0, 12)))
        if invalid_bytes and rng.random() < 0.1:
            line += b" \xa0\xff"
        if keep_breaks:
            brk = rng.choice([b"\n", b"\r\n", b"\r", b"\n"])
            if i == lines - 1 and rng.random() < 0.3:
                brk = b""
        else:
            brk = b"\r\n"
        out.append(line + brk)
    return b"".join(out)


def make_specs(rng, count, keep_breaks, size_lines=(1, 60), setid=True):
    """A mixed set of files: plain bytes (with stray invalid UTF-8), UTF-8 with its mark,
    UTF-16 both ways, files without an occurrence, a refused one with a NUL, set-ID modes."""
    entries = []
    for i in range(count):
        lines = rng.randint(*size_lines)
        kind = rng.choices(["plain", "bom8", "utf16le", "utf16be", "calm", "nul"],
                           [10, 2, 1, 1, 2, 1])[0]
        mode = rng.choice([0o644, 0o644, 0o640, 0o600, 0o444, 0o755])
        if setid and i % 25 == 3:
            mode = rng.choice([0o4755, 0o2755, 0o6750])
        name = "f%03d.txt" % i
        if kind == "plain":
            entries.append(FileCase(name, make_text(rng, lines, keep_breaks, invalid_bytes=True),
                              mode=mode))
        elif kind == "bom8":
            entries.append(FileCase(name, b"\xef\xbb\xbf" + make_text(rng, lines, keep_breaks),
                              mode=mode))
        elif kind in ("utf16le", "utf16be"):
            text = make_text(rng, lines, keep_breaks).decode()
            codec = "utf-16-le" if kind == "utf16le" else "utf-16-be"
            bom = b"\xff\xfe" if kind == "utf16le" else b"\xfe\xff"
            entries.append(FileCase(name, bom + text.encode(codec), encoding=kind, mode=mode))
        elif kind == "calm":
            entries.append(FileCase(name, make_text(rng, lines, keep_breaks, words=CALM_WORDS),
                              mode=mode))
        else:
            data = make_text(rng, lines, keep_breaks) + b"needle\x00tail\r\n"
            entries.append(FileCase(name, data, mode=mode, refused=True))
    return entries


def read_attrs(path):
    st = os.lstat(path)
    xattrs = {}
    try:
        for key in os.listxattr(path, follow_symlinks=False):
            xattrs[key] = os.getxattr(path, key, follow_symlinks=False)
    except OSError:
        pass
    return stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, xattrs


class Tree:
    """A folder of Specs that can be made again exactly as it was."""

    def __init__(self, folder, entries, default_acl=None):
        self.folder = folder
        self.entries = {s.name: s for s in entries}
        os.makedirs(folder, exist_ok=True)
        # A folder with a default ACL, whose files are made without one (as if copied in), so
        # that every temporary file inherits an ACL the write-back must remove.
        self.default_acl = default_acl
        if default_acl:
            subprocess.run(["setfacl", "-d", "-m", default_acl, folder], check=True)
        self.reset()
        self.before = {name: read_attrs(self.path(name)) for name in self.entries}

    def path(self, name):
        return os.path.join(self.folder, name)

    def paths(self):
        return [self.path(n) for n in sorted(self.entries)]

    def reset(self):
        for entry in os.listdir(self.folder):
            os.unlink(os.path.join(self.folder, entry))
        for entry in self.entries.values():
            p = self.path(entry.name)
            with open(p, "wb") as f:
                f.write(entry.data)
            if self.default_acl:
                subprocess.run(["setfacl", "-b", p], check=True)
            if entry.uid is not None:
                os.chown(p, entry.uid, entry.gid)
            os.chmod(p, entry.mode)
            for key, value in entry.xattrs.items():
                os.setxattr(p, key, value)
            if entry.acl:
                subprocess.run(["setfacl", "-m", entry.acl, p], check=True)


class Figures:
    def __init__(self, case):
        self.case = case
        self.runs = 0
        self.kills = 0
        self.injected = {}
        self.leftovers_after_kill = 0
        # Files replaced without their set-ID bits by a kill or an error just after the rename.
        self.setid_dropped = set()
        self.problems = []  # (kind, text)
        self.notes = []

    def inject(self, kind, count=1):
        self.injected[kind] = self.injected.get(kind, 0) + count

    def problem(self, kind, text):
        self.problems.append((kind, text))
        print("  FAIL [%s] %s" % (kind, text), flush=True)

    def count(self, kind):
        return sum(1 for k, _ in self.problems if k == kind)

    def as_json(self, seed):
        return {"case": self.case, "seed": seed, "runs": self.runs, "kills": self.kills,
                "injected": self.injected, "leftovers_after_kill": self.leftovers_after_kill,
                "setid_dropped": len(self.setid_dropped),
                "lost": self.count("lost"), "damaged": self.count("damaged"),
                "lost_update": self.count("lost update"), "access": self.count("access"),
                "stray": self.count("stray"), "unnamed": self.count("unnamed"),
                "other": sum(1 for k, _ in self.problems if k not in (
                    "lost", "damaged", "lost update", "access", "stray", "unnamed")),
                "notes": self.notes}


def named_in(stderr, path):
    return (path.encode() + b":") in stderr


def check_tree(tree, figures, label, stderr=b"", valid=None, allow_leftovers=False,
               require_named=True, expect_all_new=False, after_kill=False):
    """Checks every file of `tree` after a run. `valid` maps a name to the contents allowed
    (default: old or new). A file still old though the replace would change it must be named
    on stderr when `require_named`. After a kill or an injected error (`after_kill`), a
    replaced file may lack the set-user-ID and set-group-ID bits its original had: the
    write-back puts them back only once the new file has the original's name, so that no other
    name ever carries them, and a kill or a failed fchmod in that instant leaves them off (the
    failure names the file); such files are counted, not failed. Returns the leftover names."""
    leftovers = []
    names = set(os.listdir(tree.folder))
    for name, entry in sorted(tree.entries.items()):
        p = tree.path(name)
        if name not in names:
            figures.problem("lost", "%s: %s is gone" % (label, p))
            continue
        with open(p, "rb") as f:
            data = f.read()
        new = entry.after()
        allowed = valid[name] if valid and name in valid else {entry.data, new}
        if expect_all_new:
            allowed = {new}
        if data not in allowed and data == entry.data:
            figures.problem("not replaced", "%s: %s was left as it was (%s)" % (
                label, p, "named" if named_in(stderr, p) else "not named"))
            continue
        if data not in allowed:
            figures.problem("damaged", "%s: %s holds %s (%d bytes), expected one of %s" % (
                label, p, sha(data), len(data), ", ".join(sha(a) for a in allowed)))
            continue
        if require_named and data == entry.data and entry.changes() and not entry.refused \
                and not named_in(stderr, p):
            figures.problem("unnamed", "%s: %s was left as it was and not named" % (label, p))
        mode, uid, gid, xattrs = read_attrs(p)
        bmode, buid, bgid, bxattrs = tree.before[name]
        setid = stat.S_ISUID | stat.S_ISGID
        if after_kill and data != entry.data and bmode & setid and mode == bmode & ~setid:
            figures.setid_dropped.add(p)
            mode = bmode
        if mode != bmode or xattrs != bxattrs or (
                not entry.owner_may_change and (uid, gid) != (buid, bgid)):
            figures.problem("access", "%s: %s mode %o owner %d:%d xattrs %s, was %o %d:%d %s" % (
                label, p, mode, uid, gid, sorted(xattrs), bmode, buid, bgid, sorted(bxattrs)))
    for extra in sorted(names - set(tree.entries)):
        p = os.path.join(tree.folder, extra)
        st = os.lstat(p)
        if st.st_mode & (stat.S_ISUID | stat.S_ISGID):
            figures.problem("stray", "%s: %s left with set-ID bits (mode %o)" % (
                label, p, stat.S_IMODE(st.st_mode)))
        elif not allow_leftovers:
            figures.problem("stray", "%s: %s left in the folder" % (label, p))
        leftovers.append(extra)
    return leftovers


class Context:
    def __init__(self, args):
        self.cli = os.path.abspath(args.cli)
        self.wrapper = os.path.abspath(args.no_tmpfile) if args.no_tmpfile else None
        self.long = args.long
        self.match = args.match
        self.seed = args.seed
        self.kills = args.kills or (400 if self.long else 40)
        self.base = tempfile.mkdtemp(prefix="orvanta-faults-", dir=args.work)
        os.chmod(self.base, 0o755)
        shm = "/dev/shm"
        self.shm_base = None
        if os.path.isdir(shm) and os.access(shm, os.W_OK):
            self.shm_base = tempfile.mkdtemp(prefix="orvanta-faults-", dir=shm)
            os.chmod(self.shm_base, 0o755)
        self.keep_breaks = None

    def cleanup(self):
        for b in (self.base, self.shm_base):
            if b:
                shutil.rmtree(b, ignore_errors=True)

    def folder(self, name, tmpfs=False):
        base = self.shm_base if tmpfs and self.shm_base else self.base
        return os.path.join(base, name)

    def replace_cmd(self, paths, needle=NEEDLE, replacement=PIN, fallback=False, state=None):
        """The replace of `paths`, keeping its undo in `state` (XDG_STATE_HOME), by default a
        new empty folder any user may write, so that every run makes the same calls."""
        if state is None:
            state = tempfile.mkdtemp(prefix="state-", dir=self.base)
            os.chmod(state, 0o1777)
        cmd = ["env", "XDG_STATE_HOME=" + state, self.cli, "replace", needle, replacement] + \
            list(paths)
        return ([self.wrapper] + cmd) if fallback else cmd

    def run(self, cmd, **kw):
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=CLI_TIMEOUT, **kw)

    def wanted(self, label):
        return self.match is None or self.match in label

    def probe(self):
        """Whether this build keeps each line's break; if not, every test file uses CR LF."""
        d = tempfile.mkdtemp(dir=self.base)
        p = os.path.join(d, "probe")
        with open(p, "wb") as f:
            f.write(b"x needle\nlast")
        self.run([self.cli, "replace", "needle", "pin", p])
        with open(p, "rb") as f:
            self.keep_breaks = f.read() == b"x pin\nlast"
        shutil.rmtree(d)
        if not self.keep_breaks:
            print("note: this build does not keep line breaks; test files use CR LF only")


def tool(name):
    return shutil.which(name) is not None


def crashed(result):
    return result.returncode < 0 or result.returncode not in (0, 1, 2)


def check_exit(figures, label, result):
    if crashed(result):
        figures.problem("crash", "%s: exit %d, stderr %r" % (
            label, result.returncode, result.stderr[-300:]))


# ---------------------------------------------------------------------------------------------
# Cases


def case_kill_random(ctx, rng, fig):
    """kill -9 at random moments of a replace over a few hundred files, on tmpfs and on the
    disk, with O_TMPFILE and without (the named-temporary-file path)."""
    setups = []
    for tmpfs, count in ((True, 300), (False, 40)):
        if tmpfs and not ctx.shm_base:
            continue
        for fallback in (False, True):
            if fallback and not ctx.wrapper:
                continue
            label = "%s-%s" % ("tmpfs" if tmpfs else "disk", "named" if fallback else "unnamed")
            entries = make_specs(rng, count, ctx.keep_breaks, size_lines=(20, 200))
            tree = Tree(ctx.folder("kill-" + label, tmpfs), entries)
            # How long an unkilled run takes, for the range of the kill moments (shortened
            # below whenever a run ends before its kill).
            start = time.monotonic()
            result = ctx.run(ctx.replace_cmd(tree.paths(), fallback=fallback))
            duration = time.monotonic() - start
            check_exit(fig, label + " unkilled", result)
            check_tree(tree, fig, label + " unkilled", result.stderr, expect_all_new=True,
                       valid={s.name: {s.after()} for s in entries})
            setups.append([label, tree, fallback, duration])
    print("  setups: " + ", ".join("%s %d files %.2fs" % (l, len(t.entries), d)
                                   for l, t, _, d in setups))
    attempts = 0
    while fig.kills < ctx.kills and attempts < ctx.kills * 3:
        label, tree, fallback, duration = setups[attempts % len(setups)]
        attempts += 1
        delay = rng.uniform(0.0, duration * 1.05)
        run_label = "kill %d %s delay=%.4f" % (attempts, label, delay)
        if not ctx.wanted(run_label):
            continue
        tree.reset()
        start = time.monotonic()
        proc = subprocess.Popen(ctx.replace_cmd(tree.paths(), fallback=fallback),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(delay)
        ended = proc.poll() is not None
        proc.send_signal(signal.SIGKILL)
        _, stderr = proc.communicate()
        fig.runs += 1
        killed = proc.returncode == -signal.SIGKILL
        if ended:
            setups[(attempts - 1) % len(setups)][3] = time.monotonic() - start
        fig.kills += killed
        left = check_tree(tree, fig, run_label, stderr, allow_leftovers=True, require_named=False,
                          after_kill=True)
        fig.leftovers_after_kill += len(left)
        if left:
            print("  %s left %s" % (run_label, " ".join(left)))
        result = ctx.run(ctx.replace_cmd(tree.paths(), fallback=fallback))
        check_tree(tree, fig, run_label + " then one more replace", result.stderr,
                   valid={s.name: {s.after()} for s in tree.entries.values()}, after_kill=True)


def trace_calls(ctx, tree, fallback):
    """Counts of the write-back's system calls in one unfaulted run, by name."""
    trace = os.path.join(ctx.base, "calls.trace")
    tree.reset()
    subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + ",".join(KILL_KINDS)] +
                   ctx.replace_cmd(tree.paths(), fallback=fallback),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=CLI_TIMEOUT)
    counts = {}
    with open(trace, errors="replace") as f:
        for line in f:
            m = re.match(r"(?:\[pid\s+\d+\]\s*|\d+\s+)?(\w+)\(", line)
            if m and m.group(1) in KILL_KINDS:
                counts[m.group(1)] = counts.get(m.group(1), 0) + 1
    os.unlink(trace)
    return counts


def small_tree(ctx, rng, name, tmpfs=False):
    """A few files of every kind, one with a set-user-ID mode and one with an extended
    attribute and an ACL, in a folder with a default ACL where setfacl is at hand."""
    kb = ctx.keep_breaks
    lf = "\n" if kb else "\r\n"  # a build that does not keep breaks writes CR LF
    entries = [
        FileCase("plain.txt", make_text(rng, 30, kb, invalid_bytes=True) + b"a needle\r\n"),
        FileCase("bom8.txt", b"\xef\xbb\xbf" + make_text(rng, 20, kb) + b"NEEDLE" + lf.encode()),
        FileCase("utf16le.txt", b"\xff\xfe" + ("x needle\r\ny" + lf).encode("utf-16-le"),
             encoding="utf16le", mode=0o600),
        FileCase("utf16be.txt", b"\xfe\xff" + "Needle\r\n".encode("utf-16-be"), encoding="utf16be"),
        FileCase("calm.txt", make_text(rng, 10, kb, words=CALM_WORDS)),
        FileCase("suid.sh", ("#!/bin/sh" + lf + "echo needle" + lf).encode(), mode=0o4755),
        FileCase("nul.bin", b"needle\x00\r\n", refused=True),
        FileCase("attrs.txt", ("needle with attributes" + lf).encode(), mode=0o640,
             xattrs={"user.orvanta-test": b"kept"}, acl="u:4321:r" if tool("setfacl") else None),
    ]
    return Tree(ctx.folder(name, tmpfs), entries,
                default_acl="u:1234:rwx" if tool("setfacl") else None)


def indices(rng, count, cap, long):
    if long or count <= cap:
        return list(range(1, count + 1))
    inner = rng.sample(range(2, count), cap - 2)
    return sorted([1, count] + inner)


def case_kill_syscall(ctx, rng, fig):
    """A kill at exact system calls of the write-back (strace inject=CALL:signal=KILL:when=N),
    each present call at several of its occurrences, with O_TMPFILE and without."""
    if not tool("strace"):
        return "strace is not installed"
    tree = small_tree(ctx, rng, "syscall")
    for fallback in ([False, True] if ctx.wrapper else [False]):
        counts = trace_calls(ctx, tree, fallback)
        variant = "named" if fallback else "unnamed"
        print("  %s temporary: calls %s" % (variant, counts))
        for call, count in sorted(counts.items()):
            for n in indices(rng, count, 6, ctx.long):
                label = "%s %s:%d" % (variant, call, n)
                if not ctx.wanted(label):
                    continue
                tree.reset()
                cmd = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                       "inject=%s:signal=KILL:when=%d" % (call, n)] + \
                    ctx.replace_cmd(tree.paths(), fallback=fallback)
                result = ctx.run(cmd)
                fig.runs += 1
                if result.returncode == -signal.SIGKILL:
                    fig.kills += 1
                    fig.inject("kill at " + call)
                left = check_tree(tree, fig, label, result.stderr, allow_leftovers=True,
                                  require_named=False, after_kill=True)
                fig.leftovers_after_kill += len(left)
                if left:
                    print("  %s left %s" % (label, " ".join(left)))
                again = ctx.run(ctx.replace_cmd(tree.paths(), fallback=fallback))
                check_tree(tree, fig, label + " then one more replace", again.stderr,
                           valid={s.name: {s.after()} for s in tree.entries.values()},
                           after_kill=True)
                if any(p[1].startswith(label) for p in fig.problems):
                    print("  replay: " + " ".join(map(os.fsdecode, cmd)))


def case_errors(ctx, rng, fig):
    """Errors injected at exact system calls (ENOSPC on write, EIO on fsync, EXDEV on rename
    and more): the file hit stays as it was and is named, nothing is left behind."""
    if not tool("strace"):
        return "strace is not installed"
    tree = small_tree(ctx, rng, "errors")
    for fallback in ([False, True] if ctx.wrapper else [False]):
        counts = trace_calls(ctx, tree, fallback)
        variant = "named" if fallback else "unnamed"
        for call, error in ERROR_INJECTIONS:
            for n in indices(rng, counts.get(call, 0), 4, ctx.long):
                label = "%s %s:error=%s:when=%d" % (variant, call, error, n)
                if not ctx.wanted(label):
                    continue
                tree.reset()
                trace = os.path.join(ctx.base, "errors.trace")
                cmd = ["strace", "-f", "-qq", "-s", "4096", "-o", trace, "-e", "trace=" + call,
                       "-e", "inject=%s:error=%s:when=%d" % (call, error, n)] + \
                    ctx.replace_cmd(tree.paths(), fallback=fallback)
                result = ctx.run(cmd)
                fig.runs += 1
                with open(trace, "rb") as f:
                    traced = f.read()
                fig.inject("%s %s" % (call, error), traced.count(b"(INJECTED)"))
                check_exit(fig, label, result)
                before = len(fig.problems)
                # strace counts calls per thread: the injected write may be the main thread's
                # message naming the file, which then appears only in the trace.
                check_tree(tree, fig, label, result.stderr + traced, after_kill=True)
                if len(fig.problems) != before:
                    print("  replay: " + " ".join(map(os.fsdecode, cmd)))


def case_no_tmpfile(ctx, rng, fig):
    """The named-temporary-file path, where O_TMPFILE fails (seccomp wrapper), and a system
    without /proc mounted."""
    ran = False
    if ctx.wrapper:
        tree = small_tree(ctx, rng, "no-tmpfile")
        cmd = ctx.replace_cmd(tree.paths(), fallback=True)
        if tool("strace"):
            trace = os.path.join(ctx.base, "no-tmpfile.trace")
            result = ctx.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=openat"] + cmd)
            with open(trace, errors="replace") as f:
                refused = f.read().count("EOPNOTSUPP")
            fig.inject("O_TMPFILE refused", refused)
            if refused == 0:
                fig.notes.append("the build never asked for O_TMPFILE")
        else:
            result = ctx.run(cmd)
        fig.runs += 1
        check_exit(fig, "no O_TMPFILE", result)
        check_tree(tree, fig, "no O_TMPFILE", result.stderr, expect_all_new=True,
                   valid=None)
        ran = True
    if tool("unshare") and os.geteuid() == 0:
        tree = small_tree(ctx, rng, "no-proc")
        cmd = ["unshare", "-m", "--propagation", "private", "--", "sh", "-c",
               'umount -l /proc && exec "$@"', "sh"] + ctx.replace_cmd(tree.paths())
        result = ctx.run(cmd)
        fig.runs += 1
        fig.inject("no /proc")
        check_exit(fig, "no /proc", result)
        check_tree(tree, fig, "no /proc", result.stderr, expect_all_new=True)
        ran = True
    if not ran:
        return "neither the no-tmpfile wrapper nor unshare (as root) is available"


def fill_to(folder, free_bytes):
    """Fills the file system of `folder` until about `free_bytes` are left."""
    st = os.statvfs(folder)
    avail = st.f_bavail * st.f_frsize
    with open(os.path.join(folder, "..", "filler"), "wb") as f:
        if avail > free_bytes:
            f.write(b"\0" * (avail - free_bytes))


def case_disk_full(ctx, rng, fig):
    """A nearly full tmpfs (mounted in a private mount namespace, unshare -m): the files that
    do not fit stay as they were and are named, the others are replaced."""
    if not tool("unshare") or os.geteuid() != 0:
        return "needs unshare and root to mount a tmpfs"
    inner = [sys.executable, os.path.abspath(__file__), "--cli", ctx.cli, "--inner-disk-full",
             "--seed", str(ctx.seed), "--work", ctx.base]
    if ctx.wrapper:
        inner += ["--no-tmpfile", ctx.wrapper]
    if ctx.match:
        inner += ["--match", ctx.match]
    result = subprocess.run(["unshare", "-m", "--propagation", "private", "--"] + inner,
                            stdout=subprocess.PIPE, timeout=CLI_TIMEOUT * 4)
    sys.stdout.write(result.stdout.decode(errors="replace"))
    m = re.search(rb"^INNER (.*)$", result.stdout, re.M)
    if not m:
        fig.problem("other", "the run inside the mount namespace ended without figures")
        return None
    inner_fig = json.loads(m.group(1))
    fig.runs += inner_fig["runs"]
    for k, v in inner_fig["injected"].items():
        fig.inject(k, v)
    for kind, text in inner_fig["problems"]:
        fig.problems.append((kind, text))


def inner_disk_full(ctx, rng):
    fig = Figures("disk_full")
    mount_point = os.path.join(ctx.base, "full")
    os.makedirs(mount_point)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=6m,mode=0755", "tmpfs", mount_point],
                   check=True)
    try:
        for round_ in range(8 if not ctx.long else 40):
            fallback = bool(ctx.wrapper) and round_ % 2 == 1
            for entry in os.listdir(mount_point):
                p = os.path.join(mount_point, entry)
                shutil.rmtree(p) if os.path.isdir(p) else os.unlink(p)
            kb = ctx.keep_breaks
            entries = [FileCase("big%d.txt" % i, make_text(rng, rng.randint(4000, 12000), kb))
                     for i in range(4)]
            entries += [FileCase("small%02d.txt" % i, make_text(rng, rng.randint(1, 40), kb))
                      for i in range(16)]
            tree = Tree(os.path.join(mount_point, "d"), entries)
            free = rng.randint(8, 400) * 1024
            fill_to(tree.folder, free)
            label = "disk full round %d (%d KiB free, %s temporary)" % (
                round_, free // 1024, "named" if fallback else "unnamed")
            if not ctx.wanted(label):
                continue
            result = ctx.run(ctx.replace_cmd(tree.paths(), fallback=fallback))
            fig.runs += 1
            check_exit(fig, label, result)
            check_tree(tree, fig, label, result.stderr)
            full = sum(1 for s in entries if s.changes() and named_in(result.stderr, tree.path(
                s.name)))
            fig.inject("disk full", full)
            print("  %s: %d files did not fit" % (label, full))
    finally:
        subprocess.run(["umount", mount_point])
    print("INNER " + json.dumps({"runs": fig.runs, "injected": fig.injected,
                                 "problems": fig.problems}))


def case_file_size(ctx, rng, fig):
    """prlimit --fsize: a file whose new text is larger than the limit stays as it was and is
    named (SIGXFSZ must not kill the run); smaller ones are replaced."""
    if not tool("prlimit"):
        return "prlimit is not installed"
    limit = 40000
    longer = b"haystack-pin"
    entries = [FileCase("s%02d.txt" % i, make_text(rng, rng.randint(100, 1200), ctx.keep_breaks))
             for i in range(24)]
    tree = Tree(ctx.folder("fsize"), entries)
    for fallback in ([False, True] if ctx.wrapper else [False]):
        tree.reset()
        label = "fsize %d (%s temporary)" % (limit, "named" if fallback else "unnamed")
        result = ctx.run(["prlimit", "--fsize=%d" % limit, "--"] +
                         ctx.replace_cmd(tree.paths(), NEEDLE, longer, fallback))
        fig.runs += 1
        check_exit(fig, label, result)
        valid = {}
        for s in entries:
            new = s.after(NEEDLE, longer)
            valid[s.name] = {s.data} if len(new) > limit else {new}
            p = tree.path(s.name)
            if len(new) > limit:
                fig.inject("file size limit")
                if not named_in(result.stderr, p):
                    fig.problem("unnamed", "%s: %s over the limit and not named" % (label, p))
        check_tree(tree, fig, label, result.stderr, valid=valid, require_named=False)


def case_unprivileged(ctx, rng, fig):
    """A replace run as nobody (setpriv): files it may not write, whose folder it may not
    write, or that it could not give back their owner (root's file with mode 666 in nobody's
    folder), stay as they were and are named; its own files keep their modes, set-user-ID
    included; nothing is left behind."""
    if not tool("setpriv") or os.geteuid() != 0:
        return "needs setpriv and root to switch to uid 65534"
    text = b"one needle\n" if ctx.keep_breaks else b"one needle\r\n"
    top = ctx.folder("unpriv")
    os.makedirs(top)
    trees = []
    layouts = [
        ("own", NOBODY, 0o755, [("rw.txt", NOBODY, 0o644, True), ("ro.txt", NOBODY, 0o444, False),
                                ("suid.sh", NOBODY, 0o4755, True),
                                ("root666.txt", 0, 0o666, False)]),
        ("rootdir", 0, 0o755, [("nobody.txt", NOBODY, 0o666, False),
                               ("root.txt", 0, 0o644, False)]),
        ("sticky", 0, 0o1777, [("root666.txt", 0, 0o666, False),
                               ("nobody.txt", NOBODY, 0o644, True)]),
    ]
    valid = {}
    for folder, owner, mode, files in layouts:
        entries = []
        for name, uid, fmode, writable in files:
            entries.append(FileCase(name, text, mode=fmode, uid=uid, gid=uid,
                              owner_may_change=uid != NOBODY))
        d = os.path.join(top, folder)
        tree = Tree(d, entries)
        os.chown(d, owner, owner)
        os.chmod(d, mode)
        trees.append(tree)
        for name, uid, fmode, writable in files:
            valid[tree.path(name)] = {entries[0].after() if writable else text}
    paths = [p for t in trees for p in t.paths()]
    result = ctx.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                      "--"] + ctx.replace_cmd(paths))
    fig.runs += 1
    check_exit(fig, "as nobody", result)
    for tree in trees:
        v = {n: valid[tree.path(n)] for n in tree.entries}
        check_tree(tree, fig, "as nobody", result.stderr, valid=v)
        for n in tree.entries:
            if valid[tree.path(n)] == {text}:
                fig.inject("permission denied")


def case_default_acl(ctx, rng, fig):
    """A folder with a default ACL: a file without an ACL of its own comes back without one,
    a file with its own ACL keeps exactly that one."""
    if not tool("setfacl"):
        return "setfacl is not installed (Debian package acl)"
    d = ctx.folder("acl")
    os.makedirs(d)
    subprocess.run(["setfacl", "-d", "-m", "u:1234:rwx", d], check=True)
    text = b"a needle\n" if ctx.keep_breaks else b"a needle\r\n"
    entries = [FileCase("plain0640.txt", text, mode=0o640), FileCase("own-acl.txt", text, mode=0o640),
             FileCase("suid.sh", text, mode=0o4750)]
    tree = Tree(d, entries)
    # Files made in the folder inherit its default ACL; take it off, as for a file copied in.
    for s in entries:
        subprocess.run(["setfacl", "-b", tree.path(s.name)], check=True)
        os.chmod(tree.path(s.name), s.mode)
    subprocess.run(["setfacl", "-m", "u:4321:r", tree.path("own-acl.txt")], check=True)
    tree.before = {n: read_attrs(tree.path(n)) for n in tree.entries}
    for fallback in ([False, True] if ctx.wrapper else [False]):
        label = "default ACL (%s temporary)" % ("named" if fallback else "unnamed")
        result = ctx.run(ctx.replace_cmd(tree.paths(), fallback=fallback))
        fig.runs += 1
        fig.inject("default ACL")
        check_exit(fig, label, result)
        check_tree(tree, fig, label, result.stderr, expect_all_new=True)
        # Back to the old text for the second run, attributes as they are now.
        for s in entries:
            with open(tree.path(s.name), "r+b") as f:
                f.write(s.data)
                f.truncate()


def concurrent_tree(ctx, rng, name, count=30, lines=(1500, 3000), tmpfs=False):
    entries = make_specs(rng, count, ctx.keep_breaks, size_lines=lines, setid=False)
    entries = [s for s in entries if s.encoding == "bytes" and not s.refused]
    # Each file also holds the second run's needle, and ends with a line break (appends follow).
    for s in entries:
        s.data += b"other\r\n" if not ctx.keep_breaks else b"other\n"
    return Tree(ctx.folder(name, tmpfs), entries)


def case_appender(ctx, rng, fig):
    """A program appending to the files while they are replaced, once taking an fcntl write
    lock for each append and once taking none: every append and every replace is in the file,
    or the replace named the file."""
    tree = concurrent_tree(ctx, rng, "appender")
    brk = b"\n" if ctx.keep_breaks else b"\r\n"
    for locking in (True, False):
        for round_ in range(3 if not ctx.long else 15):
            label = "appender %s lock, round %d" % ("with" if locking else "without", round_)
            if not ctx.wanted(label):
                continue
            tree.reset()
            appends = {n: [] for n in tree.entries}
            stop = threading.Event()
            names = sorted(tree.entries)

            def appender():
                k = 0
                while not stop.is_set():
                    name = rng.choice(names)
                    p = tree.path(name)
                    line = b"appended %06d" % k + brk
                    fd = os.open(p, os.O_WRONLY | os.O_APPEND)
                    try:
                        if locking:
                            fcntl.lockf(fd, fcntl.LOCK_EX)
                            # The file may have been replaced while the lock was awaited.
                            if os.fstat(fd).st_ino != os.stat(p).st_ino:
                                continue
                        os.write(fd, line)
                        appends[name].append(line)
                        k += 1
                    finally:
                        os.close(fd)
                    time.sleep(0.0005)

            thread = threading.Thread(target=appender)
            thread.start()
            result = ctx.run(ctx.replace_cmd(tree.paths()))
            stop.set()
            thread.join()
            fig.runs += 1
            total = sum(len(v) for v in appends.values())
            fig.inject("appends " + ("locked" if locking else "unlocked"), total)
            check_exit(fig, label, result)
            lost_appends = 0
            for name, entry in sorted(tree.entries.items()):
                p = tree.path(name)
                with open(p, "rb") as f:
                    data = f.read()
                tail = b"".join(appends[name])
                if data == entry.after() + tail:
                    continue
                if data == entry.data + tail:
                    if entry.changes() and not named_in(result.stderr, p):
                        fig.problem("lost update", "%s: %s has every append but the replace "
                                    "is missing and the file was not named" % (label, p))
                    continue
                missing = [a for a in appends[name] if a not in data]
                if missing and (data.startswith(entry.after()) or data.startswith(entry.data)):
                    lost_appends += len(missing)
                    kind = "lost update" if locking else "unlocked append lost"
                    if locking:
                        fig.problem(kind, "%s: %s lost %d of %d appends (%s)" % (
                            label, p, len(missing), len(appends[name]),
                            missing[0].strip().decode()))
                    else:
                        fig.notes.append("%s: %s lost %d unlocked appends" % (label, p,
                                                                             len(missing)))
                    continue
                fig.problem("damaged", "%s: %s holds %s, neither text with its appends" % (
                    label, p, sha(data)))
            print("  %s: %d appends, %d lost" % (label, total, lost_appends))
            if not locking and lost_appends > 1:
                fig.problem("lost update", "%s: %d unlocked appends lost; only one landing in "
                            "the microseconds between the check and the rename is possible" % (
                                label, lost_appends))
    return None


def case_second_replace(ctx, rng, fig):
    """Two replaces over the same files at once, of different texts: each file holds both
    changes, or the run whose change is missing named it."""
    # On tmpfs, where no fsync stretches a write-back, the second run often reads a file
    # between the first run's read and its rename.
    tree = concurrent_tree(ctx, rng, "second", count=40, lines=(500, 8000), tmpfs=True)
    for round_ in range(6 if not ctx.long else 30):
        label = "two replaces, round %d" % round_
        if not ctx.wanted(label):
            continue
        tree.reset()
        paths = tree.paths()
        a = subprocess.Popen(ctx.replace_cmd(paths), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        time.sleep(rng.uniform(0, 0.02))
        b = subprocess.Popen(ctx.replace_cmd(list(reversed(paths)) if round_ % 2 else paths,
                                             OTHER, THING),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, err_a = a.communicate(timeout=CLI_TIMEOUT)
        _, err_b = b.communicate(timeout=CLI_TIMEOUT)
        fig.runs += 2
        fig.inject("concurrent replace")
        named_a = named_b = 0
        for name, entry in sorted(tree.entries.items()):
            p = tree.path(name)
            with open(p, "rb") as f:
                data = f.read()
            old = entry.data
            ra = entry.after()
            rb = replace_bytes(old, OTHER, THING, "bytes")
            both = replace_bytes(ra, OTHER, THING, "bytes")
            na, nb = named_in(err_a, p), named_in(err_b, p)
            named_a += na
            named_b += nb
            if data == both:
                continue
            if data not in (old, ra, rb):
                fig.problem("damaged", "%s: %s holds %s" % (label, p, sha(data)))
                continue
            if data in (old, rb) and ra != old and not na:
                fig.problem("lost update", "%s: %s lost the first run's change, not named" % (
                    label, p))
            if data in (old, ra) and rb != old and not nb:
                fig.problem("lost update", "%s: %s lost the second run's change, not named" % (
                    label, p))
        print("  %s: named by the first %d, by the second %d" % (label, named_a, named_b))


def case_editor(ctx, rng, fig):
    """An editor saving files (new text written to its own file, renamed over) while they are
    replaced: the last save is never overwritten by text made from an older content."""
    tree = concurrent_tree(ctx, rng, "editor", count=20, lines=(3000, 8000), tmpfs=True)
    brk = b"\n" if ctx.keep_breaks else b"\r\n"
    all_overwritten = []
    for round_ in range(6 if not ctx.long else 30):
        label = "editor, round %d" % round_
        if not ctx.wanted(label):
            continue
        tree.reset()
        saves = {n: [] for n in tree.entries}
        stop = threading.Event()
        names = sorted(tree.entries)

        def editor():
            k = 0
            while not stop.is_set():
                name = rng.choice(names)
                text = tree.entries[name].data + b"saved %06d needle" % k + brk
                tmp = os.path.join(os.path.dirname(tree.folder), "editor.swp")
                with open(tmp, "wb") as f:
                    f.write(text)
                os.chmod(tmp, tree.entries[name].mode)
                os.rename(tmp, tree.path(name))
                saves[name].append(text)
                k += 1
                time.sleep(0.0005)

        thread = threading.Thread(target=editor)
        thread.start()
        result = ctx.run(ctx.replace_cmd(tree.paths()))
        stop.set()
        thread.join()
        fig.runs += 1
        fig.inject("editor saves", sum(len(v) for v in saves.values()))
        check_exit(fig, label, result)
        overwritten = []
        for name, entry in sorted(tree.entries.items()):
            p = tree.path(name)
            with open(p, "rb") as f:
                data = f.read()
            if not saves[name]:
                if data not in (entry.data, entry.after()):
                    fig.problem("damaged", "%s: %s holds %s" % (label, p, sha(data)))
                continue
            last = saves[name][-1]
            if data in (last, replace_bytes(last, NEEDLE, PIN, "bytes")):
                continue
            older = [s for s in saves[name][:-1] + [entry.data]
                     if data == replace_bytes(s, NEEDLE, PIN, "bytes")]
            if older:
                overwritten.append(p)
            else:
                fig.problem("damaged", "%s: %s holds %s" % (label, p, sha(data)))
        all_overwritten.extend(overwritten)
        print("  %s: %d saves, %d overwritten" % (label, sum(len(v) for v in saves.values()),
                                                 len(overwritten)))


    # A save renamed in between the replace's last check and its rename cannot be seen by any
    # check; more than one such in a run is no coincidence.
    if len(all_overwritten) > 1:
        for p in all_overwritten:
            fig.problem("lost update", "%s: the editor's last save was overwritten by text made "
                        "from an older content" % p)
    elif all_overwritten:
        fig.notes.append("one save overwritten (%s)" % all_overwritten[0])


def case_reader(ctx, rng, fig):
    """A reader looping over the files during the replace sees only whole old or whole new
    files."""
    tree = concurrent_tree(ctx, rng, "reader", count=60, lines=(200, 2000))
    reads = [0]
    for round_ in range(3 if not ctx.long else 15):
        label = "reader, round %d" % round_
        if not ctx.wanted(label):
            continue
        tree.reset()
        stop = threading.Event()
        names = sorted(tree.entries)
        torn = []

        def reader():
            while not stop.is_set():
                name = rng.choice(names)
                entry = tree.entries[name]
                try:
                    with open(tree.path(name), "rb") as f:
                        data = f.read()
                except FileNotFoundError:
                    torn.append((name, "missing"))
                    continue
                reads[0] += 1
                if data not in (entry.data, entry.after()):
                    torn.append((name, sha(data)))

        threads = [threading.Thread(target=reader) for _ in range(2)]
        for t in threads:
            t.start()
        result = ctx.run(ctx.replace_cmd(tree.paths()))
        stop.set()
        for t in threads:
            t.join()
        fig.runs += 1
        check_exit(fig, label, result)
        check_tree(tree, fig, label, result.stderr)
        for name, what in torn:
            fig.problem("damaged", "%s: a reader saw %s as %s" % (label, name, what))
    fig.inject("reads during a replace", reads[0])


def stat_key(path):
    st = os.lstat(path)
    return (st.st_ino, st.st_nlink, st.st_mtime_ns, st.st_ctime_ns)


def case_untouched(ctx, rng, fig):
    """Files whose bytes a replace does not change are never opened for writing: on an overlay
    file system nothing is copied up, an inotify watcher sees no write, and inode, links and
    times stay. A changed file with a second name is split and named on standard error."""
    text = b"a needle\n" if ctx.keep_breaks else b"a needle\r\n"
    plain = b"nothing here\n" if ctx.keep_breaks else b"nothing here\r\n"
    d = ctx.folder("untouched")
    os.makedirs(d)
    # Inode, links and times of files left alone; a file also named by a hard link.
    for k in range(5):
        with open(os.path.join(d, "plain%d" % k), "wb") as f:
            f.write(plain)
    with open(os.path.join(d, "linked"), "wb") as f:
        f.write(text)
    os.link(os.path.join(d, "linked"), os.path.join(d, "other-name"))
    os.link(os.path.join(d, "plain0"), os.path.join(d, "plain0-link"))
    before = {n: stat_key(os.path.join(d, n)) for n in os.listdir(d)}
    events = watch_writes(d)
    result = ctx.run(ctx.replace_cmd([os.path.join(d, n) for n in sorted(before)
                                      if n != "other-name"]))
    fig.runs += 1
    written = events()
    if result.returncode != 0:
        fig.problem("other", "hard links: exit %d: %s" % (result.returncode, result.stderr))
    for n in before:
        if n.startswith("plain") and stat_key(os.path.join(d, n)) != before[n]:
            fig.problem("other", "%s: not changed, but its inode, links or times did" % n)
    # The changed file's write, and its temporary file (unnamed ones show as "#inode").
    unexpected = sorted(n for n in set(written or []) - {"linked", ".linked.orvanta-tmp"}
                        if not n.startswith("#"))
    if unexpected:
        fig.problem("other", "written though not changed: %s" % unexpected)
    if open(os.path.join(d, "other-name"), "rb").read() != text:
        fig.problem("other", "the other name of a hard-linked file changed")
    if open(os.path.join(d, "linked"), "rb").read() != text.replace(b"needle", b"pin"):
        fig.problem("lost", "the hard-linked file was not replaced")
    note = ("%s: had 2 links; the other names keep the old text" % os.path.join(d, "linked"))
    if note.encode() not in result.stderr:
        fig.problem("unnamed", "the split of a hard-linked file was not named: %r" % result.stderr)
    fig.inject("files left alone", 6)

    # Overlay: files of the lower layer that do not change are not copied up.
    if not tool("unshare"):
        return None
    top = ctx.folder("overlay")
    for sub in ("l", "u", "w", "m"):
        os.makedirs(os.path.join(top, sub))
    for name, data in (("same", plain), ("changes", text)):
        with open(os.path.join(top, "l", name), "wb") as f:
            f.write(data)
    script = ("mount -t overlay o -o lowerdir=l,upperdir=u,workdir=w m && %s replace needle pin "
              "m/same m/changes" % ctx.cli)
    result = ctx.run(["unshare", "-m", "sh", "-c", script], cwd=top)
    fig.runs += 1
    if b"mount" in result.stderr and result.returncode != 0:
        fig.notes.append("overlay not mountable here: %r" % result.stderr)
        return None
    upper = sorted(os.listdir(os.path.join(top, "u")))
    if upper != ["changes"]:
        fig.problem("other", "overlay: the upper layer holds %s, wanted only the changed file" % upper)
    fig.inject("overlay")
    return None


def watch_writes(folder):
    """Starts an inotify watch of `folder` for files closed after writing; the returned call
    gives the names seen so far (None where inotify is not to be had)."""
    import ctypes
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        fd = libc.inotify_init1(os.O_NONBLOCK)
    except (OSError, AttributeError):
        return lambda: None
    if fd < 0:
        return lambda: None
    IN_CLOSE_WRITE, IN_MODIFY = 0x8, 0x2
    if libc.inotify_add_watch(fd, folder.encode(), IN_CLOSE_WRITE | IN_MODIFY) < 0:
        os.close(fd)
        return lambda: None

    def names():
        seen = []
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            data = b""
        finally:
            os.close(fd)
        at = 0
        while at + 16 <= len(data):
            length = int.from_bytes(data[at + 12:at + 16], "little")
            seen.append(data[at + 16:at + 16 + length].rstrip(b"\0").decode(errors="replace"))
            at += 16 + length
        return seen
    return names


def case_privileges(ctx, rng, fig):
    """Owner, group and privileges: a group member who may write a file another user owns
    leaves it as it was, named, exit 2; a kill just before the rename leaves no name carrying a
    capability, and the replace after it gives the file its capability back; append-only and
    immutable folders are found before anything is made in them."""
    text = b"a needle\n" if ctx.keep_breaks else b"a needle\r\n"
    new = text.replace(b"needle", b"pin")
    if tool("setpriv") and os.geteuid() == 0:
        d = ctx.folder("group")
        os.makedirs(d)
        os.chown(d, 1234, 2345)
        os.chmod(d, 0o2775)
        p = os.path.join(d, "f")
        with open(p, "wb") as f:
            f.write(text)
        os.chown(p, 1234, 2345)
        os.chmod(p, 0o664)
        result = ctx.run(["setpriv", "--reuid=65534", "--regid=65534", "--groups=2345", "--"]
                         + ctx.replace_cmd([p]))
        fig.runs += 1
        st = os.stat(p)
        if (st.st_uid, st.st_gid) != (1234, 2345):
            fig.problem("access", "group member: owner became %d:%d" % (st.st_uid, st.st_gid))
        if open(p, "rb").read() != text:
            fig.problem("other", "group member: the file was replaced without its owner")
        if result.returncode != 2 or b"cannot keep its owner" not in result.stderr:
            fig.problem("unnamed", "group member: exit %d, %r" % (result.returncode, result.stderr))
        if sorted(os.listdir(d)) != ["f"]:
            fig.problem("stray", "group member: left %s" % sorted(os.listdir(d)))
        fig.inject("group member")

    if tool("setcap") and tool("getcap") and tool("strace"):
        d = ctx.folder("capability")
        os.makedirs(d)
        p = os.path.join(d, "t")
        with open(p, "wb") as f:
            f.write(b"#!/bin/sh\necho needle\n")
        os.chmod(p, 0o755)
        if subprocess.run(["setcap", "cap_net_raw+ep", p]).returncode == 0:
            result = ctx.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                              "trace=rename,renameat,renameat2", "-e",
                              "inject=rename,renameat,renameat2:signal=KILL:when=1"]
                             + ctx.replace_cmd([p]))
            fig.runs += 1
            fig.kills += 1
            for name in os.listdir(d):
                caps = subprocess.run(["getcap", os.path.join(d, name)], stdout=subprocess.PIPE)
                if name != "t" and caps.stdout.strip():
                    fig.problem("access", "a leftover carries a capability: %r" % caps.stdout)
            ctx.run(ctx.replace_cmd([p]))
            caps = subprocess.run(["getcap", p], stdout=subprocess.PIPE).stdout
            if b"cap_net_raw" not in caps:
                fig.problem("other", "the replaced program lost its capability: %r" % caps)
            if sorted(os.listdir(d)) != ["t"]:
                fig.problem("stray", "capability: left %s" % sorted(os.listdir(d)))
            fig.inject("capability")

    if tool("chattr"):
        for flag in ("a", "i"):
            d = ctx.folder("chattr-" + flag)
            os.makedirs(d)
            p = os.path.join(d, "f")
            with open(p, "wb") as f:
                f.write(text)
            if subprocess.run(["chattr", "+" + flag, d], stderr=subprocess.DEVNULL).returncode:
                fig.notes.append("chattr +%s not supported here" % flag)
                continue
            try:
                result = ctx.run(ctx.replace_cmd([p]))
                fig.runs += 1
                names = sorted(os.listdir(d))
            finally:
                subprocess.run(["chattr", "-" + flag, d])
            if names != ["f"]:
                fig.problem("stray", "chattr +%s folder: left %s" % (flag, names))
            if open(p, "rb").read() != text:
                fig.problem("other", "chattr +%s folder: the file changed" % flag)
            if result.returncode != 2 or not named_in(result.stderr, p):
                fig.problem("unnamed", "chattr +%s folder: exit %d, %r"
                            % (flag, result.returncode, result.stderr))
            fig.inject("chattr +" + flag)
    return None


def case_memory(ctx, rng, fig):
    """Peak memory of a replace of one long line stays within three times the file's size plus
    64 MiB."""
    d = ctx.folder("memory")
    os.makedirs(d)
    size = 32 << 20
    p = os.path.join(d, "one-line")
    with open(p, "wb") as f:
        f.write((b"a needle " * (size // 9 + 1))[:size])
    probe = ("import resource, subprocess, sys\n"
             "r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)\n"
             "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    result = ctx.run([sys.executable, "-c", probe] + ctx.replace_cmd([p]))
    fig.runs += 1
    code, peak_kib = (int(x) for x in result.stdout.split())
    limit_kib = (3 * size + (64 << 20)) // 1024
    fig.notes.append("32 MiB one-line file: peak %d KiB" % peak_kib)
    if code != 0 or peak_kib > limit_kib:
        fig.problem("other", "one line of 32 MiB: exit %d, peak %d KiB (limit %d KiB)"
                    % (code, peak_kib, limit_kib))
    with open(p, "rb") as f:
        head = f.read(64)
    if not head.startswith(b"a pin a pin"):
        fig.problem("lost", "one line of 32 MiB was not replaced")
    fig.inject("long line")
    return None


# ---------------------------------------------------------------------------------------------
# The search's walk: folders and files beyond PATH_MAX, and what cannot be listed or read.


def make_chain(top, depth, name_length, files_at, needle_at, locked_at=()):
    """A chain of `depth` nested folders, each named by `name_length` bytes, made through
    descriptors (the paths soon pass PATH_MAX). Folder level L (0 is `top`) holds a file "fL"
    when L is in `files_at`, with one needle line when L is in `needle_at`; one with mode 000
    and a needle ("lockedL", plus a folder "lockedL.d" holding a needle file) when L is in
    `locked_at`."""
    os.makedirs(top, exist_ok=True)
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    name = "d" * name_length

    def put(file_name, data, mode=0o644):
        f = os.open(file_name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600, dir_fd=fd)
        os.write(f, data)
        os.close(f)
        os.chmod(file_name, mode, dir_fd=fd)

    for level in range(depth + 1):
        if level in files_at:
            put("f%d" % level, b"a needle\nNEEDLE too\n" if level in needle_at else b"hay\n")
        if level in locked_at:
            put("locked%d" % level, b"needle\n", 0o000)
            os.mkdir("locked%d.d" % level, dir_fd=fd)
            inner = os.open("locked%d.d" % level, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            f = os.open("x", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=inner)
            os.write(f, b"needle\n")
            os.close(f)
            os.close(inner)
            os.chmod("locked%d.d" % level, 0o000, dir_fd=fd)
        if level == depth:
            break
        os.mkdir(name, dir_fd=fd)
        deeper = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = deeper
    os.close(fd)


def remove_chain(top):
    """Removes a tree of any depth and modes (shutil.rmtree recurses once a level)."""
    subprocess.run(["rm", "-rf", "--", top], check=False)


def as_nobody(cmd):
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"] + cmd


def search_rows(ctx, folder, nobody=False):
    """orvanta-cli search -0 over `folder`: the rows as (path, count) in their order, stderr and
    the exit status."""
    cmd = [ctx.cli, "search", "-0", folder, "needle"]
    result = ctx.run(as_nobody(cmd) if nobody else cmd)
    rows = []
    for row in result.stdout.split(b"\0")[:-1]:
        _, rest = row.split(b"\t", 1)
        path, count = rest.rsplit(b"\t", 1)
        rows.append((path, int(count)))
    return rows, result.stderr, result.returncode


def grep_rows(ctx, folder, nobody=False):
    """grep -r -l -c over `folder`: {path: count} of the files with a match, the paths grep
    named on standard error, and its exit status."""
    cmd = ["grep", "-r", "-c", "-i", "-F", "--null", "needle", folder]
    result = ctx.run(as_nobody(cmd) if nobody else cmd)
    counts = {}
    for line in result.stdout.split(b"\n")[:-1]:
        path, count = line.split(b"\0")
        if int(count) > 0:
            counts[path] = int(count)
    named = [m.group(1) for m in re.finditer(rb"^grep: (.*): [^:\n]+$", result.stderr, re.M)]
    return counts, named, result.returncode


def check_search(fig, label, rows, stderr, code, counts, named, grep_code):
    """The rows are grep's, breadth first; every path grep names is named; the exit status is
    grep's."""
    fig.runs += 1
    if dict(rows) != counts or len(rows) != len(counts):
        missing = sorted(set(counts) - set(dict(rows)))
        fig.problem("lost", "%s: %d rows, grep %d; missing %s" % (
            label, len(rows), len(counts), [p[-60:] for p in missing][:5]))
    depths = [path.count(b"/") for path, _ in rows]
    if depths != sorted(depths):
        fig.problem("order", "%s: rows not breadth first" % label)
    for path in named:
        if b"orvanta-cli: " + path + b": " not in stderr:
            fig.problem("unnamed", "%s: %s not named on stderr" % (label, path[-80:]))
    if code != grep_code:
        fig.problem("exit", "%s: exit %d, grep %d; stderr %r" % (
            label, code, grep_code, stderr[-300:]))


def case_walk_long_paths(ctx, rng, fig):
    """A search finds in folders whose paths are longer than PATH_MAX what grep -r finds: 26
    levels of 200-byte names (paths past 5,000 bytes) and 5,000 levels of 1-byte names, with
    files at several depths; rows breadth first, nothing named, exit 0."""
    trees = [("names of 200 bytes", ctx.folder("long"), 26, 200, {0, 5, 19, 20, 21, 24, 25, 26},
              {0, 19, 20, 21, 25, 26}),
             ("5,000 levels", ctx.folder("deep"), 5000, 1, {0, 10, 1500, 2047, 2048, 2049, 4000,
                                                             5000}, {10, 2047, 2049, 4000, 5000})]
    for label, top, depth, length, files_at, needle_at in trees:
        if not ctx.wanted(label):
            continue
        make_chain(top, depth, length, files_at, needle_at)
        rows, stderr, code = search_rows(ctx, top)
        counts, named, grep_code = grep_rows(ctx, top)
        if len(counts) != len(needle_at):
            fig.problem("other", "%s: grep found %d files, %d made" % (
                label, len(counts), len(needle_at)))
        check_search(fig, label, rows, stderr, code, counts, named, grep_code)
        if stderr != b"Search Done.\n":
            fig.problem("other", "%s: stderr %r" % (label, stderr[-300:]))
        fig.inject("levels", depth)
        remove_chain(top)


def case_walk_unreadable(ctx, rng, fig):
    """A search run as nobody (setpriv): a folder it may not list (mode 000), one it may read
    but not search (0444), a file it may not read, and the same beyond PATH_MAX, are each named
    on stderr as grep names them, the rows are grep's and the exit status is 2."""
    if not tool("setpriv") or os.geteuid() != 0:
        return "needs setpriv and root to switch to uid 65534"
    top = ctx.folder("walk-unreadable")
    make_chain(top, 24, 200, {0, 1, 23, 24}, {0, 1, 23, 24}, locked_at={1, 22})
    noexec = os.path.join(top, "noexec")
    os.mkdir(noexec)
    with open(os.path.join(noexec, "inside"), "wb") as f:
        f.write(b"needle\n")
    os.chmod(noexec, 0o444)
    rows, stderr, code = search_rows(ctx, top, nobody=True)
    counts, named, grep_code = grep_rows(ctx, top, nobody=True)
    # What grep names: two locked folders and files, and the one entry of noexec.
    if len(named) != 5 or grep_code != 2:
        fig.problem("other", "grep named %d paths, exit %d" % (len(named), grep_code))
    check_search(fig, "as nobody", rows, stderr, code, counts, named, grep_code)
    fig.inject("refused", len(named))
    remove_chain(top)
# The calls a write-back and the opening before it make, where a signal to end is injected.
SIGNAL_KINDS = ["openat", "read", "fcntl", "unlinkat", "write", "fchown", "fchmod", "fsetxattr",
                "fremovexattr", "fsync", "linkat", "newfstatat", "renameat", "renameat2",
                "rename"]
END_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]


def trace_events(ctx, tree, fallback):
    """The calls of SIGNAL_KINDS in one unfaulted run, in order, as (thread, call, its number
    among that thread's calls of that name, arguments): strace counts `when=N` per thread."""
    trace = os.path.join(ctx.base, "events.trace")
    tree.reset()
    subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + ",".join(SIGNAL_KINDS)] +
                   ctx.replace_cmd(tree.paths(), fallback=fallback),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=CLI_TIMEOUT)
    events, counts = [], {}
    with open(trace, errors="replace") as f:
        for line in f:
            m = re.match(r"(\d+)\s+(\w+)\((.*)", line)
            if m and m.group(2) in SIGNAL_KINDS:
                key = (m.group(1), m.group(2))
                counts[key] = counts.get(key, 0) + 1
                events.append((m.group(1), m.group(2), counts[key], m.group(3)))
    os.unlink(trace)
    return events, counts


def write_back_spans(events, tree):
    """The write-back thread and its events, each as (thread, call, n, file, stage, named): the
    tree name of the file it works on (None before the first), the stage of that file
    ("opening" while it is opened, locked and read, "in hand" from the making of its temporary
    file to the sync of its folder after the rename, "done" after that) and whether the
    temporary file has its hidden name. A file a helper prepared ahead has no "opening" on the
    worker: its span starts in hand, at the naming of its temporary file."""
    worker = next((t for t, call, _, _ in events if call.startswith("rename")), None)
    spans, current, stage, named, folder_fd = [], None, "opening", False, None
    for thread, call, n, args in events:
        if thread != worker:
            continue
        m = re.match(r'(\d+), "([^"]+)", O_RDWR', args)
        # A file prepared ahead by a helper: the worker's first call of its own for it names
        # (or makes) its temporary file.
        temp = re.match(r'(?:.*, )?(\d+), "\.([^"]+)\.orvanta-tmp"', args)
        if (call in ("openat", "linkat") and temp and temp.group(2) in tree.entries and
                temp.group(2) != current):
            current, stage, named, folder_fd = temp.group(2), "in hand", False, temp.group(1)
        if call == "openat" and m and m.group(2) in tree.entries:
            current, stage, named, folder_fd = m.group(2), "opening", False, m.group(1)
        elif call == "openat" and ("O_TMPFILE" in args or ".orvanta-tmp" in args):
            stage, named = "in hand", ".orvanta-tmp" in args
        elif call == "linkat" and ".orvanta-tmp" in args:
            named = True
        spans.append((thread, call, n, current, stage, named))
        if call.startswith("rename"):
            named = False
            stage = "renamed"
        if call == "fsync" and stage == "renamed" and args.startswith(folder_fd + ")"):
            stage = "done"
    spans = [(t, c, n, f, "in hand" if st == "renamed" else st, nm)
             for t, c, n, f, st, nm in spans]
    return worker, spans


def expected_after_signal(tree, current, finished):
    """Files in the order given: those before `current` replaced, `current` replaced when
    `finished` (else as it was), those after it as they were; all as they were before the
    first file (`current` None)."""
    valid, seen = {}, current is None
    for name in sorted(tree.entries):
        entry = tree.entries[name]
        if name == current:
            seen = True
            valid[name] = {entry.after()} if finished else {entry.data}
        else:
            valid[name] = {entry.data} if seen else {entry.after()}
    return valid


def delivered_signals(trace):
    with open(trace, errors="replace") as f:
        return [(m.group(1), getattr(signal, m.group(2))) for m in
                re.finditer(r"^(\d+)\s+--- (SIG[A-Z]+) ", f.read(), re.M)]


def case_signals(ctx, rng, fig):
    """TERM, INT and HUP at exact system calls (strace inject=CALL:signal=SIG:when=N) and at
    random moments: the file in hand is finished or stays as it was, no other starts, no
    temporary name is left, and the exit status is 128 + the signal. A second signal while the
    first waits ends the run at once, still leaving no temporary name. A HUP ignored from the
    start (nohup) changes nothing."""
    if not tool("strace"):
        return "strace is not installed"
    tree = small_tree(ctx, rng, "signals")
    trace = os.path.join(ctx.base, "signals.trace")
    runs = 0
    for fallback in ([False, True] if ctx.wrapper else [False]):
        variant = "named" if fallback else "unnamed"
        events, counts = trace_events(ctx, tree, fallback)
        worker, spans = write_back_spans(events, tree)
        if worker is None:
            fig.problem("other", "%s: the unfaulted run renamed nothing" % variant)
            continue
        # Only calls no other thread makes as often, so that the signal reaches the write-back
        # thread exactly where chosen.
        alone = [sp for sp in spans if all(
            counts.get((t, sp[1]), 0) < sp[2] for t, _ in counts if t != worker)]
        by_call = {}
        for sp in alone:
            by_call.setdefault(sp[1], []).append(sp)

        def run(label, injections, expect_code, valid):
            nonlocal runs
            if not ctx.wanted(label):
                return
            tree.reset()
            calls = sorted({call for call, _, _ in injections})
            cmd = ["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + ",".join(calls)]
            for call, n, sig in injections:
                cmd += ["-e", "inject=%s:signal=%s:when=%d" % (call, sig.name, n)]
            cmd += ctx.replace_cmd(tree.paths(), fallback=fallback)
            result = ctx.run(cmd)
            runs += 1
            fig.runs += 1
            delivered = delivered_signals(trace)
            for _, sig in delivered:
                fig.inject("%s at %s" % (sig.name, "/".join(calls)))
            before = len(fig.problems)
            if len(delivered) != len(injections):
                fig.problem("other", "%s: %d signals delivered, %d injected" % (
                    label, len(delivered), len(injections)))
            elif result.returncode != expect_code:
                fig.problem("exit", "%s: exit %d, expected %d, stderr %r" % (
                    label, result.returncode, expect_code, result.stderr[-300:]))
            # A second signal ends the run at once, as a kill does: in the instant after a
            # rename the new file may still lack its set-ID bits (counted, not failed).
            check_tree(tree, fig, label, result.stderr, valid=valid, require_named=False,
                       after_kill=len(injections) > 1)
            if len(fig.problems) != before:
                print("  replay: " + " ".join(map(os.fsdecode, cmd)))

        # One signal at each kind of call, at a few of its occurrences.
        for call in sorted(by_call):
            for sp in rng.sample(by_call[call], min(len(by_call[call]), 1 if ctx.long else 3)):
                _, _, n, current, stage, _ = sp
                sig = END_SIGNALS[runs % len(END_SIGNALS)]
                run("%s %s at %s:%d (%s %s)" % (variant, sig.name, call, n, current, stage),
                    [(call, n, sig)], 128 + sig,
                    expected_after_signal(tree, current, stage != "opening"))
        # Two signals within one write-back, the second once its temporary file has its
        # name: the run ends at once, the file stays old or becomes new, and the name is gone.
        pairs = []
        for i, first in enumerate(alone):
            if first[4] != "in hand":
                continue
            for second in alone[i + 1:]:
                if second[3] != first[3] or second[4] != "in hand":
                    break
                if second[5] and second[1] != first[1]:
                    pairs.append((first, second))
        for first, second in rng.sample(pairs, min(len(pairs), 24 if ctx.long else 8)):
            sig1, sig2 = rng.sample(END_SIGNALS, 2)
            entry = tree.entries[first[3]]
            valid = expected_after_signal(tree, first[3], True)
            valid[first[3]] = {entry.data, entry.after()}
            run("%s %s at %s:%d then %s at %s:%d (%s)" % (
                variant, sig1.name, first[1], first[2], sig2.name, second[1], second[2],
                first[3]), [(first[1], first[2], sig1), (second[1], second[2], sig2)],
                128 + sig2, valid)

    # A plain kill at a random moment of a run over many files, once or twice in a row.
    if ctx.shm_base:
        entries = make_specs(rng, 200, ctx.keep_breaks, size_lines=(20, 200))
        big = Tree(ctx.folder("signals-random", True), entries)
        # How long the work of an unsignalled run takes: until its status line, without what
        # the process does after it (a sanitizer's runtime may pause a second at exit).
        start = time.monotonic()
        proc = subprocess.Popen(ctx.replace_cmd(big.paths()), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        duration = None
        for line in proc.stderr:
            if line.startswith(b"Replace Done."):
                duration = time.monotonic() - start
        proc.wait(timeout=CLI_TIMEOUT)
        duration = duration or time.monotonic() - start
        for attempt in range(max(10, ctx.kills // 2)):
            sigs = rng.sample(END_SIGNALS, 2 if attempt % 3 == 2 else 1)
            delay = rng.uniform(0.0, duration * 1.05)
            label = "random %s delay=%.4f" % ("+".join(s.name for s in sigs), delay)
            if not ctx.wanted(label):
                continue
            big.reset()
            proc = subprocess.Popen(ctx.replace_cmd(big.paths()), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            time.sleep(delay)
            ended = proc.poll() is not None
            for sig in sigs:
                proc.send_signal(sig)
                time.sleep(rng.uniform(0, 0.002))
            _, stderr = proc.communicate()
            fig.runs += 1
            if not ended:
                fig.inject("random " + "+".join(s.name for s in sigs))
            # 0 or 2 (a file refused) when the run ended first; killed by the signal only
            # when it came before the handlers were installed, and then nothing has begun.
            codes = {0, 2} | {128 + s for s in sigs} | {-sigs[0]}
            if proc.returncode not in codes or (not ended and proc.returncode in (0, 2) and
                                                delay < duration / 2):
                fig.problem("exit", "%s: exit %d, expected one of %s" % (
                    label, proc.returncode, sorted(codes)))
            early = {n: {e.data} for n, e in big.entries.items()}
            check_tree(big, fig, label, stderr, require_named=False,
                       valid=early if proc.returncode < 0 else None)
            # Those replaced come first, in the order given: no file starts after the signal.
            new = [big.path(n) for n in sorted(big.entries)
                   if big.entries[n].changes() and open(big.path(n), "rb").read() ==
                   big.entries[n].after()]
            changing = [big.path(n) for n in sorted(big.entries) if big.entries[n].changes()]
            if len(sigs) == 1 and new != changing[:len(new)]:
                fig.problem("other", "%s: files replaced out of order after the signal" % label)

    # HUP ignored from the start, as nohup leaves it: the run goes on to its end.
    label = "HUP ignored"
    if ctx.wanted(label):
        tree.reset()
        proc = subprocess.Popen(
            ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=linkat,renameat,renameat2",
             "-e", "inject=renameat,renameat2:signal=HUP:when=1"] + ctx.replace_cmd(tree.paths()),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        _, stderr = proc.communicate(timeout=CLI_TIMEOUT)
        fig.runs += 1
        if proc.returncode != 2:  # nul.bin is named: exit 2, as without the signal
            fig.problem("exit", "%s: exit %d, expected 2" % (label, proc.returncode))
        check_tree(tree, fig, label, stderr, expect_all_new=True)


def case_undo(ctx, rng, fig):
    """Undo: a dry run's diff applied with patch makes the replace's bytes; an undo restores
    every file (its inode, so owner, mode and times return); a file changed since is left and
    named; after a kill at any step of a replace, an undo leaves every file old."""
    if not tool("patch"):
        return "patch is not installed"
    state = ctx.folder("undo-state")
    os.makedirs(state)
    env = dict(os.environ, XDG_STATE_HOME=state)
    entries = make_specs(rng, 40, ctx.keep_breaks, setid=False)
    tree = Tree(ctx.folder("undo"), entries)
    copy = ctx.folder("undo-patched")
    shutil.copytree(tree.folder, copy, symlinks=True)
    dry = ctx.run(ctx.replace_cmd(tree.paths(), state=state) + ["--dry-run"], env=env)
    fig.runs += 1
    changing = [s for s in entries if s.changes() and s.encoding == "bytes"]
    # A refused file (a NUL) is an error, as in the replace itself.
    wanted = 2 if any(s.refused for s in entries) else 0 if any(s.changes() for s in entries) else 1
    if dry.returncode != wanted:
        fig.problem("other", "dry run: exit %d" % dry.returncode)
    diff = b"".join(line + b"\n" for line in dry.stdout.split(b"\n")[:-1]
                    if not line.endswith(b"(UTF-16)"))
    diff = diff.replace(os.fsencode(tree.folder) + b"/", b"")
    patched = subprocess.run(["patch", "-s", "-p0", "--binary"], input=diff, cwd=copy,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if patched.returncode != 0:
        fig.problem("other", "patch failed: %r" % (patched.stdout + patched.stderr))
    if any(os.listdir(state)):
        fig.problem("other", "a dry run kept an undo journal")
    run = ctx.run(ctx.replace_cmd(tree.paths(), state=state), env=env)
    fig.runs += 1
    for s in changing:
        with open(os.path.join(copy, s.name), "rb") as f:
            if f.read() != s.after():
                fig.problem("damaged", "patch of the dry run differs from the replace: " + s.name)
    inodes = {n: os.lstat(tree.path(n)).st_ino for n in tree.entries}
    # Undo puts the originals back, a file changed since excepted.
    changed = next(s for s in entries if s.changes())
    with open(tree.path(changed.name), "ab") as f:
        f.write(b"changed since\n")
    undo = ctx.run([ctx.cli, "undo"], env=env)
    fig.runs += 1
    if undo.returncode != 1 or not named_in(undo.stderr, tree.path(changed.name)):
        fig.problem("unnamed", "undo after a change: exit %d, %r" % (undo.returncode, undo.stderr))
    for s in entries:
        if s is changed:
            continue
        with open(tree.path(s.name), "rb") as f:
            if f.read() != s.data:
                fig.problem("lost", "undo did not restore " + s.name)
    again = ctx.run([ctx.cli, "undo"], env=env)
    if again.returncode != 2:
        fig.problem("other", "a second undo of one replace was not refused")
    del inodes

    # A kill at a random system call of a replace, then an undo: every file old.
    if tool("strace"):
        calls = ["rename", "renameat", "renameat2", "linkat", "fsync", "write", "fchmod"]
        for k in range(8 if not ctx.long else 40):
            tree.reset()
            call = rng.choice(calls)
            n = rng.randint(1, 40)
            cmd = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                   "inject=%s:signal=KILL:when=%d" % (call, n)] + \
                ctx.replace_cmd(tree.paths(), state=state)
            result = ctx.run(cmd, env=env)
            fig.runs += 1
            if result.returncode == -signal.SIGKILL:
                fig.kills += 1
                fig.inject("kill before undo")
            undo = ctx.run([ctx.cli, "undo"], env=env)
            label = "kill at %s:%d, then undo" % (call, n)
            if undo.returncode not in (0, 2) or (undo.returncode == 2 and
                                                b"nothing" not in undo.stderr and
                                                b"no replace" not in undo.stderr and
                                                b"undone already" not in undo.stderr):
                fig.problem("other", "%s: exit %d %r" % (label, undo.returncode, undo.stderr))
            for s in entries:
                with open(tree.path(s.name), "rb") as f:
                    if f.read() != s.data:
                        fig.problem("lost", "%s: %s is not its original" % (label, s.name))
    return None


CASES = {
    "kill_random": case_kill_random,
    "kill_syscall": case_kill_syscall,
    "errors": case_errors,
    "no_tmpfile": case_no_tmpfile,
    "disk_full": case_disk_full,
    "file_size": case_file_size,
    "unprivileged": case_unprivileged,
    "default_acl": case_default_acl,
    "appender": case_appender,
    "second_replace": case_second_replace,
    "editor": case_editor,
    "reader": case_reader,
    "untouched": case_untouched,
    "privileges": case_privileges,
    "memory": case_memory,
    "walk_long_paths": case_walk_long_paths,
    "walk_unreadable": case_walk_unreadable,
    "signals": case_signals,
    "undo": case_undo,
}


def summary(path):
    """Totals of the figures lines in `path` (ORVANTA_FAULT_RESULTS)."""
    totals, injected = {}, {}
    with open(path) as f:
        for line in f:
            figures = json.loads(line)
            for key, value in figures.items():
                if isinstance(value, (int, float)) and key != "seed":
                    totals[key] = totals.get(key, 0) + value
            for kind, count in figures["injected"].items():
                injected[kind] = injected.get(kind, 0) + count
    for key in sorted(totals):
        print("%-24s %s" % (key, round(totals[key], 1)))
    for kind in sorted(injected):
        print("injected %-40s %d" % (kind, injected[kind]))
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--summary":
        return summary(sys.argv[2])
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="the orvanta-cli to test")
    parser.add_argument("--no-tmpfile", help="the no-tmpfile wrapper (seccomp)")
    parser.add_argument("--case", action="append", choices=sorted(CASES),
                        help="a case to run (default: all); may be repeated")
    parser.add_argument("--long", action="store_true",
                        default=os.environ.get("ORVANTA_FAULT_LONG") == "1",
                        help="ten times the kills, every system call index")
    parser.add_argument("--kills", type=int, default=int(os.environ.get("ORVANTA_FAULT_KILLS",
                                                                        "0")))
    parser.add_argument("--seed", type=int, default=int(os.environ.get(
        "ORVANTA_FAULT_SEED", str(random.SystemRandom().randrange(1, 2**31)))))
    parser.add_argument("--match", help="run only the runs whose label holds this text")
    parser.add_argument("--work", default=os.environ.get("ORVANTA_FAULT_DIR", None),
                        help="where to make the test folders (default: the system's temp)")
    parser.add_argument("--inner-disk-full", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not os.access(args.cli, os.X_OK):
        print("no orvanta-cli at %s" % args.cli)
        return 1
    ctx = Context(args)
    try:
        ctx.probe()
        if args.inner_disk_full:
            inner_disk_full(ctx, random.Random("%d disk_full" % args.seed))
            return 0
        failed = skipped = 0
        cases = args.case or sorted(CASES)
        for name in cases:
            print("== %s (ORVANTA_FAULT_SEED=%d)" % (name, args.seed), flush=True)
            rng = random.Random("%d %s" % (args.seed, name))
            fig = Figures(name)
            started = time.monotonic()
            reason = CASES[name](ctx, rng, fig)
            if reason:
                print("SKIP %s: %s" % (name, reason))
                skipped += 1
                continue
            figures = fig.as_json(args.seed)
            figures["seconds"] = round(time.monotonic() - started, 1)
            print("FIGURES " + json.dumps(figures, sort_keys=True))
            results = os.environ.get("ORVANTA_FAULT_RESULTS")
            if results:
                with open(results, "a") as f:
                    f.write(json.dumps(figures, sort_keys=True) + "\n")
            if fig.problems:
                failed += 1
                replay = [sys.executable, os.path.abspath(__file__), "--cli", ctx.cli]
                if ctx.wrapper:
                    replay += ["--no-tmpfile", ctx.wrapper]
                print("FAIL %s: %d problems; replay: ORVANTA_FAULT_SEED=%d %s --case %s "
                      "[--match 'LABEL']" % (name, len(fig.problems), args.seed,
                                              " ".join(replay), name))
            else:
                print("PASS %s" % name)
        if failed:
            return 1
        return SKIP if skipped == len(cases) else 0
    finally:
        ctx.cleanup()


if __name__ == "__main__":
    sys.exit(main())
