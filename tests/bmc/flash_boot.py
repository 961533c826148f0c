#!/usr/bin/env python3
"""The BMC's own update lands in flash: boots the emulated BMC
(scripts/bmc-qemu.sh) with named flash files, runs tests/bmc/flash_guest.py
there against the MTD engine of libgrindel through talvik, and checks the
flash files on this side, byte for byte, against what each step should
have written (the partition table is the README's, written out here).

  flash_boot.py update        lua5.1 and luajit, the two images, a section
                              update, the example, a verification that
                              finds a byte changed: one boot
  flash_boot.py interrupted   a flash cut by power loss, then a boot that
                              finds it does not verify and flashes again

Runs on the build host of the bmc-qemu build (it boots the guest)."""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

import orvixtest

MIB = 1024 * 1024
ALT = 0x4000000
# name: (chip, offset, size)
PARTS = {
    "u-boot": ("bmc", 0x0, 0xE0000),
    "u-boot-env": ("bmc", 0xE0000, 0x20000),
    "kernel": ("bmc", 0x100000, 0x900000),
    "rofs": ("bmc", 0xA00000, 0x2000000),
    "rwfs": ("bmc", 0x2A00000, 0x1600000),
}
for _name in ("u-boot", "kernel", "rofs", "rwfs"):
    PARTS["alt-" + _name] = ("bmc", PARTS[_name][1] + ALT, PARTS[_name][2])
PARTS["pnor"] = ("bios", 0, 64 * MIB)
CHIP_SIZE = {"bmc": 128 * MIB, "bios": 64 * MIB}
FULL = ("u-boot", "kernel", "rofs", "rwfs")
SECTION = ("kernel", "rofs")


def equal(r, name, got, want, detail=""):
    r.check(name, got == want, "got %r, not %r\n%s" % (got, want, detail))


def bmc_image(size, seed):
    return orvixtest.bmc_image(random.Random(seed).randbytes(size))


class Model:
    """What the flash files must hold: erased, then each step's writes."""

    def __init__(self):
        self.chips = {c: bytearray(b"\xff" * n) for c, n in CHIP_SIZE.items()}

    def flash(self, image, names, prefix=""):
        base = PARTS[prefix + names[0]][1]
        for name in names:
            chip, offset, size = PARTS[prefix + name]
            part = image[offset - base:offset - base + size]
            self.chips[chip][offset:offset + size] = part + b"\xff" * (size - len(part))

    def clear(self, name, at):
        chip, offset, _ = PARTS[name]
        self.chips[chip][offset + at] = 0

    def check(self, r, what, files):
        for chip, path in files.items():
            with open(path, "rb") as f:
                got = f.read()
            want = bytes(self.chips[chip])
            if got == want:
                r.check("%s: the %s flash file holds what was written, and nothing else" %
                        (what, chip), True)
                continue
            first = next(i for i in range(min(len(got), len(want))) if got[i] != want[i]) \
                if len(got) == len(want) else -1
            where = [n for n, (c, o, s) in PARTS.items() if c == chip and o <= first < o + s]
            r.check("%s: the %s flash file holds what was written, and nothing else" %
                    (what, chip), False,
                    "first difference at 0x%x (%s): 0x%02x, not 0x%02x" %
                    (first, where[0] if where else "outside the partitions", got[first],
                     want[first]) if first >= 0 else "size %d, not %d" % (len(got), len(want)))


def boot(work, steps, files, timeout=400):
    with open(os.path.join(work, "steps.json"), "w") as f:
        json.dump(steps, f)
    results = os.path.join(work, "results.json")
    if os.path.exists(results):
        os.remove(results)
    argv = [orvixtest.source_path("scripts", "bmc-qemu.sh"), "run", "--install", orvixtest.BUILD,
            "--share", work, "--bmc-flash", files["bmc"], "--bios-flash", files["bios"],
            "--timeout", str(timeout), "--", "python3", os.path.join(work, "flash_guest.py"), work]
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    got = json.load(open(results)) if os.path.exists(results) else []
    return p, got


FLASHING = "Flashing Image Progress... "
VERIFYING = "Verifing Image Flash Progress... "


def percentages(out, prefix):
    return [int(line[len(prefix):]) for line in out.splitlines() if line.startswith(prefix)]


def engine_log(text):
    return "".join(line for line in text.splitlines(True) if line.startswith("<130>[grindel]"))


def check_update(r, what, res, want_result=0, middle=True):
    equal(r, what + ": startflash_bmc's result", res.get("err", "").splitlines()[-1:],
          ["result %d" % want_result], res.get("err", "") + res.get("log", ""))
    seen = percentages(res.get("out", ""), FLASHING)
    r.check(what + ": the flash percentages rise to 100" + (", through the middle" if middle else ""),
            seen == sorted(set(seen)) and seen[-1:] == [100] and
            (not middle or any(0 < p < 100 for p in seen)), res.get("out"))
    r.check(what + ": the verification is polled", percentages(res.get("out", ""), VERIFYING),
            res.get("out"))
    if want_result == 0:
        equal(r, what + ": the flag file is gone", res.get("flag"), False)
        equal(r, what + ": the progress file ends at 100", res.get("progress"), "100")
        equal(r, what + ": no failure in the debug output", engine_log(res.get("log", "")), "")


