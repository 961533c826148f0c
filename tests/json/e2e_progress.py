"""The progress line: on standard error when it is a terminal (tested
through a pseudo-terminal) or with ORVIX_APP_PROGRESS=1, never in a pipe by
default nor with ORVIX_APP_PROGRESS=0; standard output is the same text in
every case."""

import os
import re
import sys

import orvixtest as t
from ptyrun import run_on_terminal

sys.path.insert(0, t.source_path("tests", "tool"))
from tooltest import APP, Workdir, env_for, pattern  # noqa: E402

DOUBLE = os.environ["ORVIX_TOOL_DOUBLE"]
R = t.Results()


def lines_of(term):
    """The states the line went through, and how it ended."""
    shown = re.findall(rb"\r([^\r\x1b]*)\x1b\[K", term)
    return [s.decode() for s in shown], term[-1:]


def screen(term):
    """What a terminal shows after the bytes: lines, with "\\r" back to the
    start, "\\033[K" erasing to the end and "\\n" a new line."""
    lines, line, col, i = [], [], 0, 0
    while i < len(term):
        if term.startswith(b"\x1b[K", i):
            del line[col:]
            i += 3
            continue
        c = term[i:i + 1]
        i += 1
        if c == b"\r":
            col = 0
        elif c == b"\n":
            lines.append(b"".join(line))
            line, col = [], 0
        else:
            line[col:col + 1] = [c]
            col += 1
    return lines + ([b"".join(line)] if line else [])


PROGRESS = re.compile(rb"(Sent \d+ of \d+ bytes \(\d+%\).*|Update progress \d+%|"
                      rb"Waiting for .* \d+ of \d+)")


def one_terminal(name, args, script, setup, text):
    """stdout and stderr on one terminal: the screen is the text, each
    progress state on a line of its own or gone, never mixed into it."""
    work = Workdir()
    try:
        argv = [APP] + (setup(work, args) if setup else args)
        _, term, status = run_on_terminal(argv, [DOUBLE], env_for(work, script), stdout_too=True)
    finally:
        work.close()
    R.equal(name + ": exit status 0 on one terminal", status, 0)
    shown = [line for line in screen(term) if not PROGRESS.fullmatch(line)]
    R.equal(name + ": one terminal shows the text unmixed", shown, screen(text))


def four_ways(name, args, script, setup=None):
    """stderr on a terminal, on a pipe, on a terminal with =0 and on a pipe
    with =1; returns the terminal bytes and the forced pipe bytes."""
    results = {}
    for way in ("tty", "pipe", "tty0", "pipe1"):
        work = Workdir()
        try:
            argv = [APP] + (setup(work, args) if setup else args)
            extra = {"tty0": {"ORVIX_APP_PROGRESS": "0"},
                     "pipe1": {"ORVIX_APP_PROGRESS": "1"}}.get(way, {})
            env = env_for(work, script, extra)
            if way.startswith("tty"):
                out, err, status = run_on_terminal(argv, [DOUBLE], env)
            else:
                proc = t.run(argv, preload=[DOUBLE], env=env)
                out, err, status = proc.stdout, proc.stderr, proc.returncode
            results[way] = (out, err, status)
        finally:
            work.close()
    outs = {way: r[0] for way, r in results.items()}
    R.equal(name + ": stdout the same every way", len(set(outs.values())), 1)
    R.equal(name + ": exit status 0 every way", {r[2] for r in results.values()}, {0})
    R.equal(name + ": nothing in a pipe", results["pipe"][1], b"")
    R.equal(name + ": nothing on a terminal with =0", results["tty0"][1], b"")
    R.equal(name + ": forced into a pipe like on a terminal",
            lines_of(results["pipe1"][1])[0] != [], True)
    one_terminal(name, args, script, setup, results["pipe"][0])
    return results["tty"][1]


def with_image(data):
    def setup(work, args):
        path = work.file("fw.bin", data)
        return [path if a == "IMAGE" else a for a in args]
    return setup


# One-shot flash: bytes of the total with percent and rate, then the polled
# percentage; each ends its line.
image = pattern(2 * 16384 + 100)
term = four_ways("flash", ["--FlashCompFWImage", "2", "0", "40000", "IMAGE"],
                 "send data=2a000000\nprogress value=30\nprogress value=70\nprogress value=100\n",
                 with_image(image))
shown, _ = lines_of(term)
sent = [s for s in shown if s.startswith("Sent ")]
R.check("flash: upload states", len(sent) >= 3, repr(shown))
R.check("flash: each says bytes of the total and percent",
        all(re.fullmatch(r"Sent \d+ of 32868 bytes \(\d+%\)(, [\d.]+ (B|KiB|MiB)/s)?", s)
            for s in sent), repr(sent))
R.check("flash: last upload state is the whole image",
        sent and sent[-1].startswith("Sent 32868 of 32868 bytes (100%)"), repr(sent))
R.equal("flash: polled percentages",
        [s for s in shown if s.startswith("Update")],
        ["Update progress 30%", "Update progress 70%", "Update progress 100%"])
R.equal("flash: two lines ended", term.count(b"\n"), 2)

# 64-byte upload: whole pieces only, so the tail is never counted as sent.
term = four_ways("upload", ["--UploadFirmwareImage", "9", "3", "IMAGE"], "",
                 with_image(pattern(64 * 300 + 10)))
shown, end = lines_of(term)
R.check("upload: percent rises to the whole pieces", shown and
        shown[-1].startswith("Sent 19200 of 19210 bytes (99%)"), repr(shown[-3:]))
R.check("upload: about one state per percent", 50 <= len(shown) <= 102, str(len(shown)))
R.equal("upload: line ended", end, b"\n")

# A list report: which item of how many it waits for, removed at the end.
term = four_ways("pd report", ["-v", "2", "--getPhyDrvInfo", "0"],
                 "send data=000000000208000900\n")
shown, _ = lines_of(term)
R.equal("pd report: items waited for",
        shown, ["Waiting for physical device 1 of 2", "Waiting for physical device 2 of 2", ""])
R.check("pd report: line removed", term.endswith(b"\r\x1b[K"), repr(term[-20:]))

R.finish()
