"""orvix-app from the staged install against the simulated component
service (orvix-simd): what the service received (its journal), what the tool
printed and logged, and what happened to the image. The tool's waits go
through a sleep() double that returns at once and records them."""

import json
import os
import socket
import subprocess

import orvixtest as t
from tooltest import APP, Workdir, le32, pattern

SLEEP = os.environ["ORVIX_TOOL_SLEEP_DOUBLE"]
R = t.Results()


class Service:
    def __init__(self, work, scenario=None):
        self.work = work
        self.socket = work.join("orvix.sock")
        self.journal_path = work.join("journal.jsonl")
        args = ["--socket", self.socket, "--state", work.join("state"),
                "--journal", self.journal_path]
        if scenario is not None:
            args += ["--scenario", work.file("scenario.json", json.dumps(scenario).encode())]
        self.proc = t.start_simd(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.pid = self.proc.pid

    def journal(self):
        if not os.path.exists(self.journal_path):
            return []
        with open(self.journal_path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stderr.close()


class Run:
    pass


def tool(work, service, args, extra_env=None, timeout=300):
    env = dict(os.environ)
    env.update({"ORVIX_SOCKET": service.socket, "TROVA_LOG": work.join("trova.log"),
                "ORVIX_RECORD_LOG": work.join("sleeps.log")})
    for key in ("ORVIX_SLEEP_KILL", "ORVIX_RECORD_MAX_SLEEPS"):
        env.pop(key, None)
    env.update(extra_env or {})
    proc = t.run([APP] + args, preload=[SLEEP], env=env, timeout=timeout)
    r = Run()
    r.stdout, r.stderr, r.status = proc.stdout, proc.stderr, proc.returncode
    r.trova = work.read("trova.log")
    r.waits = work.read("sleeps.log").decode().splitlines()
    work.file("trova.log")  # empty for the next run
    work.file("sleeps.log")
    return r


ENTER = b"\n Enter FW update mode, Firmware ID is %d \n"
PREPARE_OK = b"\n Prepare firmware update SUCCESS !\n"
UPLOAD_OK = b"\n Upload firmware image SUCCESS !\n"
START_OK = b"\n Start firmware update task SUCCESS !\n"
EXIT_OK = b"The Response status is 0\n"
PREPARE_FAIL = b"<130>[orvix_app:388]\n Prepare firmware update FAILURE...\n"
UPLOAD_FAIL = b"<130>[orvix_app:396]\n Upload firmware image FAILURE...\n"
START_FAIL = b"<130>[orvix_app:409]\n Start firmware update task FAILURE...\n"
PROGRESS_FAIL = b"<130>[orvix_app:427]\n Get update progress FAILURE...\n"
OPEN_FAIL = b"<130>[orvix_app:329]APP::Error in opening the FWImage ..\n"
IMAGE = pattern(2 * 16384 + 100)
UP = "HELPER_UPLOAD"
POLL = "HELPER_PROGRESS"


def special_file(kind, path):
    """A FIFO (no writer), a socket or a character device (a link to
    /dev/null, so that no run could remove the device) at PATH."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "socket":
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(path)
    else:
        os.symlink("/dev/null", path)


SPECIAL = ("fifo", "socket", "character device")


def flash(name, faults=None, data=IMAGE, image="file", alloc=None, extra_env=None,
          service_env=None):
    """One --FlashCompFWImage run against a fresh service."""
    work = Workdir()
    scenario = {"faults": faults or {}}
    service = Service(work, scenario)
    try:
        path = work.join("fw.bin")
        if image == "file":
            work.file("fw.bin", data)
        elif image == "dir":
            os.mkdir(path)
        elif image in SPECIAL:
            special_file(image, path)
        size = alloc if alloc is not None else len(data or b"")
        env = dict(extra_env or {})
        for key, value in (service_env or {}).items():
            env[key] = value.replace("PID", str(service.pid))
        # No image may hold the run: a short limit shows one that does.
        r = tool(work, service, ["--FlashCompFWImage", "266", "3", str(size), path], env,
                 timeout=60 if image in SPECIAL else 300)
        r.journal = service.journal()
        # What the service still holds: a session answers its exit with 0.
        r.session_files = [f for f in os.listdir(work.join("state")) if f.startswith("session-")]
        r.left_exit = tool(work, service, ["--ExitFWUpdateMode", "1"]).stdout
        r.names = [j["name"] for j in r.journal]
        r.image_left = os.path.exists(path)
        return r
    finally:
        service.stop()
        work.close()


def check(name, r, out, trova, names, image_left, waits):
    R.equal(name + ": stdout", r.stdout, out)
    R.equal(name + ": exit status", r.status, 0)
    R.equal(name + ": stderr", r.stderr, b"")
    R.equal(name + ": debug log", r.trova, trova)
    R.equal(name + ": requests received", r.names, names)
    R.equal(name + ": image left", r.image_left, image_left)
    R.equal(name + ": waits", r.waits, ["sleep 3"] * waits)
    if names and names[-1] == "UPDATE_MODE_EXIT":
        reply = bytes.fromhex(r.journal[0].get("reply_data") or "")
        session = int.from_bytes(reply[:4], "little") if len(reply) >= 4 else None
        R.equal(name + ": exit came last, for the session's ID", r.journal[-1]["data"],
                le32(session).hex() if session is not None else "?")


# --- the one-shot flash ------------------------------------------------------

r = flash("success")
check("flash success", r, ENTER % 1 + PREPARE_OK + UPLOAD_OK + START_OK + EXIT_OK, b"",
      ["UPDATE_MODE_ENTER", "HELPER_PREPARE", UP, UP, UP, "HELPER_START", POLL, POLL, POLL,
       "UPDATE_MODE_EXIT"], False, 3)
pieces = [j for j in r.journal if j["name"] == UP]
R.equal("flash success: piece sizes", [len(bytes.fromhex(j["piece"])) for j in pieces],
        [16384, 16384, 100])
R.equal("flash success: the service got the image", b"".join(
    bytes.fromhex(j["piece"]) for j in pieces), IMAGE)
R.equal("flash success: target is the low 8 bits of 266", {j["target"] for j in r.journal[1:-1]},
        {10})
R.equal("flash success: every reply was 0", [j["reply_status"] for j in r.journal],
        [0] * len(r.journal))
R.equal("flash success: progress 33, 66, 100",
        [int.from_bytes(bytes.fromhex(j["reply_data"][:8]), "little")
         for j in r.journal if j["name"] == POLL], [33, 66, 100])

CASES = [
    # name, faults, out, trova, names, image left, waits
    ("prepare refused", {"refuse_prepare": True}, ENTER % 1 + EXIT_OK, PREPARE_FAIL,
     ["UPDATE_MODE_ENTER", "HELPER_PREPARE", "UPDATE_MODE_EXIT"], True, 0),
    ("second piece refused", {"refuse_piece": 2}, ENTER % 1 + PREPARE_OK + EXIT_OK, UPLOAD_FAIL,
     ["UPDATE_MODE_ENTER", "HELPER_PREPARE", UP, UP, "UPDATE_MODE_EXIT"], True, 0),
    ("start refused", {"refuse_start": True},
     ENTER % 1 + PREPARE_OK + UPLOAD_OK + EXIT_OK, START_FAIL,
     ["UPDATE_MODE_ENTER", "HELPER_PREPARE", UP, UP, UP, "HELPER_START", "UPDATE_MODE_EXIT"],
     False, 0),
    ("progress 255 right after a good query", {"progress_255_at": 2},
     ENTER % 1 + PREPARE_OK + UPLOAD_OK + START_OK + EXIT_OK, b"",
     ["UPDATE_MODE_ENTER", "HELPER_PREPARE", UP, UP, UP, "HELPER_START", POLL, POLL,
      "UPDATE_MODE_EXIT"], False, 1),
    ("failing progress queries are logged and polling goes on",
     {"failing_progress_queries": [1, 2]},
     ENTER % 1 + PREPARE_OK + UPLOAD_OK + START_OK + EXIT_OK, PROGRESS_FAIL * 2,
     ["UPDATE_MODE_ENTER", "HELPER_PREPARE", UP, UP, UP, "HELPER_START"] + [POLL] * 5 +
     ["UPDATE_MODE_EXIT"], False, 5),
    ("service connection dies on the second piece",
     {"drop": [{"command": 0x0102, "occurrence": 2}]},
     ENTER % 1 + PREPARE_OK + EXIT_OK, UPLOAD_FAIL,
     ["UPDATE_MODE_ENTER", "HELPER_PREPARE", UP, UP, "UPDATE_MODE_EXIT"], True, 0),
    ("enter refused", {"refuse_enter": True}, ENTER % 0, b"", ["UPDATE_MODE_ENTER"], True, 0),
    ("service hands out ID 0", {"firmware_id_zero": True}, ENTER % 0, b"",
     ["UPDATE_MODE_ENTER"], True, 0),
]
for name, faults, out, trova, names, left, waits in CASES:
    r = flash(name, faults)
    check("flash " + name, r, out, trova, names, left, waits)

r = flash("dropped exit", {"drop": [{"command": 2, "target": 0, "status": 0}]})
R.equal("flash exit dropped: stdout", r.stdout, ENTER % 1 + PREPARE_OK + UPLOAD_OK + START_OK +
        b"Error while exiting into fimware update mode\n")
R.equal("flash exit dropped: exit was the last request", r.names[-1], "UPDATE_MODE_EXIT")
R.equal("flash exit dropped: exit status", r.status, 0)

r = flash("empty image", data=b"", alloc=1)
check("flash empty image: no piece, deleted, start refused as incomplete", r,
      ENTER % 1 + PREPARE_OK + UPLOAD_OK + EXIT_OK, START_FAIL,
      ["UPDATE_MODE_ENTER", "HELPER_PREPARE", "HELPER_START", "UPDATE_MODE_EXIT"], False, 0)

r = flash("missing image", image="none", alloc=100)
check("flash missing image", r, ENTER % 1 + PREPARE_OK + EXIT_OK, OPEN_FAIL + UPLOAD_FAIL,
      ["UPDATE_MODE_ENTER", "HELPER_PREPARE", "UPDATE_MODE_EXIT"], False, 0)

r = flash("directory", image="dir", alloc=4096)
R.equal("flash directory as image: stdout", r.stdout, ENTER % 1 + PREPARE_OK + EXIT_OK)
R.check("flash directory as image: upload failure logged last", r.trova.endswith(UPLOAD_FAIL),
        repr(r.trova))
R.equal("flash directory as image: nothing uploaded", r.names,
        ["UPDATE_MODE_ENTER", "HELPER_PREPARE", "UPDATE_MODE_EXIT"])
R.check("flash directory as image: directory kept", r.image_left)

# A FIFO, a socket or a character device is refused at once through the
# path of an image that cannot be opened: the session is left as that path
# leaves it, and the service holds none afterwards.
for kind in SPECIAL:
    r = flash(kind, image=kind, alloc=4096)
    check("flash " + kind + " as image", r, ENTER % 1 + PREPARE_OK + EXIT_OK,
          OPEN_FAIL + UPLOAD_FAIL, ["UPDATE_MODE_ENTER", "HELPER_PREPARE", "UPDATE_MODE_EXIT"],
          True, 0)
    R.equal("flash %s as image: no session image left" % kind, r.session_files, [])
    R.equal("flash %s as image: no session left" % kind, r.left_exit,
            b"The Response status is 2\n")

# The service dies while the tool waits: every later query fails and is
# logged, and the polling has no round limit; the double's guard ends it.
r = flash("service killed", {"progress_stuck_at": 50},
          extra_env={"ORVIX_RECORD_MAX_SLEEPS": "4"}, service_env={"ORVIX_SLEEP_KILL": "PID:1"})
R.equal("flash service killed while polling: stopped by the guard", r.status, 97)
R.equal("flash service killed: each later query logged", r.trova, PROGRESS_FAIL * 4)
R.equal("flash service killed: the service saw one query", r.names.count(POLL), 1)

# --- single steps through one service -----------------------------------------

work = Workdir()
service = Service(work)
try:
    small = pattern(130)
    path = work.file("small.bin", small)
    steps = [
        (["--EnterFWUpdateMode"], ENTER % 1),
        (["--PrepareFirmwareUpdate", "1", "258", "128"], b"The Response status is 0 "),
        (["--UploadFirmwareImage", "1", "258", path],
         b"In iteration 0 \nThe Response status is 0 In iteration 1 \nThe Response status is 0 "),
        (["--StartFirmwareUpdate", "1", "258", "0", "128"], b"The Response status is 0 "),
        (["--VerifyFirmwareUpdate", "1", "258", "0", "128"], b"The Response status is 0 "),
        (["--activateFirmwareimage", "1", "258"], b"The Response status is 0 "),
        (["--ExitFWUpdateMode", "1"], EXIT_OK),
        (["--ExitFWUpdateMode", "1"], b"The Response status is 2\n"),
    ]
    for args, out in steps:
        r = tool(work, service, args)
        R.equal("step %s: stdout" % " ".join(args[:1] + args[2:3]), r.stdout, out)
        R.equal("step %s: exit status" % args[0], r.status, 0)
    j = service.journal()
    R.equal("steps: requests received", [x["name"] for x in j],
            ["UPDATE_MODE_ENTER", "FW_UPDATE_PREPARE", "FW_UPDATE_UPLOAD", "FW_UPDATE_UPLOAD",
             "FW_UPDATE_START", "FW_UPDATE_VERIFY", "FW_UPDATE_ACTIVATE", "UPDATE_MODE_EXIT",
             "UPDATE_MODE_EXIT"])
    R.equal("steps: headers", [(x["command"], x["target"], x["status"], x["length"]) for x in j],
            [(1, 0, 0, 0), (1, 2, 1, 8), (2, 2, 1, 70), (2, 2, 1, 70), (3, 2, 1, 12),
             (4, 2, 1, 12), (5, 2, 1, 4), (2, 0, 0, 4), (2, 0, 0, 4)])
    R.equal("steps: the two whole pieces reached the service",
            [bytes.fromhex(x["piece"]) for x in j if x["name"] == "FW_UPDATE_UPLOAD"],
            [small[:64], small[64:128]])
    R.equal("steps: prepare payload", j[1]["data"], (le32(1) + le32(128)).hex())

    # The same refusals in the step-by-step upload: nothing is sent and the
    # operator's session stays as it was, to be left as usual.
    r = tool(work, service, ["--EnterFWUpdateMode"])
    session = int(r.stdout.split()[-1])
    sent = len(service.journal())
    for kind in SPECIAL:
        path = work.join(kind.replace(" ", "-"))
        special_file(kind, path)
        r = tool(work, service, ["--UploadFirmwareImage", str(session), "258", path], timeout=60)
        R.equal("upload %s: stdout" % kind, r.stdout, b"APP::Error in opening the FWImage ..\n")
        R.equal("upload %s: exit status" % kind, r.status, 0)
    R.equal("upload refusals: nothing reached the service", len(service.journal()), sent)
    R.equal("upload refusals: the session is left as usual",
            tool(work, service, ["--ExitFWUpdateMode", str(session)]).stdout, EXIT_OK)
finally:
    service.stop()
    work.close()

# --- ME pass-through -----------------------------------------------------------

DASHES = b"-" * 54 + b"\n"
HEAD = DASHES + b"  Response from ME  \n" + DASHES
work = Workdir()
service = Service(work, {"me": [
    {"command": 0x2E, "request": "57 01 00", "response": "00 57 01 00 11 22"},
    {"command": 0xC8, "response": "00" + "".join(" %02x" % i for i in range(1, 40))},
]})
try:
    for args, out in [
            (["--SendNMCommand", "2e", "57", "01", "00"],
             HEAD + b"Completion Code : 00\n  Response Data : \n57 01 00 11 22 \n"),
            (["--SendNMCommand", "0xc8"],
             HEAD + b"Completion Code : 00\n  Response Data : \n" +
             b"".join(b"%02x " % i for i in range(1, 32)) + b"\n" +
             b"".join(b"%02x " % i for i in range(32, 40)) + b"\n"),
            (["--SendNMCommand", "99"], HEAD + b"Completion Code : c1\n")]:
        r = tool(work, service, args)
        R.equal("ME %s: stdout" % " ".join(args[1:]), r.stdout, out)
        R.equal("ME %s: exit status" % " ".join(args[1:]), r.status, 0)
    first = service.journal()[0]
    R.equal("ME: the request carries the command and data bytes", first["data"], "2e0300570100")
finally:
    service.stop()
    work.close()

R.finish()
