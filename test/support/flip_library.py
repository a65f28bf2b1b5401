#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Usage: flip_library.py DIR

What a careless deploy does to a loaded library's path, as fast as it can,
until killed: DIR/link.so, a symbolic link, is re-pointed between DIR/good.so
and DIR/truncated.so, and DIR/renamed.so is replaced by a rename of a hard
link to one or the other. Each step is atomic (a rename), so a loader that
opens the path once sees a whole file, good or truncated; one that opens it
twice can check one file and map the other.
"""
import os
import sys

os.chdir(sys.argv[1])
while True:
    for target in ("truncated.so", "good.so"):
        for stale in ("link.next", "renamed.next"):
            try:
                os.unlink(stale)
            except FileNotFoundError:
                pass
        os.symlink(target, "link.next")
        os.replace("link.next", "link.so")
        os.link(target, "renamed.next")
        os.replace("renamed.next", "renamed.so")
