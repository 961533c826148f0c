"""orvix-app --json and the outcome exit status, from the staged install:
every command on the fixtures of the text tests (the recording double for
the update, ME and flash commands, the simulated service and its sample
controllers for the RAID commands), each object validated against the
schema, the requests and debug lines the same as without --json, and the
text with ORVIX_APP_EXIT_STATUS=outcome unchanged but for the status."""

import errno
import json
import os
import socket
import subprocess
import sys

import jsonschema

import orvixtest as t

sys.path.insert(0, t.source_path("tests", "tool"))
from tooltest import APP, USAGE, Workdir, pattern  # noqa: E402

DOUBLE = os.environ["ORVIX_TOOL_DOUBLE"]
SLEEP = os.environ["ORVIX_TOOL_SLEEP_DOUBLE"]
SCHEMA = json.load(open(t.source_path("docs", "orvix-app.schema.json")))
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)
R = t.Results()


class Run:
    pass


def run_app(work, args, env_extra, preload):
    env = dict(os.environ)
    for key in ("ORVIX_APP_EXIT_STATUS", "ORVIX_APP_PROGRESS", "ORVIX_RECORD_WATCH",
                "ORVIX_SLEEP_KILL", "ORVIX_RECORD_MAX_SLEEPS"):
        env.pop(key, None)
    env.update({"ORVIX_RECORD_LOG": work.join("record.log"),
                "TROVA_LOG": work.join("trova.log")})
    env.update(env_extra)
    proc = t.run([APP] + list(args), preload=[preload], env=env, timeout=300)
    r = Run()
    r.stdout, r.stderr, r.status = proc.stdout, proc.stderr, proc.returncode
    r.calls = work.read("record.log")
    r.trova = work.read("trova.log")
    work.file("record.log")
    work.file("trova.log")
    return r


def parse(name, out):
    """The one object of a --json run, or None after a failed check."""
    R.check(name + ": one line", out.endswith(b"\n") and out.count(b"\n") == 1, repr(out[:300]))
    try:
        doc = json.loads(out)
    except ValueError as e:
        R.check(name + ": JSON", False, "%s: %r" % (e, out[:300]))
        return None
    errors = sorted(VALIDATOR.iter_errors(doc), key=lambda e: list(e.path))
    R.check(name + ": valid", not errors,
            "\n".join("%s: %s" % (list(e.path), e.message) for e in errors[:5]))
    return doc


def compare(name, text, as_json, outcome, want):
    """Same calls and log lines in all three runs; the text unchanged with
    the outcome setting; the object and the statuses as wanted."""
    doc = parse(name, as_json.stdout)
    R.equal(name + ": calls the same with --json", as_json.calls, text.calls)
    R.equal(name + ": debug lines the same with --json", as_json.trova, text.trova)
    R.equal(name + ": text unchanged with the outcome setting", outcome.stdout, text.stdout)
    R.equal(name + ": calls unchanged with the outcome setting", outcome.calls, text.calls)
    legacy = 255 if want["exit"] == 255 else 0
    R.equal(name + ": status without settings", text.status, legacy)
    R.equal(name + ": status with --json", as_json.status, want["exit"])
    R.equal(name + ": status with the outcome setting", outcome.status, want["exit"])
    if doc is not None:
        for key, value in want.items():
            if key == "exit":
                continue
            R.equal("%s: %s" % (name, key), doc.get(key), value)
    return doc


def three_runs(work, args, env, preload):
    text = run_app(work, args, env, preload)
    as_json = run_app(work, args + ["--json"], env, preload)
    outcome = run_app(work, args, dict(env, ORVIX_APP_EXIT_STATUS="outcome"), preload)
    return text, as_json, outcome