def test_update(r, work, files):
    # Large enough (into rofs) that talvik's 2-second polls see the flash in
    # the middle however fast the host is: several seconds of writing.
    images = {"a.bin": bmc_image(32 * MIB + 12345, 1), "b.bin": bmc_image(32 * MIB + 7, 2),
              "c.bin": bmc_image(MIB + 99, 3), "d.bin": bmc_image(4 * MIB, 4)}
    for name, data in images.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    steps = [
        {"do": "update", "lua": "lua5.1", "image": "a.bin", "type": "FULLFwUpdate"},
        {"do": "update", "lua": "luajit", "image": "b.bin", "type": "FULLFwUpdate",
         "selector": "Image2"},
        {"do": "example", "lua": "luajit", "image": "d.bin", "type": "FULLFwUpdate"},
        {"do": "update", "lua": "lua5.1", "image": "c.bin", "type": "SECTIONFwUpdate",
         "selector": "Image1", "poke": {"device": "kernel", "offset": 0x1234}},
    ]
    p, got = boot(work, steps, files)
    equal(r, "the guest ran every step", (p.returncode, len(got)), (0, len(steps)),
            p.stderr[-3000:])
    if len(got) != len(steps):
        return
    check_update(r, "lua5.1, one image", got[0])
    check_update(r, "luajit, Image2", got[1])
    equal(r, "the example ends well", got[2]["status"], 0, got[2]["err"] + got[2]["log"])
    r.check("the example reports the result",
            "bmc-update: FULLFwUpdate of %s ended with 0 (progress 100%%)" %
            os.path.join(work, "d.bin") in got[2]["out"], got[2]["out"])
    equal(r, "the example leaves no flag file", got[2]["flag"], False)
    check_update(r, "a byte cleared before the verification", got[3], 4, middle=False)
    equal(r, "the byte was cleared between the flash and the verification", got[3].get("poked"),
            True)
    equal(r, "the verification's failure keeps the flag file", got[3]["flag"], True)
    r.check("the debug output names the failure",
            engine_log(got[3]["log"]).startswith(
                "<130>[grindel]verify failed: kernel: /dev/mtd2 differs at 0x1234 (0x00, not "),
            got[3]["log"])
    model = Model()
    model.flash(images["b.bin"], FULL, "alt-")
    model.flash(images["d.bin"], FULL)
    model.flash(images["c.bin"], SECTION)
    model.clear("kernel", 0x1234)
    model.check(r, "after the four updates", files)


def test_interrupted(r, work, files):
    image = bmc_image(32 * MIB, 5)
    with open(os.path.join(work, "a.bin"), "wb") as f:
        f.write(image)
    # At a tenth of the work the engine is writing the kernel (the image
    # ends in rofs, whose erase is most of what follows).
    cut = [{"do": "cut", "lua": "lua5.1", "image": "a.bin", "type": "FULLFwUpdate", "at": 10}]
    p, got = boot(work, cut, files)
    equal(r, "the power cut ends the guest without a result", (p.returncode, got), (125, []),
            p.stdout + p.stderr[-2000:])
    model = Model()
    model.flash(image, FULL)
    with open(files["bmc"], "rb") as f:
        bmc = f.read()
    erased = b"\xff" * (64 * MIB)
    r.check("the cut came in the middle: part of the image is there, not all",
            bmc[:64 * MIB] not in (bytes(model.chips["bmc"][:64 * MIB]), erased) and
            bmc[:0xE0000] == image[:0xE0000], "")

    steps = [{"do": "verify", "image": "a.bin", "type": 1},
             {"do": "update", "lua": "lua5.1", "image": "a.bin", "type": "FULLFwUpdate"},
             {"do": "verify", "image": "a.bin", "type": 1}]
    p, got = boot(work, steps, files)
    equal(r, "the next boot ran every step", (p.returncode, len(got)), (0, len(steps)),
            p.stderr[-3000:])
    if len(got) != len(steps):
        return
    equal(r, "the cut flash does not verify", (got[0]["started"], got[0]["state"]), (0, 4),
            got[0])
    r.check("the debug output says where",
            engine_log(got[0]["log"]).startswith("<130>[grindel]verify failed: "), got[0]["log"])
    check_update(r, "the same image again", got[1])
    equal(r, "and now it verifies", (got[2]["state"], got[2]["text"]), (2, "100% verified"))
    model.check(r, "after the new flash", files)


def main():
    which = sys.argv[1]
    if shutil.which("qemu-system-arm") is None:
        orvixtest.skip("needs qemu-system-arm to boot the emulated BMC")
    r = orvixtest.Results()
    work = tempfile.mkdtemp(prefix="bmc flash ")
    # Beside the shared folder, which goes into the guest's memory.
    chips = tempfile.mkdtemp(prefix="bmc chips ")
    try:
        for name in ("flash_guest.py",):
            shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), work)
        shutil.copy(orvixtest.source_path("examples", "bmc-update.lua"), work)
        files = {"bmc": os.path.join(chips, "bmc flash.img"),
                 "bios": os.path.join(chips, "bios flash.img")}
        {"update": test_update, "interrupted": test_interrupted}[which](r, work, files)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(chips, ignore_errors=True)
    r.finish()


if __name__ == "__main__":
    main()
