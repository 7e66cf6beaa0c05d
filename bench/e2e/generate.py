#!/usr/bin/env python3
"""Writes a synthetic worktree: FILES small files spread evenly over DIRS leaf
directories, grouped 100 to a parent directory (d000/s00/f0.txt ...)."""
import os
import sys


def leaf_dir(root: str, index: int) -> str:
    return os.path.join(root, f"d{index // 100:03d}", f"s{index % 100:02d}")


def main() -> int:
    if len(sys.argv) != 4:
        print("usage: generate.py ROOT FILES DIRS", file=sys.stderr)
        return 2
    root, files, dirs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if files < 1 or dirs < 1:
        print("FILES and DIRS must be positive", file=sys.stderr)
        return 2
    for d in range(dirs):
        os.makedirs(leaf_dir(root, d))
    for f in range(files):
        d = f % dirs
        with open(os.path.join(leaf_dir(root, d), f"f{f // dirs}.txt"), "w") as out:
            out.write(f"file {f}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
