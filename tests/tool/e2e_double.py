"""orvix-app from the staged install, with every platform call and wait
recorded by an LD_PRELOAD double and answered from a script."""

import os

import orvixtest as t
from tooltest import APP, USAGE, Workdir, le32, pattern, record

DOUBLE = os.environ["ORVIX_TOOL_DOUBLE"]
R = t.Results()


class Outcome:
    def __init__(self, proc, events, trova):
        self.stdout = proc.stdout
        self.stderr = proc.stderr
        self.status = proc.returncode
        self.events = events  # list of (kind, fields, hex)
        self.trova = trova

    def kinds(self):
        return [e[0] for e in self.events]

    def sends(self):
        """Each request record, padded back to its 65548 bytes."""
        out = []
        for kind, fields, data in self.events:
            if kind == "send":
                raw = bytes.fromhex(data)
                out.append((int(fields[0]), raw + bytes(65548 - len(raw))))
        return out

    def uploads(self):
        return [(fields, bytes.fromhex(data)) for kind, fields, data in self.events
                if kind == "upload"]


def run(work, args, script="", watch=None):
    log = work.join("record.log")
    trova = work.join("trova.log")
    script_path = work.file("script.txt", script.encode())
    env = dict(os.environ)
    env.update({
        "ORVIX_RECORD_LOG": log,
        "ORVIX_RECORD_SCRIPT": script_path,
        "TROVA_LOG": trova,
        # Nothing may reach a real service: the double answers everything.
        "ORVIX_SOCKET": work.join("no-service.sock"),
    })
    env.pop("ORVIX_RECORD_WATCH", None)
    if watch:
        env["ORVIX_RECORD_WATCH"] = watch
    proc = t.run([APP] + list(args), preload=[DOUBLE], env=env, timeout=120)
    events = []
    for line in work.read("record.log").decode().splitlines():
        words = line.split(" ")
        kind, rest = words[0], words[1:]
        data = ""
        if kind == "send" and len(rest) > 1:
            data = rest[1]
            rest = rest[:1] + rest[2:]
        elif kind == "upload" and len(rest) > 4 and not rest[4].startswith("image="):
            data = rest[4]
            rest = rest[:4] + rest[5:]
        elif kind == "nm" and len(rest) > 2 and not rest[2].startswith("image="):
            data = rest[2]
            rest = rest[:2] + rest[3:]
        events.append((kind, rest, data))
    return Outcome(proc, events, work.read("trova.log"))


def case(name, args, script="", watch=None, setup=None):
    work = Workdir()
    try:
        if setup:
            args = setup(work, args)
        return run(work, args, script, watch)
    finally:
        work.close()


# --- usage and refused command lines ------------------------------------

o = case("usage", [])
R.equal("usage: stdout", o.stdout, USAGE)
R.equal("usage: status", o.status, 0)
R.equal("usage: nothing called", o.events, [])

REFUSED = [
    (["--ExitFWUpdateMode"], b"Please enter the fimware ID", b""),
    (["bogus"], b"Invalid options ( bogus ) \n", b""),
    (["--SendNMCommand"], b"Please enter the NM command byte Cmd\n", b""),
    (["--SendNMCommand", "2e"] + ["01"] * 2049,
     b"Too many request data bytes (2049), at most 2048\n", b""),
    (["--UploadFirmwareImage", "1", "2", "p" * 256],
     b"Image path too long (256 characters), at most 255\n", b""),
    (["--FlashCompFWImage", "1", "2", "3"], b"",
     b"<130>[orvix_app:684]Please enter the FirmwareID, Component ID, Ctrl ID, size to allocate"
     b" and image path\n"),
]
for args, before, trova in REFUSED:
    o = case("refused", args)
    name = "refused %s" % " ".join(args)[:40]
    R.equal(name + ": stdout", o.stdout, before + USAGE)
    R.equal(name + ": status", o.status, 255)
    R.equal(name + ": nothing called", o.events, [])
    R.equal(name + ": debug log", o.trova, trova)

o = case("mixed", ["--EnterFWUpdateMode", "--getCtrlArray", "1"])
R.check("mixed RAID and update words: ends with the update parser's refusal",
        o.stdout.endswith(b"Invalid options ( --getCtrlArray ) \n" + USAGE), repr(o.stdout[-200:]))
R.equal("mixed: status", o.status, 255)
R.equal("mixed: nothing sent", o.sends(), [])

# --- single steps: exact requests, printed lines, exit status 0 ----------

