"""The installed completion in a real interactive bash with bash-completion
loaded, on a pseudo-terminal: bash-completion finds it under the prefix's
share/ by itself, and what the keys put on the line comes back as the
arguments a command would receive."""

import os
import select
import shlex
import shutil
import subprocess
import tempfile
import time

import orvixtest as t

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
END = b"@@END@@"
R = t.Results()
if not os.path.isfile(BASH_COMPLETION):
    t.skip("bash-completion is not installed (scripts/install-deps.sh installs it)")


class Shell:
    """bash -i on a pseudo-terminal; line() types keys and returns the
    words the finished line would pass to a command."""

    def __init__(self, home, cwd):
        rc = os.path.join(home, "rc")
        with open(rc, "w") as f:
            f.write('PS1="$ "; PROMPT_COMMAND=\n'
                    ". %s\n"
                    'show() { printf "[%%s]\\n" "$@"; echo "@@END""@@"; }\n'
                    % shlex.quote(BASH_COMPLETION))
        inputrc = os.path.join(home, "inputrc")
        with open(inputrc, "w") as f:
            f.write("set bell-style none\nset horizontal-scroll-mode on\n")
        env = {"HOME": home, "TERM": "dumb", "INPUTRC": inputrc, "LANG": "C.UTF-8",
               "PATH": t.stage_path("bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
               "XDG_DATA_DIRS": t.stage_path("share") + ":/usr/share",
               "BASH_COMPLETION_USER_DIR": os.path.join(home, "none")}
        self.master, slave = os.openpty()
        self.proc = subprocess.Popen(["bash", "--noprofile", "--rcfile", rc, "-i"], cwd=cwd,
                                     env=env, stdin=slave, stdout=slave, stderr=slave,
                                     start_new_session=True)
        os.close(slave)

    def read_until(self, marker, timeout=30):
        data = b""
        deadline = time.monotonic() + timeout
        while marker not in data:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.master], [], [], max(left, 0))
            if not ready:
                raise RuntimeError("no %r from bash; it wrote %r" % (marker, data[-2000:]))
            chunk = os.read(self.master, 65536)
            if not chunk:
                raise RuntimeError("bash ended; it wrote %r" % data[-2000:])
            data += chunk
        return data

    def line(self, keys):
        # The keys, then "show " in front of whatever they left, then Enter.
        os.write(self.master, keys + b"\x01show \r")
        out = self.read_until(END + b"\r\n")
        words = []
        for row in out.split(b"\r\n"):
            if row.startswith(b"[") and row.endswith(b"]"):
                words.append(row[1:-1].decode())
        return words

    def close(self):
        os.write(self.master, b"exit\r")
        try:
            self.proc.wait(timeout=30)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
            os.close(self.master)


top = tempfile.mkdtemp(prefix="orvix completion ")
try:
    images = os.path.join(top, "image dir")
    os.mkdir(images)
    for name in ("my image.bin", "cpld.bin", "we'ird $x (1).bin"):
        open(os.path.join(images, name), "wb").close()
    home = os.path.join(top, "home")
    os.mkdir(home)
    shell = Shell(home, images)
    shell.read_until(b"$ ")
    app = ["orvix-app"]
    TAB, ALL = b"\t", b"\x1b*"  # complete; insert every completion (M-*)
    cases = [
        ("a file name holding a space", b"orvix-app --UploadFirmwareImage 1 2 my" + TAB,
         app + ["--UploadFirmwareImage", "1", "2", "my image.bin"]),
        ("a file name with quote, dollar and brackets", b"orvix-app --FlashCompFWImage 2 0 9 we" + TAB,
         app + ["--FlashCompFWImage", "2", "0", "9", "we'ird $x (1).bin"]),
        ("a typed-out backslash", b"orvix-app --UploadFirmwareImage 1 2 my\\ i" + TAB,
         app + ["--UploadFirmwareImage", "1", "2", "my image.bin"]),
        ("the values of -v", b"orvix-app -v " + ALL, app + ["-v", "1", "2"]),
        ("a command's options", b"orvix-app -v 2 --createLogicalDev 0 -" + ALL,
         app + ["-v", "2", "--createLogicalDev", "0",
                "-a", "-pc", "-pdc", "-pdid", "-prl", "-s", "-ss"]),
        ("an option of the command by its prefix", b"orvix-app -v 2 --deleteLogicalDev 0 -" + TAB,
         app + ["-v", "2", "--deleteLogicalDev", "0", "-ld"]),
        ("a command by its prefix", b"orvix-app --Ent" + TAB, app + ["--EnterFWUpdateMode"]),
    ]
    for name, keys, want in cases:
        R.equal(name, shell.line(keys), want)
    shell.close()
finally:
    shutil.rmtree(top, ignore_errors=True)
R.finish()
