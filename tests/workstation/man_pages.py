"""The installed man pages pass mandoc's lint with nothing to say, down to
its style level (a full date in .TH, no input line over 80 bytes)."""

import os
import shutil
import subprocess
import tempfile

import orvixtest as t

R = t.Results()
if shutil.which("mandoc") is None:
    t.skip("mandoc is not installed (scripts/install-deps.sh installs it)")


def lint(path):
    done = subprocess.run(["mandoc", "-T", "lint", "-W", "style", path],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


# The lint must see the faults it is there for.
with tempfile.TemporaryDirectory(prefix="man lint ") as work:
    bad = os.path.join(work, "bad page.1")
    with open(bad, "w") as f:
        f.write('.TH BAD 1 "2026" "orvix" "BMC tools"\n.SH NAME\nbad \\- %s\n' % ("x" * 80))
    status, said = lint(bad)
    R.check("a year-only date and a long line are reported",
            "cannot parse date" in said and "longer than 80 bytes" in said, said)

man1 = t.stage_path("share", "man", "man1")
pages = sorted(os.listdir(man1)) if os.path.isdir(man1) else []
R.check("pages installed", "orvix-app.1" in pages, repr(pages))
for page in pages:
    R.equal(page + ": mandoc -T lint", lint(os.path.join(man1, page)), (0, ""))
R.finish()
