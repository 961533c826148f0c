"""scripts/install-deps.sh against stand-ins for dpkg, sudo, apt-get, id and
npm on a PATH of their own: it looks before it installs, runs no sudo and no
apt when nothing is missing, asks sudo only without a prompt, and where it
may not install, names what is missing and how to install it."""

import os
import shutil
import subprocess
import tempfile

import orvixtest as t

R = t.Results()
BASH = shutil.which("bash")
REAL = ["dirname", "grep", "mkdir", "cat", "true"]

# Each stand-in logs its argv; dpkg-query knows the packages in $FAKE_INSTALLED.
FAKES = {
    "id": 'echo "$FAKE_UID"\n',
    "dpkg-query": ('p=${*: -1}\n'
                   'if grep -qx -- "$p" "$FAKE_INSTALLED"; then echo "install ok installed"; '
                   'else exit 1; fi\n'),
    "dpkg": 'echo "dpkg $*" >>"$FAKE_LOG"\n[ "$1" != --print-foreign-architectures ] || echo armhf\n',
    "apt-get": 'echo "apt-get $*" >>"$FAKE_LOG"\n',
    "npm": 'echo "npm $*" >>"$FAKE_LOG"\n',
    "sudo": ('echo "sudo $*" >>"$FAKE_LOG"\n'
             'if [ "$FAKE_SUDO" != yes ]; then echo "sudo: a password is required" >&2; exit 1; fi\n'
             '[ "$1" != -n ] || shift\nexec "$@"\n'),
}

top = tempfile.mkdtemp(prefix="orvix deps ")
try:
    tree = os.path.join(top, "clone")
    os.makedirs(os.path.join(tree, "scripts"))
    script = os.path.join(tree, "scripts", "install-deps.sh")
    shutil.copy(t.source_path("scripts", "install-deps.sh"), script)
    ajv = os.path.join(tree, "build", "tools", "node_modules", ".bin", "ajv")
    os.makedirs(os.path.dirname(ajv))
    with open(ajv, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(ajv, 0o755)

    def tools(with_sudo):
        d = os.path.join(top, "bin-%s" % with_sudo)
        if not os.path.isdir(d):
            os.mkdir(d)
            for name in REAL:
                os.symlink(shutil.which(name), os.path.join(d, name))
            for name, body in FAKES.items():
                if name == "sudo" and not with_sudo:
                    continue
                with open(os.path.join(d, name), "w") as f:
                    f.write("#!%s\n%s" % (BASH, body))
                os.chmod(os.path.join(d, name), 0o755)
        return d

    # Every package of the script's list, and npm so that node is not added.
    listed = subprocess.run([BASH, "-c", 'source <(sed -n "/^PACKAGES=(/,/^)/p" "$1"); '
                             'printf "%s\\n" "${PACKAGES[@]}"', "bash", script],
                            stdout=subprocess.PIPE, text=True, check=True).stdout.split()
    R.check("the package list is read", "cmake" in listed and "shellcheck" in listed, repr(listed))

    def run(uid, missing, sudo):
        installed = os.path.join(top, "installed")
        with open(installed, "w") as f:
            f.write("".join(p + "\n" for p in listed if p not in missing))
        log = os.path.join(top, "log")
        open(log, "w").close()
        env = {"PATH": tools(sudo is not None), "FAKE_UID": str(uid), "FAKE_INSTALLED": installed,
               "FAKE_LOG": log, "FAKE_SUDO": sudo or "", "HOME": top}
        done = subprocess.run([BASH, script], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        calls = [c for c in open(log).read().splitlines() if "--print-foreign" not in c]
        return done.returncode, calls, done.stderr

    install = "apt-get install -y -qq --no-install-recommends mandoc shellcheck"
    cases = [
        # name, uid, missing, sudo (None: not installed), status, calls
        ("nothing missing, no root, sudo without rights", 1000, [], "no", 0, []),
        ("nothing missing, no sudo", 1000, [], None, 0, []),
        ("nothing missing, root", 0, [], "yes", 0, []),
        ("missing, root", 0, ["mandoc", "shellcheck"], "yes", 0,
         ["apt-get update -qq", install]),
        ("missing, sudo allowed", 1000, ["mandoc", "shellcheck"], "yes", 0,
         ["sudo -n true", "sudo -n apt-get update -qq", "apt-get update -qq",
          "sudo -n apt-get install -y -qq --no-install-recommends mandoc shellcheck", install]),
        ("missing, sudo refused", 1000, ["mandoc", "shellcheck"], "no", 1, ["sudo -n true"]),
        ("missing, no sudo", 1000, ["mandoc", "shellcheck"], None, 1, []),
    ]
    for name, uid, missing, sudo, status, calls in cases:
        got_status, got_calls, said = run(uid, missing, sudo)
        R.equal(name + ": exit status and calls", (got_status, got_calls), (status, calls))
        if status:
            R.check(name + ": names the packages and the command", "mandoc shellcheck" in said
                    and "apt-get install -y --no-install-recommends mandoc shellcheck" in said, said)
        else:
            R.equal(name + ": says nothing", said, "")
    # Without ajv-cli under build/tools, npm puts it there, and nothing else runs.
    os.remove(ajv)
    status, calls, _ = run(1000, [], "no")
    R.equal("ajv-cli missing", (status, [c.split(" --")[0] for c in calls]),
            (0, ["npm install"]))
finally:
    shutil.rmtree(top, ignore_errors=True)
R.finish()
