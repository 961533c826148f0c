#!/usr/bin/env python3
"""Validator benchmark: talvik's is_bios_image_valid / is_bmc_image_valid
against grep, cat and memmem over the same bytes, and peak memory.

  run_bench.py --stage P --memmem PROGRAM [--dir DIR] [--mib 256] [--repeat 5]

Every figure is the best of --repeat runs, files read from the page cache
(each is read once before timing). Ratios are talvik time / peer time.
"""

import argparse
import os
import subprocess
import sys
import time

LUA = "lua5.1"


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def make_file(path, mib):
    # No "$FID" and no module header: the scan must read everything.
    if os.path.exists(path) and os.path.getsize(path) == mib << 20:
        return
    block = bytes((i * 7 + 13) % 251 for i in range(1 << 20)).replace(b"$", b"#")
    with open(path, "wb") as out:
        for _ in range(mib):
            out.write(block)


def lua(stage, work, code, *args, wrap=None):
    script = os.path.join(work, "bench-script.lua")
    with open(script, "w") as out:
        out.write(code)
    env = dict(os.environ, LUA_CPATH=os.path.join(stage, "lib", "lua", "5.1", "?.so"))
    argv = [LUA, script] + list(args)
    if wrap:
        argv = wrap + argv
    return subprocess.run(argv, env=env, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--stage", required=True)
    p.add_argument("--memmem", required=True)
    p.add_argument("--dir", default=os.getcwd())
    p.add_argument("--mib", type=int, default=256)
    p.add_argument("--repeat", type=int, default=5)
    o = p.parse_args()

    big = os.path.join(o.dir, "bench-%dM.bin" % o.mib)
    small = os.path.join(o.dir, "bench-16M.bin")
    make_file(big, o.mib)
    make_file(small, 16)
    subprocess.run(["cat", big, small], stdout=subprocess.DEVNULL, check=True)

    # Path form: one lua5.1 process per call, timed like grep and cat.
    one_call = 'local t = require("talvik"); assert(t[arg[1]](arg[2]) == false)\n'
    bios_file = best(lambda: lua(o.stage, o.dir, one_call, "is_bios_image_valid", big), o.repeat)
    bmc_file = best(lambda: lua(o.stage, o.dir, one_call, "is_bmc_image_valid", big), o.repeat)
    # In memory: the same bytes as one string, timed inside Lua (CPU time).
    in_memory = """
local t = require("talvik")
local f = assert(io.open(arg[1], "rb")); local data = f:read("*a"); f:close()
local function best(fn)
  local b = math.huge
  for _ = 1, tonumber(arg[2]) do
    local s = os.clock(); assert(t[fn](data) == false); b = math.min(b, os.clock() - s)
  end
  return b
end
print(best("is_bios_image_valid"), best("is_bmc_image_valid"))
"""
    out = lua(o.stage, o.dir, in_memory, big, str(o.repeat)).stdout.decode()
    bios_mem, bmc_mem = map(float, out.split())

    grep = best(lambda: subprocess.run(["grep", "-c", "-F", "$FID", big], stdout=subprocess.DEVNULL),
                o.repeat)
    cat = best(lambda: subprocess.run("cat '%s' > /dev/null" % big, shell=True, check=True), o.repeat)
    memmem = float(subprocess.run([o.memmem, big, str(o.repeat)], check=True,
                                  stdout=subprocess.PIPE).stdout.split()[0])

    def peak(path, fn):
        r = lua(o.stage, o.dir, one_call, fn, path, wrap=["/usr/bin/time", "-f", "%M"])
        return int(r.stderr.decode().strip().splitlines()[-1])

    print("file: %s (%d MiB, no match), best of %d" % (big, o.mib, o.repeat))
    print("%-38s %9s %9s" % ("measure", "seconds", "ratio"))
    rows = [
        ("is_bios_image_valid(path) / grep -c -F", bios_file, grep),
        ("is_bios_image_valid(path) / cat", bios_file, cat),
        ("is_bmc_image_valid(path)  / grep -c -F", bmc_file, grep),
        ("is_bmc_image_valid(path)  / cat", bmc_file, cat),
        ("is_bios_image_valid(data) / memmem", bios_mem, memmem),
        ("is_bmc_image_valid(data)  / memmem", bmc_mem, memmem),
    ]
    for name, mine, peer in rows:
        print("%-38s %9.4f %9.2f" % (name, mine, mine / peer))
    print("%-38s %9.4f" % ("grep -c -F '$FID'", grep))
    print("%-38s %9.4f" % ("cat > /dev/null", cat))
    print("%-38s %9.4f" % ("memmem", memmem))
    for fn in ("is_bios_image_valid", "is_bmc_image_valid"):
        print("peak RSS %s: 16 MiB %d KiB, %d MiB %d KiB" %
              (fn, peak(small, fn), o.mib, peak(big, fn)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
