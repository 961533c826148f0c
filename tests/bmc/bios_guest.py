#!/usr/bin/env python3
"""The guest's half of the BIOS component test (tests/bmc/bios_boot.py
boots the emulated BMC with it): orvix-simd with a scenario that gives
component 1 the host's BIOS chip (MTD "pnor"), then orvix-app's one-shot
flash of WORK/oneshot.bin and its update step by step of WORK/steps.bin.
What it saw goes to WORK/results.json for the host, which also reads the
BIOS flash file.

  bios_guest.py WORK SLEEP_DOUBLE
"""

import json
import os
import re
import subprocess
import sys

PREFIX = "/opt/orvix"


def mtd_entry(name):
    for entry in sorted(os.listdir("/sys/class/mtd")):
        if re.fullmatch(r"mtd\d+", entry):
            with open("/sys/class/mtd/%s/name" % entry) as f:
                if f.read().strip() == name:
                    return entry
    raise SystemExit("bios_guest: no MTD device %s" % name)


def read_device(path, size):
    with open(path, "rb") as f:
        return f.read(size)


class Service:
    def __init__(self, work):
        self.socket = os.path.join(work, "orvix.sock")
        self.journal = os.path.join(work, "journal.jsonl")
        scenario = os.path.join(work, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"components": [{"type": 1, "name": "BIOS", "mtd": "pnor",
                                       "progress_steps": 2}]}, f)
        ready_r, ready_w = os.pipe()
        self.proc = subprocess.Popen(
            [PREFIX + "/bin/orvix-simd", "--socket", self.socket, "--state", work + "/state",
             "--journal", self.journal, "--scenario", scenario, "--ready-fd", str(ready_w)],
            pass_fds=(ready_w,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        os.close(ready_w)
        with os.fdopen(ready_r) as ready:
            if ready.read() != "ready\n":
                raise SystemExit("bios_guest: orvix-simd did not start: " +
                                 self.proc.communicate()[1])

    def flashes(self):
        with open(self.journal) as f:
            lines = [json.loads(line) for line in f if line.strip()]
        return [[x["name"], x["flash"]] for x in lines if "flash" in x]

    def stop(self):
        self.proc.terminate()
        return self.proc.communicate(timeout=60)[1]


def main():
    work, sleep_double = sys.argv[1], sys.argv[2]
    entry = mtd_entry("pnor")
    device = "/dev/" + entry
    service = Service(work)
    env = dict(os.environ, ORVIX_SOCKET=service.socket, LD_PRELOAD=sleep_double)

    def tool(*args):
        return subprocess.run([PREFIX + "/bin/orvix-app"] + [str(a) for a in args], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=600).stdout

    res = {"device": device,
           "erase_size": int(open("/sys/class/mtd/%s/erasesize" % entry).read())}
    oneshot = os.path.join(work, "oneshot.bin")
    image = read_device(oneshot, 1 << 30)
    res["oneshot"] = tool("--FlashCompFWImage", 1, 0, len(image), oneshot)
    res["oneshot_deleted"] = not os.path.exists(oneshot)
    res["oneshot_read_back"] = read_device(device, len(image)) == image

    steps = os.path.join(work, "steps.bin")
    image = read_device(steps, 1 << 30)
    said = tool("--EnterFWUpdateMode")
    m = re.search(r"Firmware ID is (\d+)", said)
    fw = m.group(1) if m else "0"
    res["steps"] = [said] + [
        tool("--PrepareFirmwareUpdate", fw, 1, len(image)),
        tool("--UploadFirmwareImage", fw, 1, steps).splitlines(True)[-1],
        tool("--StartFirmwareUpdate", fw, 1, 0, len(image)),
        tool("--VerifyFirmwareUpdate", fw, 1, 0, len(image)),
        tool("--activateFirmwareimage", fw, 1),
        tool("--ExitFWUpdateMode", fw)]
    res["steps_read_back"] = read_device(device, len(image)) == image
    res["flashes"] = service.flashes()
    res["service_err"] = service.stop()
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump(res, f)


if __name__ == "__main__":
    main()
