#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Usage: isa_report.py DIR   (the JSON bench/isa_bench.sh wrote)
# Prints each shape's GB/s per set (median, smallest-largest over the
# repetitions), then per operation each set's time over the fastest set's on
# its worst shape: the figures of a line of dispatch.cc's kMeasured.
import glob
import json
import os
import statistics
import sys

SETS = ["sse2", "avx2", "avx512"]
DELIMITERS = {"1": "','", "2": "', '", "102": "'::'", "103": "'###'",
              "4": "'<||>'"}


def shape_of(name):
    """(operation, shape label) of a benchmark name, or None."""
    parts = name.split("/")
    if parts[0] == "BM_PairMasks":
        return "pair_masks", "1 MiB, ',' and '\\n'"
    if parts[0] == "BM_Kernel":
        element, size, delimiter = parts[2], int(parts[3]), parts[4]
        where = "1 MiB" if size == 1 << 20 else f"{size >> 20} MiB"
        operation = {"1": "one_byte", "16": "filter"}.get(delimiter,
                                                         "exact_short")
        label = DELIMITERS.get(delimiter, f"{delimiter}-byte")
        return operation, f"{label}, {element}-byte elements, {where}"
    if parts[0] == "BM_Select" and parts[1] == "short_list_at":
        return "one_byte", f"list_at ',', {parts[3]}-byte list"
    if parts[0] == "BM_Select" and parts[1] == "multi_list_at":
        return "filter", (f"list_at {parts[4]}-byte, {parts[2]}-byte "
                          "elements, 1 MiB")
    return None


def main():
    folder = sys.argv[1]
    samples = {}  # (operation, shape) -> set -> [GB/s]
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        base = os.path.basename(path)
        forced = base.split("_")[1] if base.startswith("forced_") else None
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            key = shape_of(b["name"])
            if key is None:
                continue
            isa = forced or b["name"].split("/")[1]
            if isa not in SETS:
                continue
            samples.setdefault(key, {}).setdefault(isa, []).append(
                b["bytes_per_second"] / 1e9)

    print("| operation | shape | " + " | ".join(SETS) + " |")
    print("|---|---|" + "---|" * len(SETS))
    worst = {}  # operation -> set -> worst time ratio
    order = ["one_byte", "exact_short", "filter", "pair_masks"]
    for (operation, shape), by_set in sorted(
            samples.items(), key=lambda item: (order.index(item[0][0]),
                                               "256 MiB" in item[0][1],
                                               item[0][1])):
        medians = {s: statistics.median(v) for s, v in by_set.items()}
        best = max(medians.values())
        cells = []
        for s in SETS:
            if s not in by_set:
                cells.append("-")
                continue
            v = by_set[s]
            cells.append(f"{medians[s]:.1f} ({min(v):.1f}-{max(v):.1f})")
            ratio = best / medians[s]
            slot = worst.setdefault(operation, {})
            slot[s] = max(slot.get(s, 0.0), ratio)
        print(f"| {operation} | {shape} | " + " | ".join(cells) + " |")
    print()
    # kMeasured's columns start with portable, which is never measured.
    print("time over the fastest set's, worst shape (portable, " +
          ", ".join(SETS) + "):")
    for operation, by_set in sorted(worst.items(),
                                    key=lambda item: order.index(item[0])):
        figures = ", ".join(["0"] + [f"{by_set.get(s, 0):.2f}" for s in SETS])
        print(f"  {operation}: {{{figures}}}")


if __name__ == "__main__":
    main()