def double_case(name, args, script="", want=None, setup=None, check=None):
    work = Workdir()
    try:
        if setup:
            args = setup(work, args)
        script = script.replace("IMAGE", work.join("fw.bin"))
        env = {"ORVIX_RECORD_SCRIPT": work.file("script.txt", script.encode()),
               "ORVIX_SOCKET": work.join("no-service.sock")}
        if setup:
            # A flash deletes its image: each run gets it back.
            text = run_app(work, args, env, DOUBLE)
            setup(work, args)
            as_json = run_app(work, args + ["--json"], env, DOUBLE)
            setup(work, args)
            outcome = run_app(work, args, dict(env, ORVIX_APP_EXIT_STATUS="outcome"), DOUBLE)
        else:
            text, as_json, outcome = three_runs(work, args, env, DOUBLE)
        doc = compare(name, text, as_json, outcome, want)
        if check and doc is not None:
            check(name, doc)
        return doc
    finally:
        work.close()


def failed(error, status=None, exit=1):
    want = {"ok": False, "error": error, "exit": exit}
    if status is not None:
        want["status"] = status
    return want


def good(status=None):
    want = {"ok": True, "error": None, "exit": 0}
    if status is not None:
        want["status"] = status
    return want


# --- usage, help, version, refused lines --------------------------------------

for args in ([], ["--help"], ["-h"]):
    work = Workdir()
    try:
        text = run_app(work, args, {}, DOUBLE)
        R.equal("%r: usage on stdout" % args, text.stdout, USAGE)
        R.equal("%r: status 0" % args, text.status, 0)
        doc = parse("%r --json" % args, run_app(work, args + ["--json"], {}, DOUBLE).stdout)
        if doc:
            R.equal("%r --json: object" % args, doc,
                    {"command": "usage", "ok": True, "usage": USAGE.decode()})
    finally:
        work.close()

work = Workdir()
try:
    text = run_app(work, ["--version"], {}, DOUBLE)
    R.check("--version: one line with the version", text.stdout.startswith(b"orvix-app ")
            and text.stdout.count(b"\n") == 1, repr(text.stdout))
    R.equal("--version: status", text.status, 0)
    doc = parse("--version --json", run_app(work, ["--json", "--version"], {}, DOUBLE).stdout)
    if doc:
        R.equal("--version --json: same version", doc.get("version"),
                text.stdout.decode().split()[1])
    # Words beside them keep today's refusal.
    for args in (["--help", "x"], ["--version", "--help"], ["-hx"]):
        o = run_app(work, args, {}, DOUBLE)
        R.equal("%r: still refused" % args, o.status, 255)
finally:
    work.close()

REFUSED = [
    (["--ExitFWUpdateMode"], "Please enter the fimware ID"),
    (["bogus"], "Invalid options ( bogus )"),
    (["--SendNMCommand"], "Please enter the NM command byte Cmd"),
    (["--SendNMCommand", "2e"] + ["01"] * 2049, "Too many request data bytes (2049), at most 2048"),
    (["--UploadFirmwareImage", "1", "2", "p" * 256],
     "Image path too long (256 characters), at most 255"),
    (["--FlashCompFWImage", "1", "2", "3"],
     "Please enter the FirmwareID, Component ID, Ctrl ID, size to allocate and image path"),
    (["-v", "2", "--createLogicalDev", "0", "-pdc", "33"],
     "PD count 33 is above the limit of 32\nInvalid options ( -v )"),
    (["-v"], "Missing argument for -v\nInvalid options ( -v )"),
]
for args, message in REFUSED:
    name = "refused %s" % " ".join(args)[:40]
    want = {"command": "usage", "ok": False, "error": "refused", "message": message, "exit": 255}
    double_case(name, args, "", want)

# --- single steps ----------------------------------------------------------------

