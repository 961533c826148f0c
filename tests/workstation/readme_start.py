"""The README's manual start of the simulated service, run as written
against the staged install: it keeps to a directory of its own under
$XDG_RUNTIME_DIR, answers orvix-app there, and leaves nothing behind."""

import os
import re
import shutil
import subprocess
import tempfile

import orvixtest as t

R = t.Results()
readme = open(t.source_path("README.md")).read()
m = re.search(r"Start the service by hand with\s*\n\s*```sh\n(.*?)```", readme, re.S)
R.check("the README shows the manual start", m is not None)
if m is None:
    R.finish()
# P is the prefix the reader installed to: here the staged install.
block = re.sub(r"^P=.*\n", "", m.group(1), count=1, flags=re.M)

runtime = tempfile.mkdtemp(prefix="orvix runtime ")
try:
    env = dict(os.environ, P=t.STAGE, XDG_RUNTIME_DIR=runtime, TROVA_LOG=os.devnull)
    env.pop("ORVIX_SOCKET", None)
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=t.SOURCE, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    R.equal("the block runs", done.returncode, 0)
    R.check("orvix-app reached the service", "Firmware ID is" in done.stdout, done.stdout)
    R.equal("nothing left in the runtime directory", os.listdir(runtime), [])
    R.check("no fixed names in the block", "/tmp/orvix" not in block, block)
finally:
    shutil.rmtree(runtime, ignore_errors=True)
R.finish()
