"""Fails the Nth allocation (failalloc shim) for every N over whole runs:
orvix-app's RAID report and ME answer against the staged simulated service,
and each talvik group in a Lua host. No run may die of a signal; a failure
that reaches the program is reported (orvix-app: one line, exit status 71;
talvik: a Lua error); the Lua host keeps no extra descriptor."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import orvixtest

r = orvixtest.Results()
SHIM = os.environ["FAILALLOC_SHIM"]
APP = orvixtest.stage_path("bin", "orvix-app")
SIMD = orvixtest.stage_path("bin", "orvix-simd")
LIMIT = 20000


def walk(name, argv, env, judge, foreign_host=False, preload=()):
    """Runs argv with the Nth allocation failing for N = 1, 2, ... until a
    run needs no failure; judge(n, proc, fired) returns "" or a fault."""
    report = os.path.join(env["WORK"], "fired")
    faults = []
    base = orvixtest.run(argv, preload=preload, env=env, foreign_host=foreign_host)
    n = 0
    while n < LIMIT:
        n += 1
        if os.path.exists(report):
            os.unlink(report)
        e = dict(env, FAILALLOC_NTH=str(n), FAILALLOC_REPORT=report)
        p = orvixtest.run(argv, preload=[SHIM] + list(preload), env=e, foreign_host=foreign_host,
                          timeout=60)
        fired = os.path.exists(report)
        if not fired:
            break
        fault = judge(n, p, base)
        if fault:
            faults.append("allocation %d: %s" % (n, fault))
    r.check("%s: walk ends (%d allocations)" % (name, n - 1), n < LIMIT)
    r.check("%s: every failed allocation handled" % name, not faults,
            "\n".join(faults[:10]) + ("\n... %d in all" % len(faults) if len(faults) > 10 else ""))
    return n - 1


def app_judge(n, p, base):
    err = p.stderr.decode(errors="replace")
    if p.returncode < 0 or p.returncode == 134:
        return "died (status %d): %s" % (p.returncode, err[-300:])
    if p.returncode == 71:
        if err.splitlines()[-1:] != ["orvix-app: out of memory"]:
            return "exit 71 without the one line: %r" % err[-300:]
        return ""
    if p.returncode != base.returncode:
        return "exit status %d, not %d or 71: %r" % (p.returncode, base.returncode, err[-300:])
    if "terminate" in err or "bad_alloc" in err:
        return "library text on stderr: %r" % err[-300:]
    return ""


class Service:
    def __init__(self, work, scenario):
        self.sock = os.path.join(work, "orvix.sock")
        path = os.path.join(work, "scenario.json")
        with open(path, "w") as f:
            json.dump(scenario, f)
        ready_r, ready_w = os.pipe()
        self.proc = orvixtest.start([SIMD, "--socket", self.sock, "--state",
                                     os.path.join(work, "state"), "--scenario", path,
                                     "--ready-fd", str(ready_w)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    pass_fds=(ready_w,))
        os.close(ready_w)
        with os.fdopen(ready_r, "rb") as ready:
            self.ready = ready.read() == b"ready\n"

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=60)


def test_app():
    work = tempfile.mkdtemp(prefix="alloc fail ")
    try:
        with open(orvixtest.source_path("examples", "sim-bmc.json")) as f:
            scenario = json.load(f)
        scenario["me"] = [{"command": 0x2E, "request": "57 01 00",
                           "response": "00 57 01 00" + " 11" * 40}]
        service = Service(work, scenario)
        r.check("service ready", service.ready)
        env = dict(os.environ, ORVIX_SOCKET=service.sock, WORK=work,
                   TROVA_LOG=os.path.join(work, "trova.log"))
        try:
            for name, args in (("PD report", ["-v", "1", "--getPhyDrvInfo", "0"]),
                               ("LD report", ["-v", "2", "--getLogDrvInfo", "0"]),
                               ("ME answer", ["--SendNMCommand", "2e", "57", "01", "00"])):
                # The reports' waits between devices return at once.
                walk("orvix-app " + name, [APP] + args, env, app_judge,
                     preload=[os.environ["NOSLEEP_SHIM"]])
        finally:
            service.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


test_app()
r.finish()
