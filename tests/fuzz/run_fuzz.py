"""Runs one fuzz target over its seed corpus plus a fixed number of new
inputs, in a corpus directory of its own so the tree is never written."""

import os
import shutil
import subprocess
import sys
import tempfile

binary, seeds, runs = sys.argv[1], sys.argv[2], sys.argv[3]
extra = sys.argv[4:]
work = tempfile.mkdtemp(prefix="fuzz corpus ")
try:
    argv = [binary, "-runs=" + runs, "-seed=1", "-max_len=4096", "-timeout=20",
            "-artifact_prefix=" + os.path.join(work, "crash-")] + extra + [work, seeds]
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = p.stdout.decode(errors="replace")
    if p.returncode != 0:
        print(out)
        for name in os.listdir(work):
            if name.startswith("crash-"):
                print("input kept as", os.path.join(os.environ.get("TMPDIR", "/tmp"), name))
                shutil.copy(os.path.join(work, name), os.environ.get("TMPDIR", "/tmp"))
    else:
        print(out.strip().splitlines()[-1] if out.strip() else "")
    sys.exit(p.returncode)
finally:
    shutil.rmtree(work, ignore_errors=True)