STEPS = [
    ("enter", ["--EnterFWUpdateMode"], "send status=3 data=2a000000",
     dict(failed("status", 3), command="EnterFWUpdateMode", firmware_id=42)),
    ("enter ok", ["--EnterFWUpdateMode"], "send data=2a000000",
     dict(good(0), firmware_id=42)),
    ("enter ID 0", ["--EnterFWUpdateMode"], "send data=00000000",
     dict(failed("no_session", 0), firmware_id=0)),
    ("enter fails", ["--EnterFWUpdateMode"], "send rc=1", failed("send")),
    ("exit", ["--ExitFWUpdateMode", "77"], "send status=-2",
     dict(failed("status", -2), command="ExitFWUpdateMode", firmware_id=77)),
    ("exit fails", ["--ExitFWUpdateMode", "77"], "send rc=-1", failed("send")),
    ("prepare", ["--PrepareFirmwareUpdate", "5", "258", "-1"], "send status=0",
     dict(good(0), command="PrepareFirmwareUpdate", component_type=258)),
    ("prepare fails", ["--PrepareFirmwareUpdate", "5", "258", "4096"], "send rc=1",
     failed("send")),
    ("start", ["--StartFirmwareUpdate", "5", "7", "256", "4096"], "send status=4",
     dict(failed("status", 4), command="StartFirmwareUpdate")),
    ("start fails", ["--StartFirmwareUpdate", "5", "7", "256", "4096"], "send rc=1",
     failed("send")),
    ("verify", ["--VerifyFirmwareUpdate", "5", "7", "0", "99999999999"], "",
     dict(good(0), command="VerifyFirmwareUpdate")),
    ("verify fails", ["--VerifyFirmwareUpdate", "5", "7", "0", "1"], "send rc=1", failed("send")),
    ("activate", ["--activateFirmwareimage", "5", "7"], "",
     dict(good(0), command="activateFirmwareimage")),
    ("activate fails", ["--activateFirmwareimage", "5", "7"], "send rc=1", failed("send")),
    ("priority: prepare over upload",
     ["--PrepareFirmwareUpdate", "1", "2", "3", "--UploadFirmwareImage", "4", "5", "/none"], "",
     dict(good(0), command="PrepareFirmwareUpdate")),
]
for name, args, script, want in STEPS:
    double_case(name, args, script, want)


def with_image(data, name="fw.bin"):
    def setup(work, args):
        path = work.file(name, data)
        return [path if a == "IMAGE" else a for a in args]
    return setup


double_case("upload", ["--UploadFirmwareImage", "9", "3", "IMAGE"], "",
            dict(good(0), command="UploadFirmwareImage", image_size=130, pieces=2,
                 pieces_sent=2, unsent_tail=2),
            setup=with_image(pattern(130)))
double_case("upload refused", ["--UploadFirmwareImage", "9", "3", "IMAGE"], "send status=5",
            dict(failed("status", 5), pieces=3, pieces_sent=0),
            setup=with_image(pattern(192)))
double_case("upload missing", ["--UploadFirmwareImage", "9", "3", "/nonexistent/fw.bin"], "",
            dict(failed("open"), pieces_sent=0))
double_case("upload send fails", ["--UploadFirmwareImage", "9", "3", "IMAGE"],
            "send status=0\nsend rc=1", dict(failed("send"), pieces_sent=1),
            setup=with_image(pattern(192)))

# --- ME ----------------------------------------------------------------------------

double_case("nm", ["--SendNMCommand", "2e", "57", "01", "00"], "nm data=00570100112233",
            dict(good(), command="SendNMCommand", nm_command=0x2E, completion_code=0,
                 data=[0x57, 1, 0, 0x11, 0x22, 0x33]))
double_case("nm cc", ["--SendNMCommand", "0x2e"], "nm data=c1",
            dict(failed("completion_code"), completion_code=0xC1, data=[]))
# An error completion code shows no data bytes, in the text and here.
double_case("nm cc with bytes", ["--SendNMCommand", "0x2e"], "nm data=c1aabb",
            dict(failed("completion_code"), completion_code=0xC1, data=[]))
doc = double_case("nm long", ["--SendNMCommand", "2e"],
                  "nm data=%s length=4000" % ("00" + "ab" * 2047), good())
if doc:
    R.equal("nm long: 2047 data bytes", doc["data"], [0xAB] * 2047)
double_case("nm fail", ["--SendNMCommand", "2e"], "nm rc=1", failed("send"))

# --- one-shot flash --------------------------------------------------------------

IMAGE = pattern(2 * 16384 + 100)


def flash_setup(data=IMAGE, as_dir=False):
    def setup(work, args):
        path = work.join("fw.bin")
        if as_dir:
            os.makedirs(path, exist_ok=True)
        elif data is not None:
            work.file("fw.bin", data)
        return [path if a == "IMAGE" else a for a in args]
    return setup


