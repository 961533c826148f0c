"""Shared helpers for the end-to-end test scripts.

The scripts run what `cmake --install` staged (ORVIX_STAGE). In the armhf
build the staged programs are ARM binaries: they run under the emulator
named by ORVIX_EMULATOR, and LD_PRELOAD must reach the emulated program
(qemu's -E), not the emulator itself. In the asan build a program that was
not built with the sanitizer (lua5.1, luajit) needs the runtime preloaded
(ORVIX_SAN_PRELOAD) before it can load an instrumented library.
"""

import atexit
import os
import select
import shlex
import shutil
import subprocess
import sys
import tempfile

STAGE = os.environ.get("ORVIX_STAGE", "")
BUILD = os.environ.get("ORVIX_BUILD", "")
SOURCE = os.environ.get("ORVIX_SOURCE", "")
EMULATOR = shlex.split(os.environ.get("ORVIX_EMULATOR", ""))
SAN_PRELOAD = os.environ.get("ORVIX_SAN_PRELOAD", "")


# Exit status of a test that this machine does not allow (CTest's
# SKIP_RETURN_CODE of the `privileged` tests).
SKIP = 77


def skip(reason):
    """Ends the test as skipped; the line is what scripts/test.sh reports."""
    print("SKIP: " + reason)
    sys.stdout.flush()
    raise SystemExit(SKIP)


def require_namespaces(*kinds, root=False):
    """Skips the test unless this user may make the namespaces named
    (unshare's options: "mount", "net", "uts") and, with root, is root."""
    if root and os.geteuid() != 0:
        skip("needs root (uid %d): %s namespaces and their tools" % (os.geteuid(), "/".join(kinds)))
    argv = ["unshare"] + ["--" + k for k in kinds] + ["true"]
    try:
        p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    except OSError as e:
        skip("needs %s namespaces: %s" % ("/".join(kinds), e))
    if p.returncode != 0:
        why = p.stderr.strip().splitlines()[-1] if p.stderr.strip() else "status %d" % p.returncode
        skip("needs %s namespaces, refused to uid %d (%s)" % ("/".join(kinds), os.geteuid(), why))


def stage_path(*parts):
    return os.path.join(STAGE, *parts)


def build_path(*parts):
    return os.path.join(BUILD, *parts)


def source_path(*parts):
    return os.path.join(SOURCE, *parts)


_preload_dir = None


def preload_path(path):
    """LD_PRELOAD splits on spaces and colons: a library whose path holds
    one is reached through a link in a directory of this run that holds
    none."""
    global _preload_dir
    # The loader only warns about a library it cannot open, and the program
    # would then run without its double (and sleep for real).
    if not os.path.isfile(path):
        raise FileNotFoundError("preload library %s does not exist" % path)
    if not any(c in path for c in " \t\n:"):
        return path
    if _preload_dir is None:
        top = tempfile.gettempdir()
        if any(c in top for c in " \t\n:"):
            top = "/tmp"
        _preload_dir = tempfile.mkdtemp(prefix="orvix-preload-", dir=top)
        atexit.register(shutil.rmtree, _preload_dir, True)
    link = os.path.join(_preload_dir, "%d-%s" % (len(os.listdir(_preload_dir)),
                                                  os.path.basename(path).replace(" ", "_").replace(":", "_")))
    os.symlink(os.path.abspath(path), link)
    return link


def command(argv, preload=(), env=None, foreign_host=False):
    """Returns (argv, env) ready for subprocess.

    argv[0] is a program of the build (emulated in armhf) unless
    foreign_host is set (a host-native program such as lua5.1, which then
    needs the sanitizer runtime preloaded in the asan build)."""
    env = dict(os.environ if env is None else env)
    libs = [p for p in preload if p]
    if foreign_host and SAN_PRELOAD:
        libs = [SAN_PRELOAD] + libs
    libs = [preload_path(p) for p in libs]
    env.pop("LD_PRELOAD", None)
    if EMULATOR and not foreign_host:
        full = list(EMULATOR)
        if libs:
            full += ["-E", "LD_PRELOAD=" + ":".join(libs)]
        return full + list(argv), env
    if libs:
        env["LD_PRELOAD"] = ":".join(libs)
    return list(argv), env


def run(argv, preload=(), env=None, input=b"", timeout=120, foreign_host=False, cwd=None):
    """Runs a program to its end; returns CompletedProcess with bytes."""
    full, full_env = command(argv, preload, env, foreign_host)
    return subprocess.run(full, env=full_env, input=input, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout, cwd=cwd)


def start(argv, preload=(), env=None, foreign_host=False, **kwargs):
    """Starts a program in the background (a simulated service)."""
    full, full_env = command(argv, preload, env, foreign_host)
    return subprocess.Popen(full, env=full_env, **kwargs)


def start_simd(args, timeout=60, **kwargs):
    """Starts the staged orvix-simd with ARGS and returns it once it serves
    (its readiness descriptor said so); raises RuntimeError when it ends or
    stays silent first."""
    ready_r, ready_w = os.pipe()
    try:
        proc = start([stage_path("bin", "orvix-simd")] + list(args) + ["--ready-fd", str(ready_w)],
                     pass_fds=(ready_w,), **kwargs)
    finally:
        os.close(ready_w)
    with os.fdopen(ready_r, "rb") as ready:
        said = ready.read() if select.select([ready], [], [], timeout)[0] else b""
    if said != b"ready\n":
        proc.kill()
        proc.wait()
        raise RuntimeError("orvix-simd did not start (exit status %s)" % proc.returncode)
    return proc


def bmc_image(body):
    """`body` behind a firmware module header, which is_bmc_image_valid
    looks for (the header takes its first 32 bytes)."""
    body = bytearray(body)
    head = bytearray(b"$ZNTFMH$" + bytes([1, 0]) + (32).to_bytes(2, "little") +
                     len(body).to_bytes(4, "little") + b"bmc-image".ljust(12, b"\0") + bytes(4))
    head[31] = (-sum(head)) & 0xFF
    body[0:32] = head
    return bytes(body)


class Results:
    """Collects check outcomes and prints the closing line CI reads."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL: %s%s" % (name, ("\n  " + detail.replace("\n", "\n  ")) if detail else ""))

    def equal(self, name, got, want):
        self.check(name, got == want, "got:  %r\nwant: %r" % (got, want))

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        raise SystemExit(1 if self.failed else 0)
