"""memcheck on the emulated BMC: orvix-app's commands against the simulated
service, and every talvik function in a Lua host, run under valgrind from
the build without stack clash probes (tests/bmc/CMakeLists.txt says why).
Each run must end with no memcheck error and no block lost. A planted store
past a heap block runs first and must be reported, so that a valgrind that
sees nothing cannot pass."""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile

import bmcguest
import orvixtest

SCENARIO = orvixtest.source_path("examples", "sim-bmc.json")
TALVIK_SCRIPT = r"""
local talvik = require("talvik")
local image = arg[1]
local data = io.open(image, "rb"):read("*a")
-- Every function with each of these argument lists; a wrong one is a Lua
-- error, whose path is checked too.
local tries = {{}, {image}, {data}, {"eth0"}, {"lo"}, {"FULLFwUpdate"}, {"ImageBoth"},
               {"CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT"}, {1}, {{1, 0, 1}},
               {string.rep("x", 600)}, {"lo", 22}, {nil, 3}}
local names = {}
for name in pairs(talvik) do names[#names + 1] = name end
table.sort(names)
local calls = 0
for _, name in ipairs(names) do
  local f = talvik[name]
  if type(f) == "function" then
    -- A flash waits 2 s a poll: two runs of it are enough.
    local list = name == "startflash_bmc" and {{"FULLFwUpdate"}, {}} or tries
    for _, args in ipairs(list) do
      pcall(f, unpack(args, 1, table.maxn(args)))
      calls = calls + 1
    end
  end
end
print(("%d functions, %d calls"):format(#names, calls))
"""


def valgrind_argv(log):
    return ["valgrind", "--log-file=" + log, "--leak-check=full",
            "--show-leak-kinds=definite,indirect,possible",
            "--errors-for-leak-kinds=definite,indirect,possible", "--num-callers=30"]


SUMMARY = re.compile(r"ERROR SUMMARY: (\d+) errors")
LOST = re.compile(r"(definitely|indirectly|possibly) lost: ([\d,]+) bytes")


def judge(log):
    """The error count and the bytes lost in a memcheck log, or None when it
    holds no summary."""
    with open(log, errors="replace") as f:
        text = f.read()
    errors = SUMMARY.findall(text)
    if not errors:
        return None, text
    lost = sum(int(n.replace(",", "")) for _, n in LOST.findall(text))
    return (int(errors[-1]), lost), text


class Runner:
    def __init__(self, work, stage, env):
        self.work, self.stage, self.env = work, stage, env
        self.count = 0
        self.outcomes = []

    def run(self, name, argv, timeout=900):
        self.count += 1
        log = os.path.join(self.work, "vg-%03d.log" % self.count)
        p = subprocess.run(valgrind_argv(log) + argv, env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout)
        got, text = judge(log)
        self.outcomes.append((name, got, text))
        return p