def steps_are(names_ok, extra=None):
    def check(name, doc):
        R.equal(name + ": steps", [(s["step"], s["ok"]) for s in doc["steps"]], names_ok)
        for key, value in (extra or {}).items():
            R.equal("%s: %s" % (name, key), doc["steps"][value[0]].get(key), value[1])
    return check


FLASH = ["--FlashCompFWImage", "266", "3", "40000", "IMAGE"]
ENTER = "send data=2a000000\n"
ALL_OK = [("enter", True), ("prepare", True), ("upload", True), ("start", True),
          ("progress", True), ("exit", True)]
double_case("flash success", FLASH,
            ENTER + "progress value=30\nprogress value=70\nprogress value=100\n",
            dict(good(0), command="FlashCompFWImage", firmware_id=42, component_type=10,
                 progress=100, image_deleted=True),
            setup=flash_setup(),
            check=steps_are(ALL_OK, {"bytes_sent": (2, len(IMAGE)), "failed_queries": (4, 0)}))
FLASH_FAILS = [
    ("prepare refused", "prepare status=7", flash_setup(), "prepare", 7, False,
     [("enter", True), ("prepare", False), ("exit", True)]),
    ("second piece refused", "upload status=0\nupload status=3", flash_setup(), "upload", 3,
     False, [("enter", True), ("prepare", True), ("upload", False), ("exit", True)]),
    ("start refused", "start status=1", flash_setup(), "start", 1, True,
     [("enter", True), ("prepare", True), ("upload", True), ("start", False), ("exit", True)]),
    ("missing image", "", flash_setup(None), "upload", 0, False,
     [("enter", True), ("prepare", True), ("upload", False), ("exit", True)]),
    ("directory as image", "", flash_setup(as_dir=True), "upload", 0, False,
     [("enter", True), ("prepare", True), ("upload", False), ("exit", True)]),
    ("image shrinks", "upload truncate=IMAGE:20000", flash_setup(), "upload", 0, False,
     [("enter", True), ("prepare", True), ("upload", False), ("exit", True)]),
    ("progress 255", "progress value=40\nprogress value=255", flash_setup(), "progress", 0, True,
     ALL_OK[:4] + [("progress", False), ("exit", True)]),
    ("progress queries fail", "progress status=1 value=0\nprogress status=2 value=100",
     flash_setup(), "progress", 2, True, ALL_OK[:4] + [("progress", False), ("exit", True)]),
    ("exit refused", "send status=9", flash_setup(), "exit", 9, True,
     ALL_OK[:5] + [("exit", False)]),
]
for name, script, setup, error, status, deleted, steps in FLASH_FAILS:
    double_case("flash " + name, FLASH, ENTER + script,
                dict(failed(error, status), image_deleted=deleted),
                setup=setup, check=steps_are(steps))


def flash_no_session(name, first, error, status):
    double_case("flash " + name, FLASH, first, dict(failed("enter", status), image_deleted=False),
                setup=flash_setup(),
                check=steps_are([("enter", False)], {"error": (0, error)}))


flash_no_session("enter fails", "send rc=1", "send", None)
flash_no_session("ID 0", "send data=00000000", "no_session", 0)

# Enter is judged the same alone and as the flash's first step: a non-zero
# status fails it (the flash still goes on, as its text does, on any ID
# but 0).
double_case("flash enter status with an ID", FLASH, "send status=3 data=2a000000\n",
            dict(failed("enter", 3), image_deleted=True), setup=flash_setup(),
            check=steps_are([("enter", False)] + ALL_OK[1:], {"error": (0, "status")}))


# A directory's seek position is no image size.
def no_image_size(step=None):
    def check(name, doc):
        where = doc if step is None else doc["steps"][step]
        R.check(name + ": read or seek error", where.get("error") in ("read", "seek"),
                repr(where))
        R.check(name + ": no image size", "image_size" not in where and "pieces" not in where,
                repr(where))
    return check


def as_directory(work, args):
    os.makedirs(work.join("fw.bin"), exist_ok=True)
    return [work.join("fw.bin") if a == "IMAGE" else a for a in args]


double_case("upload directory", ["--UploadFirmwareImage", "9", "3", "IMAGE"], "",
            {"ok": False, "exit": 1, "pieces_sent": 0}, setup=as_directory,
            check=no_image_size())
