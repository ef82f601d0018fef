#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes a deterministic tree of source-like text files for the benchmarks.
#
#   bench/make-tree.sh DIR [FILES] [MEGABYTES]
#
# FILES (default 20000) files of about MEGABYTES in all (default 5 KB a file: 100 MB for 20,000),
# spread over the folder and three levels of folders below it. Sizes follow a long-tailed
# distribution, every file at most 300,000 bytes (within the default size limit, so every tool
# reads the same files). Lines are C-like code and comments, a few with UTF-8 characters,
# LF line breaks. About a quarter of the files have lines with "error" (any case); the rare
# word "zorblaxian" stands in a handful of files (one in 5,000, at least one).
#
# The same arguments always give the same bytes (fixed seed). DIR is removed first. Prints one
# summary line: files, bytes, files with "error", files with the rare word.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
    echo "usage: $0 DIR [FILES] [MEGABYTES]" >&2
    exit 2
fi
dir="$1"
files="${2:-20000}"
megabytes="${3:-$((files * 5 / 1000))}"
rm -rf -- "$dir"
mkdir -p -- "$dir"
exec python3 - "$dir" "$files" "$megabytes" <<'PYTHON'
import math
import os
import random
import sys

root, file_count, megabytes = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
rng = random.Random(20261215)
RARE = "zorblaxian"
MAX_SIZE = 300_000

# Identifiers from syllables: a vocabulary that reads like code and never spells the words
# the benchmark looks for.
syllables = ["ba", "ce", "di", "fo", "gu", "ha", "ki", "lo", "mu", "ne", "pi", "qua", "ro",
             "su", "ta", "vi", "wo", "xe", "yu", "za", "str", "buf", "len", "ptr", "cnt", "idx",
             "node", "list", "map", "key", "val", "tmp", "ctx", "dev", "irq", "mem", "io"]
def word():
    return "".join(rng.choice(syllables) for _ in range(rng.randint(1, 3)))
words = sorted({word() for _ in range(3000)})
words = [w for w in words if "error" not in w and RARE not in w]
types = ["int", "unsigned long", "size_t", "char *", "struct " + words[7], "u32", "bool",
         "const char *", "void *", "uint8_t"]
prose = ("the of and to in is that for it as with be on not this by are or at from but have "
         "an they which one you were all we when there can been has more if will would so no "
         "what up out about who get than into only other new some could time these two may "
         "then do first any my now such like our over man me even most made after also did "
         "many before must through back years where much your way well down should because "
         "each just those people how too little state good very make world still own see "
         "value buffer length pointer list node lock queue device memory page table flag").split()

def ident():
    return rng.choice(words)

def expr():
    kind = rng.randrange(6)
    if kind == 0:
        return f"{ident()}->{ident()}"
    if kind == 1:
        return f"{ident()}({ident()}, {rng.randrange(256)})"
    if kind == 2:
        return f"{ident()} + {rng.randrange(4096)}"
    if kind == 3:
        return f"&{ident()}[{ident()}]"
    if kind == 4:
        return f"sizeof({rng.choice(types)})"
    return ident()

def comment():
    text = " ".join(rng.choice(prose) for _ in range(rng.randint(3, 14)))
    if rng.random() < 0.03:
        text += rng.choice([" (naïve)", " — see below", " © the authors", " größer", " ±1"])
    return text

