"""The installed completion in a real interactive bash on a pseudo-terminal,
with bash-completion loaded (it finds the completion under the prefix's
share/ by itself) and with the completion file alone: what the keys put on
the line comes back as the arguments a command would receive, and a word
that would run a command if evaluated runs nothing."""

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
COMPLETION = t.stage_path("share", "bash-completion", "completions", "orvix-app")
R = t.Results()


class Shell:
    """bash -i on a pseudo-terminal; line() types keys and returns the
    words the finished line would pass to a command."""

    def __init__(self, home, cwd, loaded):
        rc = os.path.join(home, "rc")
        with open(rc, "w") as f:
            f.write('PS1="$ "; PROMPT_COMMAND=\n'
                    ". %s\n"
                    'show() { printf "[%%s]\\n" "$@"; echo "@@END""@@"; }\n'
                    % shlex.quote(loaded))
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
        try:
            out = self.read_until(END + b"\r\n", timeout=10)
        except RuntimeError as e:
            # A quote left open: bash waits for the rest of the line.
            os.write(self.master, b"\x03")
            self.read_until(b"$ ")
            return [str(e)]
        # Each word in brackets, from the first "[" of a row to the "]" that
        # ends a row (a word may hold a line break).
        words = []
        text = out[out.rfind(b"show "):] if b"show " in out else out
        word = None
        for row in text.split(b"\r\n"):
            if word is None and row.startswith(b"["):
                word = row[1:]
            elif word is not None:
                word += b"\n" + row
            else:
                continue
            if word.endswith(b"]"):
                words.append(word[:-1].decode())
                word = None
        return words

    def close(self):
        os.write(self.master, b"exit\r")
        try:
            self.proc.wait(timeout=30)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
            os.close(self.master)


NAMES = ("my image.bin", "cpld.bin", "we'ird $x (1).bin", 'back\\slash "q".bin',
         "new\nline.bin")


def session(loaded, top):
    images = os.path.join(top, "image dir")
    home = os.path.join(top, "home")
    shell = Shell(home, images, loaded)
    shell.read_until(b"$ ")
    app = ["orvix-app"]
    TAB, ALL = b"\t", b"\x1b*"  # complete; insert every completion (M-*)
    upload = app + ["--UploadFirmwareImage", "1", "2"]
    cases = [
        ("a file name holding a space", b"orvix-app --UploadFirmwareImage 1 2 my" + TAB,
         upload + ["my image.bin"]),
        ("a file name with quote, dollar and brackets", b"orvix-app --FlashCompFWImage 2 0 9 we" + TAB,
         app + ["--FlashCompFWImage", "2", "0", "9", "we'ird $x (1).bin"]),
        ("a typed-out backslash", b"orvix-app --UploadFirmwareImage 1 2 my\\ i" + TAB,
         upload + ["my image.bin"]),
        ("a quoted start", b"orvix-app --UploadFirmwareImage 1 2 'my i" + TAB,
         upload + ["my image.bin"]),
        ("a double-quoted start", b'orvix-app --UploadFirmwareImage 1 2 "we\'ird $' + TAB,
         upload + ["we'ird $x (1).bin"]),
        ("a name with a backslash and double quotes", b"orvix-app --UploadFirmwareImage 1 2 ba" + TAB,
         upload + ['back\\slash "q".bin']),
        ("a name with a line break", b"orvix-app --UploadFirmwareImage 1 2 new" + TAB,
         upload + ["new\nline.bin"]),
        ("a folder, then a file in it", b"orvix-app --UploadFirmwareImage 1 2 su" + TAB + b"c" + TAB,
         upload + ["sub dir/cpld.bin"]),
        ("a path from the home folder", b"orvix-app --UploadFirmwareImage 1 2 ~/ho" + TAB,
         upload + [os.path.join(home, "home image.bin")]),
        ("the values of -v", b"orvix-app -v " + ALL, app + ["-v", "1", "2"]),
        ("a command's options", b"orvix-app -v 2 --createLogicalDev 0 -" + ALL,
         app + ["-v", "2", "--createLogicalDev", "0",
                "-a", "-pc", "-pdc", "-pdid", "-prl", "-s", "-ss"]),
        ("an option of the command by its prefix", b"orvix-app -v 2 --deleteLogicalDev 0 -" + TAB,
         app + ["-v", "2", "--deleteLogicalDev", "0", "-ld"]),
        ("a command by its prefix", b"orvix-app --Ent" + TAB, app + ["--EnterFWUpdateMode"]),
    ]
    which = "bash-completion" if loaded == BASH_COMPLETION else "the file alone"
    for name, keys, want in cases:
        R.equal("%s (%s)" % (name, which), shell.line(keys), want)
    # Words that run a command when the shell evaluates them: completing
    # them must create nothing.
    for n, word in enumerate([b"'$(touch made%d)", b'"$(touch made%d)', b"$(touch made%d)",
                              b"'`touch made%d`", b"\\$(touch made%d)"]):
        mark = b"made%d" % n
        shell.line(b"orvix-app --UploadFirmwareImage 1 2 " + (word % n) + TAB + b"\x15")
        R.check("%r runs nothing (%s)" % (word % n, which),
                not os.path.exists(os.path.join(images, mark.decode())))
    shell.close()


top = tempfile.mkdtemp(prefix="orvix completion ")
try:
    images = os.path.join(top, "image dir")
    os.makedirs(os.path.join(images, "sub dir"))
    open(os.path.join(images, "sub dir", "cpld.bin"), "wb").close()
    for name in NAMES:
        open(os.path.join(images, name), "wb").close()
    os.mkdir(os.path.join(top, "home"))
    open(os.path.join(top, "home", "home image.bin"), "wb").close()
    session(COMPLETION, top)
    if os.path.isfile(BASH_COMPLETION):
        session(BASH_COMPLETION, top)
    else:
        print("bash-completion is not installed: the completion file alone was tried")
finally:
    shutil.rmtree(top, ignore_errors=True)
R.finish()