double_case("flash directory: the upload step", FLASH, ENTER, {"ok": False, "exit": 1},
            setup=flash_setup(as_dir=True), check=no_image_size(2))


# An image that cannot be opened or read names its path, what it is and
# the system's reason; a FIFO, a socket or a character device is refused
# before anything is read (a FIFO with no writer must not hold the run).
def special_image(kind):
    def setup(work, args):
        path = work.join("fw.bin")
        if os.path.lexists(path):
            os.unlink(path)
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "socket":
            with socket.socket(socket.AF_UNIX) as s:
                s.bind(path)
        elif kind == "character_device":
            os.symlink("/dev/null", path)  # a link: nothing could remove the device
        return [path if a == "IMAGE" else a for a in args]
    return setup


def image_error(kind, errno_name, step=None, errors=("open",)):
    def check(name, doc):
        where = doc if step is None else doc["steps"][step]
        R.check(name + ": " + "/".join(errors), where.get("error") in errors, repr(where))
        got = where.get("image_error") or {}
        R.equal(name + ": path", got.get("path"), os.path.join(WORK_OF[name], "fw.bin"))
        R.equal(name + ": kind", got.get("kind"), kind)
        if errno_name is not None:
            R.equal(name + ": errno", got.get("errno"), errno_name)
        code = getattr(errno, got.get("errno") or "", None)
        R.equal(name + ": reason", got.get("reason"), os.strerror(code) if code else None)
    return check


WORK_OF = {}
IMAGE_FAULTS = [
    ("missing", flash_setup(None), None, "ENOENT", ("open",)),
    # The read fails (EISDIR), or the seek does: EINVAL on some file systems,
    # EOVERFLOW where a 32-bit offset cannot hold a directory's end.
    ("directory", flash_setup(as_dir=True), "directory", None, ("read", "seek")),
    ("fifo", special_image("fifo"), "fifo", "EINVAL", ("open",)),
    ("socket", special_image("socket"), "socket", "ENXIO", ("open",)),
    ("character device", special_image("character_device"), "character_device", "EINVAL",
     ("open",)),
]
if os.geteuid() != 0:  # root reads any file
    def unreadable(work, args):
        if os.path.exists(work.join("fw.bin")):
            os.chmod(work.join("fw.bin"), 0o600)
        os.chmod(work.file("fw.bin", b"x" * 100), 0)
        return [work.join("fw.bin") if a == "IMAGE" else a for a in args]
    IMAGE_FAULTS.append(("unreadable", unreadable, "file", "EACCES", ("open",)))
for what, setup, kind, errno_name, errors in IMAGE_FAULTS:
    for name, args, script, want, step in [
            ("upload image " + what, ["--UploadFirmwareImage", "9", "3", "IMAGE"], "",
             {"ok": False, "exit": 1, "pieces_sent": 0}, None),
            ("flash image " + what, FLASH, ENTER, dict(failed("upload"), image_deleted=False), 2)]:
        def remember(work, args, setup=setup, name=name):
            WORK_OF[name] = work.path
            return setup(work, args)
        double_case(name, args, script, want, setup=remember,
                    check=image_error(kind, errno_name, step, errors))

# A report that cannot be written is a failure, with --json and with the
# outcome setting; plain text keeps its status.
work = Workdir()
try:
    env = dict(os.environ)
    for key in ("ORVIX_APP_EXIT_STATUS", "ORVIX_APP_PROGRESS"):
        env.pop(key, None)
    env.update({"ORVIX_RECORD_LOG": work.join("record.log"), "TROVA_LOG": work.join("trova.log"),
                "ORVIX_RECORD_SCRIPT": work.file("script.txt", b"send data=2a000000\n")})
    for name, args, extra, want in [
            ("--json", ["--EnterFWUpdateMode", "--json"], {}, 1),
            ("outcome setting", ["--EnterFWUpdateMode"], {"ORVIX_APP_EXIT_STATUS": "outcome"}, 1),
            ("plain text", ["--EnterFWUpdateMode"], {}, 0),
            ("--json usage", ["--json"], {}, 1)]:
        full, full_env = t.command([APP] + args, [DOUBLE], dict(env, **extra), False)
        with open("/dev/full", "wb") as full_out:
            proc = subprocess.run(full, env=full_env, stdout=full_out, stderr=subprocess.PIPE,
                                  timeout=120)
        R.equal("stdout full, %s: status" % name, proc.returncode, want)
        said = b"orvix-app: cannot write standard output" in proc.stderr
        R.equal("stdout full, %s: the reason on stderr" % name, said, want == 1)