STEPS = [
    ("enter", ["--EnterFWUpdateMode"], "send status=3 data=2a000000",
     b"\n Enter FW update mode, Firmware ID is 42 \n", record(1, 0, 0, 0)),
    ("enter fails", ["--EnterFWUpdateMode"], "send rc=1",
     b"Error while entering into fimware update mode\n", record(1, 0, 0, 0)),
    ("exit", ["--ExitFWUpdateMode", "77"], "send status=-2",
     b"The Response status is -2\n", record(2, 0, 0, 4, le32(77))),
    ("exit fails", ["--ExitFWUpdateMode", "77"], "send rc=-1",
     b"Error while exiting into fimware update mode\n", record(2, 0, 0, 4, le32(77))),
    ("prepare", ["--PrepareFirmwareUpdate", "5", "258", "-1"], "send status=0",
     b"The Response status is 0 ", record(1, 2, 1, 8, le32(5) + le32(-1))),
    ("prepare fails", ["--PrepareFirmwareUpdate", "5", "258", "4096"], "send rc=1",
     b"APP :: Error while Preparing for Firmware Update..\n",
     record(1, 2, 1, 8, le32(5) + le32(4096))),
    ("start", ["--StartFirmwareUpdate", "5", "7", "256", "4096"], "send status=4",
     b"The Response status is 4 ", record(3, 7, 1, 12, le32(5) + le32(256) + le32(4096))),
    ("start fails", ["--StartFirmwareUpdate", "5", "7", "256", "4096"], "send rc=1",
     b"APP :: Error while Updating the Firmware Image..\n",
     record(3, 7, 1, 12, le32(5) + le32(256) + le32(4096))),
    ("verify", ["--VerifyFirmwareUpdate", "5", "7", "0", "99999999999"], "",
     b"The Response status is 0 ", record(4, 7, 1, 12, le32(5) + le32(0) + le32(2147483647))),
    ("verify fails", ["--VerifyFirmwareUpdate", "5", "7", "0", "1"], "send rc=1",
     b"APP :: Error while Verifying the Firmware Image..\n",
     record(4, 7, 1, 12, le32(5) + le32(0) + le32(1))),
    ("activate", ["--activateFirmwareimage", "5", "7"], "",
     b"The Response status is 0 ", record(5, 7, 1, 4, le32(5))),
    ("activate fails", ["--activateFirmwareimage", "5", "7"], "send rc=1",
     b"APP :: Error while activating  the Firmware Image..\n", record(5, 7, 1, 4, le32(5))),
    ("priority: prepare over upload",
     ["--PrepareFirmwareUpdate", "1", "2", "3", "--UploadFirmwareImage", "4", "5", "/none"], "",
     b"The Response status is 0 ", record(1, 5, 1, 8, le32(4) + le32(3))),
]
for name, args, script, out, request in STEPS:
    o = case(name, args, script)
    R.equal(name + ": stdout", o.stdout, out)
    R.equal(name + ": status", o.status, 0)
    R.equal(name + ": stderr", o.stderr, b"")
    sends = o.sends()
    R.equal(name + ": one request", len(sends), 1)
    if sends:
        R.equal(name + ": wait limit", sends[0][0], 60)
        R.check(name + ": request bytes", sends[0][1] == request,
                "got %s" % sends[0][1][:24].hex())

# --- 64-byte upload ---------------------------------------------------------

image = pattern(130)


def with_image(data, name="fw.bin"):
    def setup(work, args):
        path = work.file(name, data)
        return [path if a == "IMAGE" else a for a in args]
    return setup


o = case("upload", ["--UploadFirmwareImage", "9", "3", "IMAGE"], "",
         setup=with_image(image))
R.equal("upload 130 bytes: stdout", o.stdout,
        b"In iteration 0 \nThe Response status is 0 In iteration 1 \nThe Response status is 0 ")
want = [record(2, 3, 1, 70, le32(9) + b"\x40\x00" + image[i * 64:(i + 1) * 64]) for i in range(2)]
R.check("upload 130 bytes: two whole pieces, exact bytes", [s[1] for s in o.sends()] == want)

o = case("upload refused", ["--UploadFirmwareImage", "9", "3", "IMAGE"],
         "send status=5", setup=with_image(pattern(192)))
R.equal("upload piece refused: stdout", o.stdout,
        b"In iteration 0 \nThe Response status is 5 Error in uploading the image \n")
R.equal("upload piece refused: no further piece", len(o.sends()), 1)

