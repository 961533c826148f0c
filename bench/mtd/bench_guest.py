#!/usr/bin/env python3
"""The guest's half of the MTD flash benchmark (run.sh boots it): the MTD
engine of libgrindel flashing and verifying an image of the section type
(kernel and rofs erased whole, the image written from the kernel's start,
read back) against mtd-utils doing the same: flash_erase of both
partitions, then flashcp -v of the image (which erases its blocks again,
writes and reads back). Interleaved rounds, each ratio within one round.

  bench_guest.py WORK ROUNDS MIB
"""

import ctypes
import os
import random
import statistics
import subprocess
import sys
import time

LIB = "/opt/orvix/lib/libgrindel.so"
STATE = "/run/bench-grindel"


def device(name):
    for entry in os.listdir("/sys/class/mtd"):
        if entry[3:].isdigit() and open("/sys/class/mtd/%s/name" % entry).read().strip() == name:
            return "/dev/" + entry
    raise SystemExit("no MTD device " + name)


def wait_worker():
    pid = int(open(STATE + "/progress").readline().split("pid=")[1].split()[0])
    os.waitpid(pid, 0)


def ours(lib, record):
    start = time.monotonic()
    if lib.PrepareFlashArea(16, 0) != 0 or lib.StartImageFlash(0, 2, 2, 0, 0) != 0:
        raise SystemExit("the engine refused the flash")
    wait_worker()
    lib.GetFlashProgress(record)
    if lib.VerifyImageFlash(0, 2) != 0:
        raise SystemExit("the engine refused the verification")
    wait_worker()
    lib.GetFlashProgress(record)
    took = time.monotonic() - start
    state = int.from_bytes(bytes(record)[93:97], "little")
    if state != 2:
        raise SystemExit("the engine's flash ended in state %d" % state)
    return took


def theirs(image, kernel, rofs):
    start = time.monotonic()
    for dev in (kernel, rofs):
        subprocess.run(["flash_erase", "-q", dev, "0", "0"], check=True)
    subprocess.run(["flashcp", "-v", image, kernel], check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    work, rounds, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs("/mnt/fwupdate", exist_ok=True)
    image = "/mnt/fwupdate/rom.ima"
    with open(image, "wb") as f:
        f.write(random.Random(7).randbytes(mib * 1024 * 1024))
    os.environ.update(GRINDEL_ENGINE="mtd", GRINDEL_STATE_DIR=STATE)
    lib = ctypes.CDLL(LIB)
    record = (ctypes.c_ubyte * 104)()
    kernel, rofs = device("kernel"), device("rofs")
    ratios, mine, base = [], [], []
    for n in range(rounds):
        if n % 2 == 0:
            a = ours(lib, record)
            b = theirs(image, kernel, rofs)
        else:
            b = theirs(image, kernel, rofs)
            a = ours(lib, record)
        mine.append(a)
        base.append(b)
        ratios.append(a / b)
    line = ("| MTD flash and verification of %d MiB (section: kernel and rofs erased), time "
            "| %.2f [%.2f..%.2f] | flash_erase of both partitions + flashcp -v: %.1f s against "
            "our %.1f s (medians) | <= 1.1 |" %
            (mib, statistics.median(ratios), min(ratios), max(ratios), statistics.median(base),
             statistics.median(mine)))
    print(line)
    with open(os.path.join(work, "result.txt"), "w") as f:
        f.write(line + "\n")


if __name__ == "__main__":
    main()
