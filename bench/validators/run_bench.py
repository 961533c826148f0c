#!/usr/bin/env python3
"""Validator benchmark: talvik's is_bios_image_valid / is_bmc_image_valid
against a bare fread loop, memmem and grep over the same bytes, and their
peak memory.

  run_bench.py --stage P --timer PROGRAM [--dir DIR] [--mib 256] [--rounds 7]

Two files of --mib MiB, neither holding "$FID" nor a module header, so
every byte is scanned: one without any "$" byte, one of random bytes (a
"$" every 256th byte on average). The files are in the page cache (read
once before timing) and removed at the end. In-process figures come from
PROGRAM (validators_time.c), which interleaves the measures; each ratio is
taken within a round (talvik time / peer time) and shown as the median of
the rounds with the lowest and highest in brackets. The rows of the summary
table ("| ..." lines) are what bench/run-all.sh collects.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

LUA = "lua5.1"
MiB = 1 << 20


def make_plain(path, mib):
    block = bytes((i * 7 + 13) % 251 for i in range(MiB)).replace(b"$", b"#")
    with open(path, "wb") as out:
        for _ in range(mib):
            out.write(block)


def make_random(path, mib):
    rng = random.Random(15)
    with open(path, "wb") as out:
        for _ in range(mib):
            block = rng.randbytes(MiB)
            # A chance marker would end the scan early.
            block = block.replace(b"$FID", b"$FIE").replace(b"$ZNTFMH$", b"$ZNTFMH#")
            out.write(block)
    # Blocks were cleaned one by one; a marker across two of them only
    # matters in memory, so check the whole once.
    with open(path, "rb") as f:
        whole = f.read()
    assert whole.find(b"$FID") < 0 and whole.find(b"$ZNTFMH$") < 0


def external_times(argv, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return times


def timer(program, module, path, rounds):
    """Seconds per round of each measure, rounds interleaved in one process."""
    out = subprocess.run([program, module, path, str(rounds)], check=True,
                         stdout=subprocess.PIPE).stdout.decode()
    figures = {}
    for line in out.splitlines():
        name, *values = line.split(" ")
        figures[name] = [float(v) for v in values]
    return figures


def spread(mine, peer):
    """Median and extremes of the ratios round by round."""
    ratios = sorted(m / p for m, p in zip(mine, peer))
    return statistics.median(ratios), ratios[0], ratios[-1]


def show(value):
    return "%.2f [%.2f..%.2f]" % value


def peak_kib(stage, work, fn, path):
    script = os.path.join(work, "bench-peak.lua")
    with open(script, "w") as out:
        out.write('local t = require("talvik"); assert(t[arg[1]](arg[2]) == false)\n')
    env = dict(os.environ, LUA_CPATH=os.path.join(stage, "lib", "lua", "5.1", "?.so"))
    r = subprocess.run(["/usr/bin/time", "-f", "%M", LUA, script, fn, path], env=env,
                       check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.unlink(script)
    return int(r.stderr.decode().strip().splitlines()[-1])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--stage", required=True)
    p.add_argument("--timer", required=True)
    p.add_argument("--dir", default=os.getcwd())
    p.add_argument("--mib", type=int, default=256)
    p.add_argument("--rounds", type=int, default=11)
    o = p.parse_args()
    module = os.path.join(o.stage, "lib", "lua", "5.1", "talvik.so")

    files = {
        "no $": os.path.join(o.dir, "bench-plain-%dM.bin" % o.mib),
        "random": os.path.join(o.dir, "bench-random-%dM.bin" % o.mib),
    }
    small = os.path.join(o.dir, "bench-plain-16M.bin")
    made = []
    try:
        for kind, path in files.items():
            made.append(path)
            (make_plain if kind == "no $" else make_random)(path, o.mib)
        made.append(small)
        make_plain(small, 16)
        subprocess.run(["cat"] + made, stdout=subprocess.DEVNULL, check=True)

        print("%d MiB files, no match in either; %d interleaved rounds; ratio median "
              "[lowest..highest]" % (o.mib, o.rounds))
        print("%-8s %-44s %9s  %s" % ("file", "measure", "median s", "ratio"))
        table = []
        for kind, path in files.items():
            t = timer(o.timer, module, path, o.rounds)
            grep = external_times(["grep", "-c", "-F", "$FID", path], o.rounds)
            bare = t["fread-loop"]
            rows = [
                ("is_bios_image_valid(path) / fread loop", t["is_bios_image_valid(path)"], bare),
                ("is_bmc_image_valid(path)  / fread loop", t["is_bmc_image_valid(path)"], bare),
                ("fread + memchr('$') loop / fread loop", t["fread-memchr"], bare),
                ("fread + each byte loaded once / fread loop", t["fread-load"], bare),
                ("fread + one compare per byte / fread loop", t["fread-touch"], bare),
                ("is_bios_image_valid(path) / grep -c -F", t["is_bios_image_valid(path)"], grep),
                ("is_bios_image_valid(data) / memmem", t["is_bios_image_valid(data)"],
                 t["memmem"]),
                ("is_bmc_image_valid(data)  / memmem", t["is_bmc_image_valid(data)"],
                 t["memmem"]),
                ("is_bios_image_valid(data) / one read of the bytes",
                 t["is_bios_image_valid(data)"], t["load"]),
                ("is_bmc_image_valid(data)  / one read of the bytes",
                 t["is_bmc_image_valid(data)"], t["load"]),
            ]
            for name, mine, peer in rows:
                print("%-8s %-44s %9.4f  %s" % (kind, name, statistics.median(mine),
                                                show(spread(mine, peer))))
            for name, seconds in (("fread loop", bare), ("memmem", t["memmem"]),
                                  ("grep -c -F '$FID'", grep)):
                print("%-8s %-44s %9.4f" % (kind, name, statistics.median(seconds)))
            touch = show(spread(t["fread-touch"], bare))
            load = show(spread(t["fread-load"], bare))
            for fn in ("is_bios_image_valid", "is_bmc_image_valid"):
                table.append("| `%s(path)`, %d MiB, %s | %s | bare 64 KiB `fread` loop; "
                             "floors: the same loop loading each byte once, nothing compared, "
                             "%s; and one compare per byte, %s | <= 1.15 |"
                             % (fn, o.mib, kind, show(spread(t[fn + "(path)"], bare)), load,
                                touch))
            for fn in ("is_bios_image_valid", "is_bmc_image_valid"):
                mine = t[fn + "(data)"]
                table.append("| `%s(data)`, %d MiB, %s | %s | glibc `memmem` | <= 0.33 |"
                             % (fn, o.mib, kind, show(spread(mine, t["memmem"]))))
                table.append("| `%s(data)`, %d MiB, %s | %s | one read of the bytes, each "
                             "loaded once, nothing compared | <= 1.10 |"
                             % (fn, o.mib, kind, show(spread(mine, t["load"]))))
        peaks = {}
        for fn in ("is_bios_image_valid", "is_bmc_image_valid"):
            peaks[fn] = (peak_kib(o.stage, o.dir, fn, small),
                         peak_kib(o.stage, o.dir, fn, files["no $"]))
            print("peak RSS %s(path): 16 MiB %d KiB, %d MiB %d KiB" %
                  (fn, peaks[fn][0], o.mib, peaks[fn][1]))
            table.append("| peak RSS of `%s(path)`, %d MiB vs 16 MiB | %.2f (%d / %d KiB) | "
                         "the same scan of 16 MiB | flat |"
                         % (fn, o.mib, peaks[fn][1] / peaks[fn][0], peaks[fn][1], peaks[fn][0]))
        print()
        print("\n".join(table))
    finally:
        for path in made:
            if os.path.exists(path):
                os.unlink(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