o = case("upload missing", ["--UploadFirmwareImage", "9", "3", "/nonexistent/fw.bin"])
R.equal("upload missing image: stdout", o.stdout, b"APP::Error in opening the FWImage ..\n")
R.equal("upload missing image: status", o.status, 0)

# --- ME pass-through --------------------------------------------------------

DASHES = b"-" * 54 + b"\n"
HEAD = DASHES + b"  Response from ME  \n" + DASHES
o = case("nm", ["--SendNMCommand", "2e", "57", "01", "00"], "nm data=00570100112233")
R.equal("nm: stdout", o.stdout,
        HEAD + b"Completion Code : 00\n  Response Data : \n57 01 00 11 22 33 \n")
R.equal("nm: call", o.events, [("nm", ["2e", "3"], "570100")])

o = case("nm cc", ["--SendNMCommand", "0x2e"], "nm data=c1")
R.equal("nm error completion code: stdout", o.stdout, HEAD + b"Completion Code : c1\n")
R.equal("nm command alone: no data", o.events, [("nm", ["2e", "0"], "")])

long_answer = "00" + "ab" * 2047
o = case("nm long", ["--SendNMCommand", "2e"], "nm data=%s length=4000" % long_answer)
body = o.stdout[len(HEAD + b"Completion Code : 00\n  Response Data : \n"):]
R.equal("nm length above 2048: status", o.status, 0)
R.equal("nm length above 2048: 2047 data bytes printed", body.count(b"ab "), 2047)
R.equal("nm length above 2048: 31 then 32 per line",
        [len(x) // 3 for x in body.split(b"\n")[:-1]][:3], [31, 32, 32])

o = case("nm fail", ["--SendNMCommand", "2e"], "nm rc=1")
R.equal("nm failure: stdout", o.stdout, b"Error while send NM OEM command from app\n")
R.equal("nm failure: status", o.status, 0)

# --- one-shot flash ---------------------------------------------------------

ENTER42 = b"\n Enter FW update mode, Firmware ID is 42 \n"
PREPARE_OK = b"\n Prepare firmware update SUCCESS !\n"
UPLOAD_OK = b"\n Upload firmware image SUCCESS !\n"
START_OK = b"\n Start firmware update task SUCCESS !\n"
EXIT_OK = b"The Response status is 0\n"
EXIT42 = record(2, 0, 0, 4, le32(42))
L = {n: b"<130>[orvix_app:%d]" % n for n in (329, 343, 388, 396, 409, 427)}
PREPARE_FAIL = L[388] + b"\n Prepare firmware update FAILURE...\n"
UPLOAD_FAIL = L[396] + b"\n Upload firmware image FAILURE...\n"
START_FAIL = L[409] + b"\n Start firmware update task FAILURE...\n"
PROGRESS_FAIL = L[427] + b"\n Get update progress FAILURE...\n"
IMAGE = pattern(2 * 16384 + 100)


def flash(name, script, data=IMAGE, image_name="fw.bin", dir_image=False):
    work = Workdir()
    try:
        if dir_image:
            path = work.join(image_name)
            os.mkdir(path)
        elif data is None:
            path = work.join(image_name)
        else:
            path = work.file(image_name, data)
        script = script.replace("IMAGE", path)
        o = run(work, ["--FlashCompFWImage", "266", "3", "40000", path],
                "send data=2a000000\n" + script, watch=path)
        o.image_left = os.path.exists(path)
        return o
    finally:
        work.close()


def check_flash(name, o, out, trova, image_left, kinds):
    R.equal(name + ": stdout", o.stdout, out)
    R.equal(name + ": status", o.status, 0)
    R.equal(name + ": stderr", o.stderr, b"")
    R.equal(name + ": debug log", o.trova, trova)
    R.equal(name + ": image left", o.image_left, image_left)
    R.equal(name + ": calls", o.kinds(), kinds)
    sends = o.sends()
    R.check(name + ": enter first, exit last",
            len(sends) == 2 and sends[0][1] == record(1, 0, 0, 0) and sends[-1][1] == EXIT42
            and o.events[-1][0] == "send")


o = flash("success", "progress value=30\nprogress value=70\nprogress value=100\n")
check_flash("flash success", o, ENTER42 + PREPARE_OK + UPLOAD_OK + START_OK + EXIT_OK, b"",
            False, ["send", "prepare", "upload", "upload", "upload", "start",
                    "progress", "sleep", "progress", "sleep", "progress", "sleep", "send"])
ev = {k: [e for e in o.events if e[0] == k] for k in ("prepare", "start", "progress", "sleep")}
R.equal("flash: prepare arguments", ev["prepare"][0][1][:5], ["42", "10", "3", "40000", "1"])
R.equal("flash: start arguments", ev["start"][0][1][:4], ["42", "10", "3", "1"])
R.equal("flash: progress arguments", ev["progress"][0][1][:4], ["42", "10", "1", "1"])
R.equal("flash: every wait is 3 seconds", [e[1][0] for e in ev["sleep"]], ["3"] * 3)
R.equal("flash: pieces", [(f[:4], len(d)) for f, d in o.uploads()],
        [(["42", "10", str(n), "1"], n) for n in (16384, 16384, 100)])
R.equal("flash: pieces carry the image", b"".join(d for f, d in o.uploads()), IMAGE)
R.check("flash: image present while uploading, gone at start",
        all(e[1][-1] == "image=yes" for e in o.events if e[0] in ("prepare", "upload"))
        and ev["start"][0][1][-1] == "image=no")

FAILS = [
    ("prepare refused", "prepare status=7", IMAGE, False,
     ENTER42 + EXIT_OK, PREPARE_FAIL, True, ["send", "prepare", "send"]),
    ("second piece refused", "upload status=0\nupload status=3", IMAGE, False,
     ENTER42 + PREPARE_OK + EXIT_OK, UPLOAD_FAIL, True,
     ["send", "prepare", "upload", "upload", "send"]),
    ("start refused", "start status=1", IMAGE, False,
     ENTER42 + PREPARE_OK + UPLOAD_OK + EXIT_OK, START_FAIL, False,
     ["send", "prepare", "upload", "upload", "upload", "start", "send"]),
    ("missing image", "", None, False,
     ENTER42 + PREPARE_OK + EXIT_OK, L[329] + b"APP::Error in opening the FWImage ..\n" + UPLOAD_FAIL,
     False, ["send", "prepare", "send"]),
    ("empty image", "", b"", False,
     ENTER42 + PREPARE_OK + UPLOAD_OK + START_OK + EXIT_OK, b"", False,
     ["send", "prepare", "start", "progress", "sleep", "send"]),
    ("image shrinks mid-upload", "upload truncate=IMAGE:20000", IMAGE, False,
     ENTER42 + PREPARE_OK + EXIT_OK, UPLOAD_FAIL, True,
     ["send", "prepare", "upload", "upload", "send"]),
    ("progress 255 ends without a wait", "progress value=40\nprogress value=255", IMAGE, False,
     ENTER42 + PREPARE_OK + UPLOAD_OK + START_OK + EXIT_OK, b"", False,
     ["send", "prepare", "upload", "upload", "upload", "start", "progress", "sleep", "progress",
      "send"]),
    ("progress queries fail", "progress status=1 value=0\nprogress status=2 value=100", IMAGE,
     False, ENTER42 + PREPARE_OK + UPLOAD_OK + START_OK + EXIT_OK, PROGRESS_FAIL * 2, False,
     ["send", "prepare", "upload", "upload", "upload", "start", "progress", "sleep", "progress",
      "sleep", "send"]),
]
for name, script, data, as_dir, out, trova, left, kinds in FAILS:
    o = flash(name, script, data)
    check_flash("flash " + name, o, out, trova, left, kinds)

o = flash("directory", "", dir_image=True)
R.equal("flash directory as image: stdout", o.stdout, ENTER42 + PREPARE_OK + EXIT_OK)
R.check("flash directory as image: upload failure logged", o.trova.endswith(UPLOAD_FAIL),
        repr(o.trova))
R.check("flash directory as image: directory kept", o.image_left)
R.equal("flash directory as image: calls", o.kinds(), ["send", "prepare", "send"])

for name, script, out in [
        ("enter fails", "", b"Error while entering into fimware update mode\n"),
        ("service hands out ID 0", "", b"\n Enter FW update mode, Firmware ID is 0 \n")]:
    work = Workdir()
    try:
        path = work.file("fw.bin", IMAGE)
        first = "send rc=1" if name == "enter fails" else "send data=00000000"
        o = run(work, ["--FlashCompFWImage", "1", "3", "40000", path], first, watch=path)
        R.equal("flash %s: stdout" % name, o.stdout, out)
        R.equal("flash %s: only enter" % name, o.kinds(), ["send"])
        R.check("flash %s: image kept" % name, os.path.exists(path))
    finally:
        work.close()

R.finish()