def code_line():
    indent = "    " * rng.choice([0, 1, 1, 1, 2, 2, 2, 3, 3, 4])
    kind = rng.randrange(14)
    if kind == 0:
        return f"{indent}/* {comment()} */"
    if kind == 1:
        return f"{indent}// {comment()}"
    if kind == 2:
        return f"{indent}if ({expr()} > {expr()}) {{"
    if kind == 3:
        return f"{indent}return {expr()};"
    if kind == 4:
        return f"{indent}{rng.choice(types)} {ident()} = {expr()};"
    if kind == 5:
        return f"{indent}for ({ident()} = 0; {ident()} < {expr()}; {ident()}++) {{"
    if kind == 6:
        return f"{indent}}}"
    if kind == 7:
        return ""
    if kind == 8:
        return f"#include <{ident()}/{ident()}.h>"
    if kind == 9:
        return f"#define {ident().upper()}_{ident().upper()} {rng.randrange(1 << 16):#x}"
    if kind == 10:
        return f"{indent}{ident()}({expr()}, {expr()});"
    if kind == 11:
        return f"{rng.choice(types)} {ident()}_{ident()}({rng.choice(types)} {ident()})"
    if kind == 12:
        return f"{indent}{expr()} = {expr()};"
    return f"{indent}case {ident().upper()}: {ident()}({expr()}); break;"

def error_line():
    indent = "    " * rng.randint(1, 3)
    return rng.choice([
        f"{indent}pr_err(\"{ident()}: error %d\\n\", {ident()});",
        f"{indent}return -EIO; /* I/O error */",
        f"{indent}goto error_{ident()};",
        f"error_{ident()}:",
        f"{indent}if ({ident()} == ERROR_{ident().upper()}) {{",
        f"{indent}// Errors are reported by {ident()}()",
        f"{indent}{ident()}->errors++;",
        f"{indent}set_error({ident()}, {rng.randrange(64)});",
    ])

pool = []
while len(pool) < 40000:
    line = code_line()
    if "error" not in line.lower() and RARE not in line.lower():
        pool.append(line + "\n")
error_pool = [error_line() + "\n" for _ in range(2000)]

# Folders: the root and three levels below it (10, 10 x 6, 10 x 6 x 5).
folders = [""]
for a in range(10):
    top = f"{words[a * 11]}"
    folders.append(top)
    for b in range(6):
        mid = f"{top}/{words[200 + a * 6 + b]}"
        folders.append(mid)
        for c in range(5):
            folders.append(f"{mid}/{words[600 + (a * 6 + b) * 5 + c]}")
for folder in folders[1:]:
    os.makedirs(os.path.join(root, folder), exist_ok=True)

# Sizes: log-normal, scaled to the total asked for, each at most MAX_SIZE.
raw = [rng.lognormvariate(0.0, 1.0) for _ in range(file_count)]
target = megabytes * 1_000_000
scale = target / sum(raw)
for _ in range(5):
    sizes = [max(40, min(MAX_SIZE, int(r * scale))) for r in raw]
    total = sum(sizes)
    if abs(total - target) < target * 0.005:
        break
    scale *= target / total

rare_every = 5000
rare_files = set(rng.sample(range(file_count), max(1, file_count // rare_every)))
extensions = [".c", ".c", ".c", ".h", ".h", ".txt", ".py", ".md"]
total_bytes = with_error = with_rare = 0
for i in range(file_count):
    size = sizes[i]
    parts = []
    length = 0
    while length < size:
        chunk = rng.choices(pool, k=64)
        parts.extend(chunk)
        length += sum(len(s) for s in chunk)
    # Whole lines up to about the size asked for.
    while len(parts) > 1 and length > size:
        length -= len(parts.pop())
    if rng.random() < 0.25:
        for _ in range(rng.randint(1, 6)):
            parts.insert(rng.randrange(len(parts) + 1), rng.choice(error_pool))
    if i in rare_files:
        parts.insert(rng.randrange(len(parts) + 1), f"    /* the {RARE} case */\n")
    data = "".join(parts).encode("utf-8")
    lowered = data.lower()
    with_error += b"error" in lowered
    with_rare += RARE.encode() in lowered
    folder = folders[rng.randrange(len(folders))]
    name = f"{ident()}_{i}{rng.choice(extensions)}"
    with open(os.path.join(root, folder, name), "wb") as out:
        out.write(data)
    total_bytes += len(data)

print(f"{root}: {file_count} files, {total_bytes} bytes, "
      f"{with_error} with \"error\", {with_rare} with \"{RARE}\"")
PYTHON
