"""clang-tidy with the tree's .clang-tidy over every C and C++ source of
tool/, talvik/, kiwal/ and platform/sim/ that the build compiles, warnings as
errors, the files side by side. Skipped where clang-tidy is not installed.

Arguments: the source tree and the build tree (its compile_commands.json)."""

import concurrent.futures
import json
import os
import shutil
import subprocess
import sys

SKIP = 77
AREAS = ("tool/", "talvik/", "kiwal/", "platform/sim/")

source, build = (os.path.realpath(p) for p in sys.argv[1:3])
tidy = os.environ.get("ORVIX_CLANG_TIDY") or shutil.which("clang-tidy")
if not tidy:
    print("SKIP: clang-tidy is not installed (Debian: apt-get install clang-tidy)")
    sys.exit(SKIP)
with open(os.path.join(build, "compile_commands.json")) as f:
    entries = json.load(f)
files = set()
for entry in entries:
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, source)
    if rel.startswith(AREAS):
        files.add(path)
if not files:
    print("FAIL: the compile database names no source of %s" % ", ".join(AREAS))
    sys.exit(1)


def check(path):
    proc = subprocess.run([tidy, "-p", build, "--quiet", "--warnings-as-errors=*", path],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=source)
    return path, proc.returncode, proc.stdout.decode(errors="replace")


jobs = int(os.environ.get("ORVIX_CLANG_TIDY_JOBS", "0")) or min(len(os.sched_getaffinity(0)), 6)
failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for path, status, output in pool.map(check, sorted(files)):
        if status != 0:
            failed += 1
            # Only the findings: the counts of suppressed warnings say nothing.
            lines = [line for line in output.splitlines()
                     if not line.endswith("warnings generated.") and "Suppressed" not in line
                     and "Use -header-filter" not in line and "NOLINT" not in line]
            print("FAIL: %s\n%s" % (os.path.relpath(path, source), "\n".join(lines)))
print("%d files, %d with findings" % (len(files), failed))
sys.exit(1 if failed else 0)
