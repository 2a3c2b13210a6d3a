#!/usr/bin/env python3
"""Times `glimra-convert FILE -` against the tools a user would use instead,
on the same files, in one run: best of several interleaved runs each, then a
ratio table (competitor time / our time: above 1 means we are faster).

Rows come from bench/rows_*.sh DIR, which create their inputs in DIR and print
`label<TAB>input<TAB>competitor<TAB>shell command`.

Usage: bench/side_by_side.py [--runs N] [--only WORD] CONVERT_BINARY [INPUT_DIR]
"""
import argparse
import glob
import os
import subprocess
import sys
import time


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--only", default="")
    parser.add_argument("convert")
    parser.add_argument("inputs", nargs="?", default="build/bench-inputs")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    rows = []
    for script in sorted(glob.glob(os.path.join(here, "rows_*.sh"))):
        if args.only and args.only not in os.path.basename(script):
            continue
        out = subprocess.run(["bash", script, args.inputs], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split("\t")
            if len(parts) == 4:
                rows.append(parts)
    ours = os.path.abspath(args.convert)
    print(f"| file | competitor | glimra-convert ms | competitor ms | ratio |")
    print(f"|---|---|---:|---:|---:|")
    for label, path, name, command in rows:
        mine = f"'{ours}' '{path}' - >/dev/null"
        timed(mine), timed(command)  # warm the page cache and the binaries
        best_mine, best_theirs = float("inf"), float("inf")
        for _ in range(args.runs):
            best_mine = min(best_mine, timed(mine))
            best_theirs = min(best_theirs, timed(command))
        print(f"| {label} | {name} | {best_mine*1000:.1f} | {best_theirs*1000:.1f} | {best_theirs/best_mine:.2f}× |")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
