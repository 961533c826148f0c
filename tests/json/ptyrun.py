"""Runs a program with its standard error on a pseudo-terminal (raw, so the
bytes arrive as written) and its standard output on a pipe, or on the same
terminal; optionally a terminal of a given width."""

import fcntl
import os
import select
import struct
import subprocess
import termios
import tty

import orvixtest as t


def run_on_terminal(argv, preload=(), env=None, timeout=120, stdout_too=False, columns=0):
    """Returns (stdout bytes, terminal bytes, exit status); with stdout_too
    both streams go to the terminal and stdout bytes are empty. columns 0
    leaves the width unknown, as a fresh pseudo-terminal has it."""
    full, full_env = t.command(argv, preload, env)
    master, slave = os.openpty()
    tty.setraw(slave)
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    proc = subprocess.Popen(full, env=full_env, stdin=subprocess.DEVNULL,
                            stdout=slave if stdout_too else subprocess.PIPE, stderr=slave)
    os.close(slave)
    out, term = b"", b""
    open_fds = {master: "term"}
    if not stdout_too:
        open_fds[proc.stdout.fileno()] = "out"
    while open_fds:
        ready, _, _ = select.select(list(open_fds), [], [], timeout)
        if not ready:
            proc.kill()
            raise RuntimeError("no output for %s seconds" % timeout)
        for fd in ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # EIO: every slave end is closed
                chunk = b""
            if not chunk:
                del open_fds[fd]
            elif open_fds[fd] == "out":
                out += chunk
            else:
                term += chunk
    os.close(master)
    if not stdout_too:
        proc.stdout.close()
    return out, term, proc.wait(timeout=timeout)
