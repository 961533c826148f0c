#!/usr/bin/env python3
"""The BIOS component lands in the host's BIOS chip through the simulated
component service: boots the emulated BMC (scripts/bmc-qemu.sh) with a
named BIOS flash file, runs tests/bmc/bios_guest.py there (orvix-simd with
a scenario naming MTD "pnor", orvix-app's one-shot flash, then its update
step by step of a shorter image), and checks the flash file on this side
byte for byte: the second image from the chip's start, the first image's
blocks past it, 0xFF everywhere else. One boot.

Runs on the build host of the bmc-qemu build (it boots the guest)."""

import json
import os
import shutil
import subprocess
import tempfile

import orvixtest

CHIP = 64 * 1024 * 1024
SLEEP = os.environ["ORVIX_TOOL_SLEEP_DOUBLE"]


def pattern(size, seed):
    return bytes(((i * seed + i // 251 + seed) & 0xFF) for i in range(size))


def land(chip, image, block):
    """What a flash of `image` leaves: its blocks erased and written."""
    end = (len(image) + block - 1) // block * block
    chip[0:end] = image + b"\xff" * (end - len(image))


def main():
    if shutil.which("qemu-system-arm") is None:
        orvixtest.skip("needs qemu-system-arm to boot the emulated BMC")
    r = orvixtest.Results()
    work = tempfile.mkdtemp(prefix="bios flash ")
    # Beside the shared folder, which goes into the guest's memory.
    chips = tempfile.mkdtemp(prefix="bios chip ")
    bios = os.path.join(chips, "bios flash.img")
    # The one-shot image ends inside a block; the step-by-step one is whole
    # 64-byte pieces (the tool sends no others) and ends in the second block.
    first, second = pattern(512 * 1024 + 100, 7), pattern(4096 + 128, 13)
    try:
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "bios_guest.py"),
                    work)
        shutil.copy(SLEEP, os.path.join(work, "sleep.so"))
        for name, data in (("oneshot.bin", first), ("steps.bin", second)):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        argv = [orvixtest.source_path("scripts", "bmc-qemu.sh"), "run", "--install",
                orvixtest.BUILD, "--share", work, "--bios-flash", bios, "--timeout", "400", "--",
                "python3", os.path.join(work, "bios_guest.py"), work,
                os.path.join(work, "sleep.so")]
        p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        results = os.path.join(work, "results.json")
        r.check("the guest ran the two updates", p.returncode == 0 and os.path.exists(results),
                "exit status %d\n%s%s" % (p.returncode, p.stdout[-2000:], p.stderr[-3000:]))
        if not os.path.exists(results):
            r.finish()
        with open(results) as f:
            res = json.load(f)
        device, block = res["device"], res["erase_size"]

        r.check("one-shot: uploaded and started",
                "Upload firmware image SUCCESS !" in res["oneshot"] and
                "Start firmware update task SUCCESS !" in res["oneshot"], res["oneshot"])
        r.equal("one-shot: the image file was deleted after the upload", res["oneshot_deleted"],
                True)
        r.check("steps: every step answered 0",
                all(s.endswith("The Response status is 0 ") for s in res["steps"][1:6]),
                repr(res["steps"]))
        flash = {"mtd": "pnor", "device": device, "ok": True}
        r.equal("the journal: the completing progress query and activate wrote the chip",
                res["flashes"], [["HELPER_PROGRESS", dict(flash, bytes=len(first))],
                                 ["FW_UPDATE_ACTIVATE", dict(flash, bytes=len(second))]])
        r.equal("each image read back in the guest", (res["oneshot_read_back"],
                                                       res["steps_read_back"]), (True, True))
        r.equal("the service said nothing on standard error but that it listened",
                [line for line in res["service_err"].splitlines()
                 if not line.startswith("orvix-simd: listening on ")], [])

        want = bytearray(b"\xff" * CHIP)
        land(want, first, block)
        land(want, second, block)
        with open(bios, "rb") as f:
            got = f.read()
        first_difference = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                                None) if len(got) == len(want) else "size %d" % len(got)
        r.check("the BIOS flash file holds the second image, the first one's blocks past it, "
                "and 0xFF elsewhere", got == bytes(want),
                "first difference at %s" % first_difference)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(chips, ignore_errors=True)
    r.finish()


if __name__ == "__main__":
    main()