def main():
    bmcguest.require_guest()
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True)
    parser.add_argument("--canary", required=True)
    opts = parser.parse_args()
    r = orvixtest.Results()
    if shutil.which("valgrind") is None:
        r.check("valgrind is in the guest (scripts/bmc-qemu/packages)", False)
        r.finish()
    app = os.path.join(opts.stage, "bin", "orvix-app")
    work = tempfile.mkdtemp(prefix="orvix memcheck ")
    try:
        # The planted store: memcheck must see it.
        log = os.path.join(work, "canary.log")
        subprocess.run(valgrind_argv(log) + [opts.canary], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600)
        got, text = judge(log)
        r.check("memcheck reports the planted store past a heap block",
                got is not None and got[0] >= 1 and "Invalid write of size 1" in text, text)

        sock = os.path.join(work, "orvix.sock")
        simd = subprocess.Popen(
            [os.path.join(opts.stage, "bin", "orvix-simd"), "--socket", sock, "--state",
             os.path.join(work, "state"), "--scenario", SCENARIO], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        env = dict(os.environ, ORVIX_SOCKET=sock, TROVA_LOG=os.path.join(work, "trova.log"),
                   GRINDEL_STATE_DIR=os.path.join(work, "grindel"),
                   GRINDEL_CONFIG=os.path.join(work, "grindel.conf"))
        os.makedirs(env["GRINDEL_STATE_DIR"])
        with open(env["GRINDEL_CONFIG"], "w") as f:
            f.write("flash_step=100\nverify_step=100\n")
        image = os.path.join(work, "image.bin")
        with open(image, "wb") as f:
            f.write(bytes((i * 7) & 0xFF for i in range(3 * 16384 + 100)))
        size = str(os.path.getsize(image))
        runner = Runner(work, opts.stage, env)
        try:
            for _ in range(600):
                if os.path.exists(sock):
                    break
                subprocess.run(["sleep", "0.1"])
            # The update step by step, then the other commands side by side.
            entered = runner.run("--EnterFWUpdateMode", [app, "--EnterFWUpdateMode"])
            m = re.search(rb"Firmware ID is (-?\d+)", entered.stdout)
            fw = m.group(1).decode() if m else "1"
            for args in (["--PrepareFirmwareUpdate", fw, "2", size],
                         ["--UploadFirmwareImage", fw, "2", image],
                         ["--StartFirmwareUpdate", fw, "2", "0", size],
                         ["--VerifyFirmwareUpdate", fw, "2", "0", size],
                         ["--activateFirmwareimage", fw, "2"], ["--ExitFWUpdateMode", fw]):
                runner.run(" ".join(args[:1]), [app] + args)
            shutil.copy(image, image + ".once")
            runner.run("--FlashCompFWImage", [app, "--FlashCompFWImage", "2", "0", size,
                                              image + ".once"])
            raid = [["--help"], ["--version"], ["--bogus"], ["--SendNMCommand", "2e", "57", "01", "00"],
                    ["--SendNMCommand", "c8"], ["--UploadFirmwareImage", "1", "2", "/nonexistent"]]
            for v in ("1", "2"):
                for cmd in ("--getRAIDAdapterInfo", "--getPhyDrvInfo", "--getLogDrvInfo",
                            "--getBBUInfo", "--getCtrlHealth"):
                    tail = [] if cmd == "--getRAIDAdapterInfo" else ["0"]
                    raid.append(["-v", v, cmd] + tail)
                    raid.append(["-v", v, "--json", cmd] + tail)
            raid += [["--getCtrlArray", "0"], ["--json", "--getCtrlArray", "0"],
                     ["--manageCtrlProperties", "0", "-op", "0"],
                     ["--manageArray", "0", "-op", "1", "-an", "0", "-pdc", "1", "-pdid", "6"],
                     ["--managesSpare", "0", "-op", "1", "-pd", "6", "-an", "0"]]
            with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
                list(pool.map(lambda a: runner.run(" ".join(a), [app] + a), raid))
            # The configuration commands change the controllers: one at a time.
            for args in (["-v", "1", "--createLogicalDev", "0", "-prl", "1", "-ss", "7", "-pdc",
                          "2", "-pdid", "10", "11"],
                         ["-v", "1", "--deleteLogicalDev", "0", "-ld", "1"],
                         ["--manageCtrlProperties", "0", "-op", "1", "-d", "3", "1", "1", "50"]):
                runner.run(" ".join(args[:3]), [app] + args)
            # No service at all.
            runner.env = dict(env, ORVIX_SOCKET=os.path.join(work, "none.sock"))
            runner.run("no service", [app, "--EnterFWUpdateMode"])
            runner.env = env
        finally:
            simd.terminate()
            simd.wait(timeout=60)

        os.makedirs("/tmp/redfishfwupdate", exist_ok=True)
        os.makedirs("/mnt/fwupdate", exist_ok=True)
        shutil.copy(image, "/tmp/redfishfwupdate/rom.ima")
        script = os.path.join(work, "talvik.lua")
        with open(script, "w") as f:
            f.write(TALVIK_SCRIPT)
        cpath = os.path.join(opts.stage, "lib", "lua", "5.1", "?.so")
        runner.env = dict(env, LUA_CPATH=cpath)
        lua = runner.run("talvik functions", ["lua5.1", script, image])
        print(lua.stdout.decode(errors="replace").strip())

        for name, got, text in runner.outcomes:
            if got is None:
                r.check("%s: memcheck gave a summary" % name, False, text[-3000:])
            else:
                r.check("%s: no memcheck error, nothing lost (%d errors, %d bytes lost)" %
                        (name, got[0], got[1]), got == (0, 0), text[-6000:])
        print("%d runs under memcheck" % len(runner.outcomes))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    r.finish()


if __name__ == "__main__":
    main()
