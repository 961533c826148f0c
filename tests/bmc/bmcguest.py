"""What the tests of the emulated BMC share: they change the guest's own
network and run as root, so they run only in the guest that
scripts/bmc-qemu.sh boots (its init leaves /bmc-qemu/run.conf)."""

import os

import orvixtest

MARK = "/bmc-qemu/run.conf"


def require_guest():
    if not os.path.exists(MARK):
        orvixtest.skip("runs on the emulated BMC only (scripts/bmc-qemu.sh; no %s here)" % MARK)
    if os.geteuid() != 0:
        orvixtest.skip("needs root on the emulated BMC (uid %d)" % os.geteuid())
