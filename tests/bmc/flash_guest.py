#!/usr/bin/env python3
"""The guest's half of the flash tests (tests/bmc/flash_boot.py boots the
emulated BMC with it): runs the steps of WORK/steps.json against the MTD
engine of libgrindel and talvik, and writes what it saw to
WORK/results.json for the host, which also reads the flash files.

  flash_guest.py WORK

Steps ("do"):
  update   an image through talvik under a Lua host: set_flashmode,
           startflash_bmc; with "selector" the dual image is on and
           getDualImageConfigurations chooses; with "poke" one byte of a
           partition is cleared through its MTD device between the flash
           and the verification (the engine's back turned)
  example  examples/bmc-update.lua with the image
  cut      an update whose power is cut (sysrq b) once the write phase has
           done "at" percent: the guest ends without results
  verify   the engine's read-back alone, as after a restart (ctypes)
"""

import ctypes
import json
import os
import subprocess
import sys
import threading
import time

PREFIX = "/opt/orvix"
STATE = "/var/lib/orvix-sim/grindel"
FEATURES = "/etc/orvix-sim/features"
PROGRESS = "/tmp/flasher.redfishprogress"
FLAG = "/var/flasher.redfishflashing"
DUAL = "CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT"

UPDATE = """
local talvik = require("talvik")
local selector = os.getenv("FLASH_SELECTOR")
if selector ~= "" then
  io.stderr:write("selector ", talvik.getDualImageConfigurations(selector), "\\n")
end
io.stderr:write("flashmode ", talvik.set_flashmode(), "\\n")
io.stderr:write("result ", talvik.startflash_bmc(os.getenv("FLASH_TYPE")), "\\n")
"""


def mtd_device(name):
    for entry in sorted(os.listdir("/sys/class/mtd")):
        path = "/sys/class/mtd/%s/name" % entry
        if entry[3:].isdigit() and open(path).read().strip() == name:
            return "/dev/" + entry
    raise SystemExit("flash_guest: no MTD device %s" % name)


def state_phase():
    try:
        text = open(STATE + "/state").read()
    except OSError:
        return -1
    for field in text.split():
        if field.startswith("phase="):
            return int(field[6:])
    return -1


def report():
    """The engine's worker report: (done, total)."""
    try:
        first = open(STATE + "/progress").readline().split()
    except OSError:
        return 0, 0
    fields = dict(f.split("=", 1) for f in first)
    return int(fields.get("done", 0)), int(fields.get("total", 0))


def setup(work, step):
    os.makedirs(os.path.dirname(FEATURES), exist_ok=True)
    with open(FEATURES, "w") as f:
        f.write("%s=%d\n" % (DUAL, 1 if step.get("selector") else 0))
    os.makedirs("/mnt/fwupdate", exist_ok=True)
    subprocess.run(["rm", "-rf", STATE, FLAG, PROGRESS], check=True)
    if step["do"] != "example":
        subprocess.run(["cp", os.path.join(work, step["image"]), "/mnt/fwupdate/rom.ima"],
                       check=True)
    log = os.path.join(work, "trova-%d.log" % step["n"])
    env = dict(os.environ, LUA_CPATH=PREFIX + "/lib/lua/5.1/?.so", GRINDEL_ENGINE="mtd",
               TROVA_LOG=log, FLASH_TYPE=step.get("type", ""),
               FLASH_SELECTOR=step.get("selector") or "")
    return env, log


def poke_when_flashed(poke, seen):
    """Clears one byte once the flash is done and before the verification
    starts (talvik sleeps 2 s between them)."""
    while state_phase() != 3:
        if state_phase() in (4, 5, 6):
            return
        time.sleep(0.01)
    fd = os.open(mtd_device(poke["device"]), os.O_WRONLY)
    os.pwrite(fd, b"\0", poke["offset"])
    os.close(fd)
    seen["poked"] = state_phase() == 3


def run_lua(step, env, argv):
    seen = {}
    watcher = None
    if step.get("poke"):
        watcher = threading.Thread(target=poke_when_flashed, args=(step["poke"], seen))
        watcher.start()
    p = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=600)
    if watcher:
        watcher.join()
    return p, seen


def do_update(work, step):
    env, log = setup(work, step)
    p, seen = run_lua(step, env, [step["lua"], "-e", UPDATE])
    return dict(seen, status=p.returncode, out=p.stdout, err=p.stderr, flag=os.path.exists(FLAG),
                progress=open(PROGRESS).read() if os.path.exists(PROGRESS) else None,
                log=open(log).read() if os.path.exists(log) else "")


def do_example(work, step):
    env, log = setup(work, step)
    argv = [step["lua"], os.path.join(work, "bmc-update.lua"), os.path.join(work, step["image"]),
            step["type"]]
    p, seen = run_lua(step, env, argv)
    return dict(seen, status=p.returncode, out=p.stdout, err=p.stderr, flag=os.path.exists(FLAG),
                log=open(log).read() if os.path.exists(log) else "")


def do_cut(work, step):
    env, _ = setup(work, step)
    child = subprocess.Popen([step["lua"], "-e", UPDATE], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    while child.poll() is None:
        done, total = report()
        if state_phase() == 2 and total > 0 and done * 100 >= total * step["at"]:
            # Power off at once: no sync, no orderly end of anything.
            with open("/proc/sysrq-trigger", "w") as f:
                f.write("b")
            time.sleep(60)
        time.sleep(0.005)
    return {"status": child.returncode, "error": "the flash ended before the cut"}


class Record(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_ubyte * 104)]


def do_verify(work, step):
    env, log = setup(work, step)
    os.environ.update(GRINDEL_ENGINE="mtd", TROVA_LOG=log)
    lib = ctypes.CDLL(PREFIX + "/lib/libgrindel.so")
    prepared = lib.PrepareFlashArea(16, 0)
    started = lib.VerifyImageFlash(0, step["type"])
    # The worker is this process's child: waiting for it needs no timer.
    pid = int(open(STATE + "/progress").readline().split("pid=")[1].split()[0])
    if pid > 0:
        os.waitpid(pid, 0)
    record = Record()
    lib.GetFlashProgress(ctypes.byref(record))
    raw = bytes(record.bytes)
    return {"prepared": prepared, "started": started,
            "text": raw[63:93].split(b"\0")[0].decode(),
            "state": int.from_bytes(raw[93:97], "little"),
            "log": open(log).read() if os.path.exists(log) else ""}


def main():
    work = sys.argv[1]
    steps = json.load(open(os.path.join(work, "steps.json")))
    results = []
    for n, step in enumerate(steps):
        step["n"] = n
        results.append(globals()["do_" + step["do"]](work, step))
        with open(os.path.join(work, "results.json"), "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
