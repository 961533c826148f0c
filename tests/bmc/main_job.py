"""The main job on the emulated BMC: scripts/demo.sh with the staged install
(the simulated component service, the update step by step and in one go,
the ME command and the physical device report), natively on the ARM
kernel."""

import os
import subprocess

import bmcguest
import orvixtest

SEEN = [
    "=== 1. step by step",
    "$ orvix-app --EnterFWUpdateMode",
    "=== 2. in one go (the image is deleted after a complete upload)",
    "(oneshot.bin was deleted after the upload)",
    "=== 3. ME command and RAID physical device report",
    "$ orvix-app --SendNMCommand 2e 57 01 00",
    "$ orvix-app -v 2 --getPhyDrvInfo 0",
]


def main():
    bmcguest.require_guest()
    r = orvixtest.Results()
    env = dict(os.environ, ORVIX_SKIP_DEPS="1", ORVIX_DEMO_STAGE=orvixtest.STAGE)
    p = subprocess.run(["bash", orvixtest.source_path("scripts", "demo.sh")], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=900)
    r.equal("the demo ends well", p.returncode, 0)
    lines = p.stdout.splitlines()
    for line in SEEN:
        r.check("the demo shows %r" % line, line in lines, p.stdout[-3000:] + p.stderr[-2000:])
    r.finish()


if __name__ == "__main__":
    main()
