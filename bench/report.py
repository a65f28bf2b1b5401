#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Turns list_at_bench's JSON output into ratio tables and plot data.

Usage: report.py RESULTS.json OUTDIR
Writes OUTDIR/ratios.md and OUTDIR/select_<size>.dat (element length against
GB/s per implementation, for gnuplot).
"""
import json
import os
import statistics
import subprocess
import sys


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians = {}
    cvs = []
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue  # skipped: an instruction set this CPU lacks, no baseline
        if b.get("aggregate_name") == "cv":
            cvs.append(b["real_time"])  # a ratio, whatever the time unit says
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        medians[name] = b
    return data["context"], medians, cvs


def commit():
    """The commit the run measured, marked when the tree had changes."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    try:
        head = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", root, "status", "--porcelain",
                                "--untracked-files=no"],
                               capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"
    return head + (" with uncommitted changes" if dirty else "")


def machine():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def gbps(b):
    return b.get("bytes_per_second", 0) / 1e9


def ns(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["real_time"] * scale


def main():
    context, m, cvs = load(sys.argv[1])
    outdir = sys.argv[2]
    lines = []
    out = lines.append
    mib = {1 << 20: "1 MiB (cache)", 64 << 20: "64 MiB (DRAM)"}
    spread = (f"run-to-run spread (coefficient of variation over the repetitions): "
              f"median {100 * statistics.median(cvs):.1f}%, largest {100 * max(cvs):.1f}%"
              if cvs else "no spread recorded")
    out(f"Run of {context['date']} at commit {commit()} on {machine()} "
        f"({context['num_cpus']} CPUs at {context['mhz_per_cpu']} MHz); medians "
        f"of 3 interleaved repetitions; {spread}.\n")

    def against_baseline(la, name):
        ba = m.get(name)
        return f" {gbps(la) / gbps(ba):.2f}x |" if ba else " - |"

    out("**One-byte delimiter ','**, last element selected (GB/s, and ratios; "
        "`baseline` is an earlier build's library, given as "
        "CORVANTA_BASELINE_LIBRARY):\n")
    out("| list | element | list_at | plain walk | split | memchr pass | list_at / memchr | list_at / plain | list_at / baseline |")
    out("|---|---|---|---|---|---|---|---|---|")
    for size in (1 << 20, 64 << 20):
        rows = []
        for elem in (1, 8, 64, 1024):
            key = f"{elem}/{size}/1"
            la = m.get(f"BM_Select/list_at/{key}")
            pl = m.get(f"BM_Select/plain/{key}")
            sp = m.get(f"BM_Select/split/{key}")
            mc = m.get(f"BM_Select/memchr/{key}")
            if not (la and pl and mc):
                continue
            split = f"{gbps(sp):.2f}" if sp else "-"
            out(f"| {mib[size]} | {elem} B | {gbps(la):.1f} | {gbps(pl):.2f} | {split} | "
                f"{gbps(mc):.1f} | {gbps(la) / gbps(mc):.2f}x | {gbps(la) / gbps(pl):.0f}x |"
                + against_baseline(la, f"BM_Select/baseline/{key}"))
            rows.append((elem, gbps(la), gbps(pl), gbps(sp) if sp else float("nan"), gbps(mc)))
        with open(f"{outdir}/select_{size >> 20}MiB.dat", "w") as f:
            f.write("# element_bytes list_at plain split memchr (GB/s)\n")
            for r in rows:
                f.write(" ".join(str(x) for x in r) + "\n")

    out("\n**Multi-byte delimiters**, last element selected (GB/s, and ratios):\n")
    out("| list | delimiter | element | list_at | plain walk | memmem walk | memchr pass | list_at / plain | list_at / memchr | list_at / baseline |")
    out("|---|---|---|---|---|---|---|---|---|---|")
    for size in (1 << 20, 64 << 20):
        for d in (2, 102, 3, 103, 4, 16, 32, 64):
            for elem in (8, 1024):
                key = f"{elem}/{size}/{d}"
                la = m.get(f"BM_Select/multi_list_at/{key}")
                pl = m.get(f"BM_Select/multi_plain/{key}")
                mm = m.get(f"BM_Select/multi_memmem/{key}")
                mc = m.get(f"BM_Select/multi_memchr/{key}")
                if not (la and pl and mm and mc):
                    continue
                label = {102: "2 B '::'", 103: "3 B '###'"}.get(d, f"{d} B")
                out(f"| {mib[size]} | {label} | {elem} B | {gbps(la):.1f} | {gbps(pl):.2f} | "
                    f"{gbps(mm):.2f} | {gbps(mc):.1f} | {gbps(la) / gbps(pl):.1f}x | "
                    f"{gbps(la) / gbps(mc):.2f}x |"
                    + against_baseline(la, f"BM_Select/multi_baseline/{key}"))

    out("\n**Short lists**, 7-byte elements, ',' delimiter, last element (ns per call):\n")
    out("| list bytes | list_at | plain walk | plain / list_at |")
    out("|---|---|---|---|")
    for size in (8, 16, 32, 64, 128):
        la = m.get(f"BM_Select/short_list_at/7/{size}/1")
        pl = m.get(f"BM_Select/short_plain/7/{size}/1")
        if la and pl:
            out(f"| {size} | {ns(la):.1f} | {ns(pl):.1f} | {ns(pl) / ns(la):.2f}x |")

    names = {1: "','", 2: "', '", 102: "'::'", 103: "'###'", 4: "'<||>'", 16: "16 B"}
    out("\n**Each instruction set's kernels** (the element search alone, forced to "
        "one set; GB/s, and the ratio to the memchr pass over the same bytes). "
        "`list_at` takes each operation from the set measured fastest on the CPU "
        "family (src/kernels/dispatch.cc):\n")
    out("| list | delimiter | element | SSE2 | AVX2 | AVX-512 | AVX2 / memchr |")
    out("|---|---|---|---|---|---|---|")
    for size, label in ((1 << 20, "1 MiB (cache)"), (256 << 20, "256 MiB (DRAM)")):
        for d, elems in ((1, (1, 8, 64, 1024)), (2, (8, 1024)), (102, (8, 1024)), (103, (8, 1024)),
                         (4, (8, 1024)), (16, (8, 1024))):
            for elem in elems:
                key = f"{elem}/{size}/{d}"
                cells = [m.get(f"BM_Kernel/{isa}/{key}") for isa in ("sse2", "avx2", "avx512")]
                if not cells[1]:
                    continue
                if size == 1 << 20:
                    mc = m.get(f"BM_Select/memchr/8/{size}/1")
                else:
                    mc = m.get(f"BM_Select/big_memchr/8/{size}/1")
                ratio = f"{gbps(cells[1]) / gbps(mc):.2f}x" if mc else "-"
                text = [f"{gbps(c):.1f}" if c else "-" for c in cells]
                out(f"| {label} | {names[d]} | {elem} B | {' | '.join(text)} | {ratio} |")

    out("\n**Short rows**, 1,000,000 distinct rows, field 2, the pool reset every "
        "1,024 rows (ns per call; `baseline` is an earlier build's library, "
        "given as CORVANTA_BASELINE_LIBRARY):\n")
    out("| rows | list_at | baseline | plain walk | plain / list_at |")
    out("|---|---|---|---|---|")
    for kind, label in ((0, "39 bytes: five 7-byte fields"), (1, "five fields of 1 to 13 bytes")):
        la = m.get(f"BM_Rows/list_at/{kind}")
        ba = m.get(f"BM_Rows/baseline/{kind}")
        pl = m.get(f"BM_Rows/plain/{kind}")
        if la and pl:
            base = f"{ns(ba):.1f}" if ba else "-"
            out(f"| {label} | {ns(la):.1f} | {base} | {ns(pl):.1f} | {ns(pl) / ns(la):.2f}x |")

    out("\n**Adversarial delimiters**: a 1 MiB list of 'a', a delimiter of m - 1 'a' "
        "with a 'b' in the middle (ns per list byte):\n")
    out("| m | list_at | list_at, 'b' off the sampled offsets (Two-Way) | glibc memmem walk | plain walk | memmem / list_at |")
    out("|---|---|---|---|---|---|")
    for mm_len in (16, 64, 256, 1024, 4096, 16384, 65536):
        la = m.get(f"BM_Adversarial/list_at/{mm_len}/0")
        un = m.get(f"BM_Adversarial/list_at_unsampled/{mm_len}/1")
        me = m.get(f"BM_Adversarial/memmem/{mm_len}/0")
        pl = m.get(f"BM_Adversarial/plain/{mm_len}/0")
        if not (la and me):
            continue
        per = lambda b: ns(b) / (1 << 20)
        plain = f"{per(pl):.3f}" if pl else "-"
        unsampled = f"{per(un):.3f}" if un else "-"
        out(f"| {mm_len} | {per(la):.4f} | {unsampled} | {per(me):.3f} | {plain} | "
            f"{per(me) / per(la):.1f}x |")

    out("\n**Outcomes without a walk**, 64 MiB list (ns per call):\n")
    out("| case | list_at |")
    out("|---|---|")
    for case in range(4):
        b = m.get(f"BM_ConstantTime/{case}")
        if b:
            out(f"| {b.get('label', case)} | {ns(b):.1f} |")

    with open(f"{outdir}/ratios.md", "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
