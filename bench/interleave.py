#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times several commands taking turns: each round runs every command once, the first of a round
being the next command in turn, so that a drift of the machine's speed over the seconds of a
run falls on all of them alike. Prints, as JSON, each command's median wall time and the median
over the rounds of its time divided by the first command's time in the same round.

    interleave.py --runs N --warmup W --json FILE NAME=COMMAND [NAME=COMMAND ...]

COMMAND is split like a shell line (no shell runs it); its output goes to a pipe and is
thrown away, as a program whose output is read would have it.
"""
import argparse
import json
import resource
import shlex
import statistics
import subprocess
import sys
import time


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(argv, prepare):
    """Runs `argv` after `prepare` (when given); returns its wall and processor times."""
    if prepare:
        subprocess.run(prepare, stdout=subprocess.DEVNULL, check=True)
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start, children_cpu() - cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--json", required=True)
    parser.add_argument("--prepare", default="")
    parser.add_argument("commands", nargs="+")
    options = parser.parse_args()
    named = []
    for item in options.commands:
        name, _, command = item.partition("=")
        named.append((name, shlex.split(command)))
    prepare = shlex.split(options.prepare)
    for _ in range(options.warmup):
        for _, argv in named:
            run(argv, prepare)
    times = {name: [] for name, _ in named}
    cpu = {name: [] for name, _ in named}
    for round_number in range(options.runs):
        turn = round_number % len(named)
        for name, argv in named[turn:] + named[:turn]:
            wall, processor = run(argv, prepare)
            times[name].append(wall)
            cpu[name].append(processor)
    first = named[0][0]
    results = []
    for name, argv in named:
        ratios = [t / f for t, f in zip(times[name], times[first])]
        results.append({"command": name, "argv": argv, "times": times[name], "cpu": cpu[name],
                        "median": statistics.median(times[name]),
                        "paired_ratio_to_first": statistics.median(ratios)})
    with open(options.json, "w") as out:
        json.dump({"runs": options.runs, "results": results}, out, indent=1)
    for result in results:
        print(f"{result['command']:10s} median {result['median']:.3f} s   "
              f"paired ratio to {first} {result['paired_ratio_to_first']:.3f}", file=sys.stderr)


if __name__ == "__main__":
    main()
