"""The image's unit tests as the Yocto layer's ptest package ships them: the
build's `ptest` component (the unit test programs and run-ptest), installed
into a prefix beside the plain install and run by its run-ptest natively on
the ARM kernel, as ptest-runner runs it. A broken program and an empty
directory must be reported as failures, not passed over."""

import os
import re
import shutil
import subprocess
import tempfile

import bmcguest
import orvixtest

PTEST_DIR = os.path.join("lib", "orvix", "ptest")


def install(prefix, component=None):
    argv = ["cmake", "--install", orvixtest.BUILD, "--prefix", prefix]
    if component:
        argv += ["--component", component]
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def run_ptest(directory):
    p = subprocess.run([os.path.join(directory, "run-ptest")], cwd="/", stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=1200)
    # In the order of the shell's globs: compared as a set of lines.
    return p.returncode, sorted(re.findall(r"^(PASS|FAIL|SKIP): (.*)$", p.stdout, re.M)), p.stdout


def main():
    bmcguest.require_guest()
    r = orvixtest.Results()
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "usr")
        for component in (None, "ptest"):
            done = install(prefix, component)
            r.check("install %s" % (component or "everything"), done.returncode == 0, done.stdout)
        if r.failed:
            r.finish()
        ptest = os.path.join(prefix, PTEST_DIR)
        programs = sorted(n for n in os.listdir(ptest) if n != "run-ptest")
        r.check("unit test programs installed", len(programs) > 0, repr(programs))
        r.check("every one a *_test or *_tests program",
                all(re.search(r"_tests?$", n) for n in programs), repr(programs))

        status, results, output = run_ptest(ptest)
        r.equal("every program passes", (status, results),
                (0, [("PASS", n) for n in programs]))
        if status or len(results) != len(programs):
            print(output[-6000:])

        # Beside the installed directory: the programs' RUNPATH finds the
        # libraries from there.
        broken = os.path.join(os.path.dirname(ptest), "broken")
        shutil.copytree(ptest, broken, symlinks=True)
        with open(os.path.join(broken, "aa_broken_test"), "w") as f:
            f.write("#!/bin/sh\nexit 1\n")
        os.chmod(os.path.join(broken, "aa_broken_test"), 0o755)
        empty = os.path.join(os.path.dirname(ptest), "empty")
        os.makedirs(empty)
        shutil.copy2(os.path.join(ptest, "run-ptest"), empty)
        for name, directory, want_status, want_results in [
            ("a failing program", broken, 1,
             sorted([("FAIL", "aa_broken_test")] + [("PASS", n) for n in programs])),
            ("no program at all", empty, 1, [("FAIL", "no unit test program in " + empty)]),
        ]:
            status, results, _ = run_ptest(directory)
            r.equal(name, (status, results), (want_status, want_results))
    r.finish()


if __name__ == "__main__":
    main()
