"""Every shell script of the tree (by name or by its #! line) and the bash
completion, clean under shellcheck at its default level."""

import os
import shutil
import subprocess
import tempfile

import orvixtest as t

R = t.Results()
if shutil.which("shellcheck") is None:
    t.skip("shellcheck is not installed (scripts/install-deps.sh installs it)")

SHELLS = ("sh", "bash", "dash")


def shell_of(path):
    """The shell a file is written for, or None."""
    try:
        with open(path, "rb") as f:
            first = f.readline(200)
    except OSError:
        return None
    if not first.startswith(b"#!"):
        return "bash" if path.endswith(".sh") else None
    words = first[2:].decode("utf-8", "replace").split()
    if words and os.path.basename(words[0]) == "env":
        words = words[1:]
    name = os.path.basename(words[0]) if words else ""
    return name if name in SHELLS else None


def scripts(top):
    found = {}
    for d, dirs, names in os.walk(top):
        # Build trees and the repository's own store are not sources.
        dirs[:] = sorted(x for x in dirs if not x.startswith(("build", ".git")))
        for n in names:
            path = os.path.join(d, n)
            shell = shell_of(path)
            if shell:
                found[os.path.relpath(path, top)] = shell
    found[os.path.join("share", "completion", "orvix-app")] = "bash"
    return found


def shellcheck(path, shell, cwd):
    return subprocess.run(["shellcheck", "-x", "-s", shell, path], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


# The check itself must see the faults it is there for.
with tempfile.TemporaryDirectory(prefix="shell check ") as work:
    bad = os.path.join(work, "bad script.sh")
    with open(bad, "w") as f:
        f.write('#!/bin/sh\ncd "$1"\nfor f in $(ls); do echo $f; done\n')
    R.check("shellcheck reports an unguarded cd and unquoted words",
            shellcheck(bad, shell_of(bad), work).returncode != 0)
    R.equal("a #! line names the shell", shell_of(bad), "sh")

found = scripts(t.SOURCE)
for must in ("scripts/test.sh", "scripts/install-deps.sh", ".ci/run", "share/completion/orvix-app"):
    R.check("found " + must, must in found, repr(sorted(found)))
for rel, shell in sorted(found.items()):
    done = shellcheck(rel, shell, t.SOURCE)
    R.check("%s is clean under shellcheck" % rel, done.returncode == 0 and done.stdout == "",
            done.stdout)
R.finish()
