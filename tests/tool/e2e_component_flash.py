"""orvix-app against the simulated service when a component's flash fails:
the scenario names an MTD device that no machine has, so the step that
completes the update answers FLASH. The one-shot flash then ends (the
progress after the failure is 255, not a failure forever) and exits the
session; the update step by step sees 13 at activate. The journal and the
service's standard error say why."""

import json
import os
import subprocess

import orvixtest as t
from tooltest import APP, Workdir, pattern

SLEEP = os.environ["ORVIX_TOOL_SLEEP_DOUBLE"]
R = t.Results()
MTD = "orvix-test-absent"
# "no MTD device named ..." or, on a machine without any, "no MTD devices".
REASON = "no MTD device"
FLASH = 13


def run_tool(work, socket, args):
    env = dict(os.environ, ORVIX_SOCKET=socket, TROVA_LOG=work.join("trova.log"),
               ORVIX_RECORD_LOG=work.join("sleeps.log"))
    env.pop("ORVIX_RECORD_MAX_SLEEPS", None)
    p = t.run([APP] + [str(a) for a in args], preload=[SLEEP], env=env, timeout=300)
    return p.stdout


work = Workdir()
socket = work.join("orvix.sock")
journal_path = work.join("journal.jsonl")
scenario = work.file("scenario.json", json.dumps(
    {"components": [{"type": 1, "mtd": MTD, "progress_steps": 2}]}).encode())
service = t.start_simd(["--socket", socket, "--state", work.join("state"), "--journal",
                        journal_path, "--scenario", scenario],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
try:
    image = work.file("fw.bin", pattern(20000))
    out = run_tool(work, socket, ["--FlashCompFWImage", 1, 0, 20000, image])
    R.check("one-shot: started", b"Start firmware update task SUCCESS !" in out, repr(out))
    R.equal("one-shot: one failed query logged", work.read("trova.log"),
            b"<130>[orvix_app:427]\n Get update progress FAILURE...\n")
    R.equal("one-shot: a wait after 50 and after the failure, then the 255 ends the polling",
            work.read("sleeps.log").decode().splitlines(), ["sleep 3"] * 2)

    work.file("steps.bin", pattern(128))
    enter = run_tool(work, socket, ["--EnterFWUpdateMode"])
    fw = enter.split(b"Firmware ID is ")[1].split()[0].decode()
    for args in (["--PrepareFirmwareUpdate", fw, 1, 128],
                 ["--UploadFirmwareImage", fw, 1, work.join("steps.bin")],
                 ["--StartFirmwareUpdate", fw, 1, 0, 128],
                 ["--VerifyFirmwareUpdate", fw, 1, 0, 128]):
        run_tool(work, socket, args)
    R.equal("steps: activate answers FLASH", run_tool(work, socket,
                                                      ["--activateFirmwareimage", fw, 1]),
            b"The Response status is %d " % FLASH)
    run_tool(work, socket, ["--ExitFWUpdateMode", fw])
finally:
    service.terminate()
    err = service.communicate(timeout=30)[1].decode()
    with open(journal_path) as f:
        journal = [json.loads(line) for line in f if line.strip()]
    work.close()

polls = [(j["reply_status"], j["reply_data"]) for j in journal if j["name"] == "HELPER_PROGRESS"]
R.equal("one-shot: progress 50, FLASH, then 255", polls,
        [(0, "32000000"), (FLASH, "00000000"), (0, "ff000000")])
R.equal("one-shot: the session was exited", journal[len(polls) + 5]["name"], "UPDATE_MODE_EXIT")
flashes = [(j["name"], j["flash"]["mtd"], j["flash"]["device"], j["flash"]["bytes"],
            j["flash"]["ok"], j["flash"]["error"][:len(REASON)]) for j in journal if "flash" in j]
R.equal("the journal: the completing query and activate tried the flash, and why they failed",
        flashes, [("HELPER_PROGRESS", MTD, "", 20000, False, REASON),
                  ("FW_UPDATE_ACTIVATE", MTD, "", 128, False, REASON)])
R.equal("standard error: one line per failed flash",
        [line.split(": flash ")[0] + ": " + line.split(" failed: ")[1][:len(REASON)]
         for line in err.splitlines() if "flash" in line],
        ["orvix-simd: component 1: " + REASON] * 2)
R.finish()
