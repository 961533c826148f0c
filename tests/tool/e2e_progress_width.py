"""The progress line on terminals 30 and 80 columns wide: each state fits
the width, so the screen (rendered by a small terminal model) holds one row
per phase however many states were drawn, and the run ends at the start of
an empty row."""

import os
import re
import sys

import orvixtest as t
from ptyrun import run_on_terminal

sys.path.insert(0, t.source_path("tests", "tool"))
from tooltest import APP, Workdir, env_for, pattern  # noqa: E402

DOUBLE = os.environ["ORVIX_TOOL_DOUBLE"]
R = t.Results()


class Screen:
    """A terminal `columns` wide: a character in the last column leaves the
    cursor there until the next one wraps to a new row; "\\r" goes back to
    the row's start, "\\n" starts a new row (as the terminal's output
    processing makes of it), "\\033[K" erases from the cursor to the end."""

    def __init__(self, columns):
        self.columns = columns
        self.rows = [[]]
        self.row, self.col, self.pending = 0, 0, False

    def new_row(self):
        self.row += 1
        self.col, self.pending = 0, False
        if self.row == len(self.rows):
            self.rows.append([])

    def feed(self, data):
        i = 0
        while i < len(data):
            if data.startswith(b"\x1b[K", i):
                del self.rows[self.row][self.col:]
                i += 3
                continue
            c = data[i:i + 1]
            i += 1
            if c == b"\r":
                self.col, self.pending = 0, False
            elif c == b"\n":
                self.new_row()
            elif c == b"\x1b" or c < b" ":
                raise ValueError("unexpected control byte %r at %d" % (c, i - 1))
            else:
                if self.pending:
                    self.new_row()
                line = self.rows[self.row]
                line.extend(b" " * (self.col + 1 - len(line)))
                line[self.col] = c[0]
                if self.col == self.columns - 1:
                    self.pending = True
                else:
                    self.col += 1
        return self

    def text(self):
        return [bytes(r).decode() for r in self.rows]

    def ends_clean(self):
        """The cursor at the start of the last row, and that row empty."""
        return (self.row == len(self.rows) - 1 and self.col == 0 and not self.pending
                and not self.rows[-1])


def on_terminal(args, script, image, columns):
    work = Workdir()
    try:
        argv = [APP] + [work.file("fw.bin", image) if a == "IMAGE" else a for a in args]
        _, term, status = run_on_terminal(argv, [DOUBLE], env_for(work, script), columns=columns)
    finally:
        work.close()
    states = [s.decode() for s in re.findall(rb"\r([^\r\x1b]*)\x1b\[K", term)]
    return Screen(columns).feed(term), states, status


FLASH = (["--FlashCompFWImage", "2", "0", "40000", "IMAGE"],
         "send data=2a000000\nprogress value=30\nprogress value=70\nprogress value=100\n",
         pattern(2 * 16384 + 100))
UPLOAD = (["--UploadFirmwareImage", "9", "3", "IMAGE"], "", pattern(64 * 300 + 10))
PD = (["-v", "2", "--getPhyDrvInfo", "0"], "send data=000000000208000900\n", b"")

# A narrow terminal keeps the byte counts while they fit, never the rate.
NARROW = r"Sent \d+ of \d+ bytes \(\d+%\)|Sent \d+%"
# {run, width, the rows left on the screen, the pattern of every upload state}
CASES = [
    ("flash", FLASH, 30, ["Sent 100%", "Update progress 100%"], NARROW),
    ("flash", FLASH, 80, [r"Sent 32868 of 32868 bytes \(100%\)(, [\d.]+ (B|KiB|MiB)/s)?",
                          "Update progress 100%"],
     r"Sent \d+ of 32868 bytes \(\d+%\)(, [\d.]+ (B|KiB|MiB)/s)?"),
    ("upload", UPLOAD, 30, ["Sent 99%"], NARROW),
    ("upload", UPLOAD, 80, [r"Sent 19200 of 19210 bytes \(99%\)(, [\d.]+ (B|KiB|MiB)/s)?"],
     r"Sent \d+ of 19210 bytes \(\d+%\)(, [\d.]+ (B|KiB|MiB)/s)?"),
    ("pd report", PD, 30, [], None),
    ("pd report", PD, 80, [], None),
]

for name, (args, script, image), columns, rows, sent in CASES:
    label = "%s at %d columns" % (name, columns)
    screen, states, status = on_terminal(args, script, image, columns)
    R.equal(label + ": exit status", status, 0)
    R.check(label + ": several states drawn", len(states) >= 3, repr(states))
    R.check(label + ": every state fits", all(len(s) < columns for s in states),
            repr([s for s in states if len(s) >= columns]))
    shown = [r for r in screen.text() if r]
    R.check(label + ": one row per phase", len(shown) == len(rows) and
            all(re.fullmatch(want, got) for want, got in zip(rows, shown)), repr(shown))
    R.check(label + ": ends at the start of an empty row", screen.ends_clean(),
            repr(screen.text()[-2:]))
    if sent:
        R.check(label + ": upload states", all(re.fullmatch(sent, s)
                                              for s in states if s.startswith("Sent")),
                repr(states[:3]))

# The model itself: a line as wide as the terminal wraps on the next
# character, and the erase after it takes the last column.
R.equal("model: wrap at the margin", Screen(4).feed(b"abcde").text(), ["abcd", "e"])
R.equal("model: erase at the margin", Screen(4).feed(b"\rabcd\x1b[K").text(), ["abc"])
R.equal("model: redraw in place", Screen(10).feed(b"\rabcdef\x1b[K\rxy\x1b[K\n").text(),
        ["xy", ""])

R.finish()