finally:
    work.close()


# --- RAID, on the simulated service ---------------------------------------------

class Service:
    def __init__(self, work, scenario):
        self.socket = work.join("orvix.sock")
        self.proc = t.start_simd(["--socket", self.socket, "--state", work.join("state"),
                                  "--scenario", work.file("scenario.json", json.dumps(scenario).encode())],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.proc.stderr.close()


SAMPLE = json.load(open(t.source_path("examples", "sim-bmc.json")))


def raid_cases(scenario, cases):
    """Each case on a fresh service (the configuration commands change it),
    run in the three ways."""
    for name, args, want, check in cases:
        work = Workdir()
        service = Service(work, scenario)
        try:
            env = {"ORVIX_SOCKET": service.socket}
            text = run_app(work, args, env, SLEEP)
            service.stop()
            service = Service(work, scenario)
            env = {"ORVIX_SOCKET": service.socket}
            as_json = run_app(work, args + ["--json"], env, SLEEP)
            service.stop()
            service = Service(work, scenario)
            env = {"ORVIX_SOCKET": service.socket}
            outcome = run_app(work, args, dict(env, ORVIX_APP_EXIT_STATUS="outcome"), SLEEP)
            doc = compare(name, text, as_json, outcome, want)
            if check and doc is not None:
                check(name, doc)
        finally:
            service.stop()
            work.close()


def items_ok(count):
    def check(name, doc):
        R.equal(name + ": count", doc["count"], count)
        R.equal(name + ": items", [i["ok"] for i in doc["items"]], [True] * count)
    return check


def item_ids(ids):
    def check(name, doc):
        R.equal(name + ": item ids", [i["id"] for i in doc["items"]], ids)
    return check


def pd_check(name, doc):
    items_ok(8)(name, doc)
    pd = doc["items"][0]
    R.equal(name + ": enum as code and name", pd["state"], {"code": 6, "name": "ONLINE"})
    R.equal(name + ": size in blocks and in MB as shown", pd["size_mb"], pd["size_blocks"] >> 11)


RAID = [
    ("adapters v1", ["-v", "1", "--getRAIDAdapterInfo"], dict(good(0), command="getRAIDAdapterInfo"),
     item_ids([0])),
    ("adapters v2", ["-v", "2", "--getRAIDAdapterInfo"], good(0), None),
    ("pd v2", ["-v", "2", "--getPhyDrvInfo", "0"], dict(good(0), command="getPhyDrvInfo"),
     pd_check),
    ("pd v1", ["-v", "1", "--getPhyDrvInfo", "0"], good(0), items_ok(7)),
    ("pd no such controller", ["-v", "2", "--getPhyDrvInfo", "5"],
     dict(failed("status", 3), count=0, items=[]), None),
    ("pd vendor refused", ["-v", "3", "--getPhyDrvInfo", "0"],
     dict(failed("vendor"), message="Please select correct vendor number"), None),
    ("ld v2", ["-v", "2", "--getLogDrvInfo", "0"], dict(good(0), command="getLogDrvInfo"),
     items_ok(2)),
    ("ld v1", ["-v", "1", "--getLogDrvInfo", "0"], good(0), items_ok(1)),
    ("arrays", ["--getCtrlArray", "0"], dict(good(0), command="getCtrlArray"), items_ok(1)),
    ("arrays no such controller", ["--getCtrlArray", "7"], failed("status", 3), None),
    ("health v2", ["-v", "2", "--getCtrlHealth", "0"], dict(good(0), command="getCtrlHealth"),
     lambda n, d: R.check(n + ": health", "ctrl_status" in d.get("health", {}))),
    ("health v1", ["-v", "1", "--getCtrlHealth", "0"], good(0),
     lambda n, d: R.check(n + ": no family-2 fields", "ctrl_status" not in d["health"])),
    ("health refused", ["-v", "2", "--getCtrlHealth", "9"], failed("status", 3),
     lambda n, d: R.check(n + ": no record", "health" not in d)),
    ("bbu", ["-v", "2", "--getBBUInfo", "0"], dict(good(0), command="getBBUInfo"),
     lambda n, d: R.check(n + ": bbu", "voltage" in d.get("bbu", {}))),
    ("properties read", ["--manageCtrlProperties", "0", "-op", "0"],
     dict(good(0), command="manageCtrlProperties"),
     lambda n, d: R.check(n + ": properties", "irp" in d.get("properties", {}))),
    ("properties on family 1", ["-v", "1", "--manageCtrlProperties", "0", "-op", "0"],
     good(0), None),
    ("create", ["-v", "2", "--createLogicalDev", "0", "-prl", "1", "-s", "1000", "-ss", "7",
                "-pc", "0", "-a", "1", "-pdc", "2", "-pdid", "4", "5"],
     dict(good(0), command="createLogicalDev"), None),
    ("create refused", ["-v", "2", "--createLogicalDev", "0", "-prl", "1", "-s", "1000",
                        "-ss", "7", "-pc", "0", "-a", "1", "-pdc", "1", "-pdid", "999"],
     failed("status"), None),
    ("delete", ["-v", "2", "--deleteLogicalDev", "0", "-ld", "0"],
     dict(good(0), command="deleteLogicalDev", result=0), None),
    ("delete missing", ["-v", "2", "--deleteLogicalDev", "0", "-ld", "77"],
     dict(failed("status", 4), result=4), None),
    ("manage array", ["--manageArray", "0", "-op", "9", "-an", "0", "-pdc", "0"],
     dict(failed("status"), command="manageArray"), None),
    ("spare", ["--managesSpare", "0", "-op", "0", "-pd", "77", "-an", "0", "-t", "1"],
     dict(failed("status"), command="managesSpare"), None),
    ("spare no such PD", ["-v", "1", "--managesSpare", "0", "-op", "1", "-pd", "8", "-an", "0"],
     dict(failed("status", 4), result=4), None),
]
raid_cases(SAMPLE, RAID)

# An item whose query went unanswered: its id and ok false, not the
# previous item again.
dropped = dict(SAMPLE)
dropped["faults"] = {"drop": [{"command": 4, "target": 12, "occurrence": 2}]}


def one_dropped(name, doc):
    R.equal(name + ": items", [i["ok"] for i in doc["items"]], [True, False] + [True] * 6)
    R.equal(name + ": failed item", doc["items"][1], {"id": doc["items"][1]["id"], "ok": False,
                                                     "error": "send"})


raid_cases(dropped, [("pd item dropped", ["-v", "2", "--getPhyDrvInfo", "0"],
                      dict(failed("items", 0), count=8), one_dropped)])

# No service: every RAID command's send fails.
work = Workdir()
try:
    env = {"ORVIX_SOCKET": work.join("none.sock")}
    for args in (["-v", "2", "--getPhyDrvInfo", "0"], ["-v", "1", "--getRAIDAdapterInfo"],
                 ["--getCtrlArray", "0"], ["-v", "2", "--getBBUInfo", "0"],
                 ["-v", "2", "--deleteLogicalDev", "0", "-ld", "1"]):
        text, as_json, outcome = three_runs(work, args, env, SLEEP)
        compare("no service %s" % " ".join(args), text, as_json, outcome, failed("send"))
finally:
    work.close()

# More controllers than the report holds, through the double.
work = Workdir()
try:
    env = {"ORVIX_RECORD_SCRIPT": work.file("s.txt", b"send data=0b\n"),
           "ORVIX_SOCKET": work.join("none.sock")}
    text, as_json, outcome = three_runs(work, ["-v", "1", "--getRAIDAdapterInfo"], env, DOUBLE)
    compare("eleven controllers", text, as_json, outcome, dict(failed("count", 0), count=11))
finally:
    work.close()

R.finish()
