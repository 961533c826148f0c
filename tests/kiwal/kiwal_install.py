"""The installed POST code object as a program outside the tree uses it.

kiwal.o and libkiwal.a must need nothing but libc, the signal-safe file
calls and the debug output, export just the six functions, and link into a
plain C program through `pkg-config --cflags --libs kiwal`; the program so
linked then runs against the staged simulated libraries.
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile

import orvixtest

EXPORTED = {
    "ReadCurrentBiosCode",
    "ReadCurrentBiosCodeByCh",
    "ReadPreviousBiosCode",
    "ReadPreviousBiosCodeByCh",
    "EnableSnoopIRQ",
    "DisableSnoopIRQ",
}
PLATFORM = {"sigwrap_open", "sigwrap_close", "IDBG_LINUXAPP_Runtime_DbgOut", "IDBG_LINUXAPP_DbgOut"}
NEEDED = {"sigwrap_open", "sigwrap_close", "IDBG_LINUXAPP_Runtime_DbgOut", "ioctl"}
SANITIZER_PREFIXES = ("__asan_", "__ubsan_", "__lsan_", "__sanitizer_")
# Defined by the linker itself, not by any library.
LINKER = {"_GLOBAL_OFFSET_TABLE_"}
READ_TRACE = "<135>[kiwal:65]opening gpio device failed tooohhoo \n"


def symbols(nm, *args):
    out = subprocess.run([nm, *args], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if fields and not line.endswith(":"):
            names.add(fields[-1].split("@")[0])
    return names


def libc_symbols(nm, cc):
    names = set()
    for lib in ("libc.so.6", "libc_nonshared.a"):
        path = subprocess.run([cc, "-print-file-name=" + lib], check=True, capture_output=True,
                              text=True).stdout.strip()
        if os.path.isabs(path) and os.path.exists(path):
            names |= symbols(nm, "-D" if lib.endswith(".so.6") else "-g", "--defined-only", path)
    # The stack guard lives in the dynamic loader on some targets.
    names.add("__stack_chk_guard")
    return names


def check_object_symbols(r, args, path, label):
    undefined = symbols(args.nm, "-u", path)
    r.check(label + " needs the file calls, ioctl and the trace output",
            NEEDED <= undefined, "missing: %s" % sorted(NEEDED - undefined))
    libc = libc_symbols(args.nm, args.cc)
    foreign = sorted(
        s for s in undefined - PLATFORM - LINKER
        if s not in libc and not (args.sanitize and s.startswith(SANITIZER_PREFIXES)))
    r.equal(label + " needs nothing beyond libc and the platform calls", foreign, [])
    defined = symbols(args.nm, "-g", "--defined-only", path)
    r.equal(label + " defines just the six functions", sorted(defined), sorted(EXPORTED))


def pkg_config(stage):
    env = dict(os.environ)
    env["PKG_CONFIG_PATH"] = stage("lib", "pkgconfig")
    env["PKG_CONFIG_LIBDIR"] = stage("lib", "pkgconfig")
    env.pop("PKG_CONFIG_SYSROOT_DIR", None)
    out = subprocess.run(["pkg-config", "--cflags", "--libs", "kiwal"], env=env, capture_output=True,
                         text=True)
    return out.returncode, shlex.split(out.stdout), out.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--ar", required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--preload", required=True)
    parser.add_argument("--sanitize", action="store_true")
    args = parser.parse_args()
    r = orvixtest.Results()
    stage = orvixtest.stage_path

    obj, archive = stage("lib", "kiwal.o"), stage("lib", "libkiwal.a")
    for path in (obj, archive, stage("include", "kiwal.h"), stage("lib", "pkgconfig", "kiwal.pc")):
        r.check("installed " + os.path.relpath(path, orvixtest.STAGE), os.path.isfile(path))
    if r.failed:
        r.finish()

    check_object_symbols(r, args, obj, "kiwal.o")
    members = subprocess.run([args.ar, "t", archive], check=True, capture_output=True,
                             text=True).stdout.split()
    r.equal("libkiwal.a holds one object", len(members), 1)
    check_object_symbols(r, args, archive, "libkiwal.a")

    rc, flags, err = pkg_config(stage)
    r.check("pkg-config knows kiwal", rc == 0, err)
    includes = [f[2:] for f in flags if f.startswith("-I")]
    r.check("pkg-config include dir holds kiwal.h",
            any(os.path.isfile(os.path.join(d, "kiwal.h")) for d in includes), str(flags))
    for lib in ("-lkiwal", "-lquarn", "-ltrova"):
        r.check("pkg-config links " + lib, lib in flags, str(flags))

    example = orvixtest.source_path("examples", "kiwal", "kiwal-postcodes.c")
    extra = ["-fsanitize=address,undefined"] if args.sanitize else []
    rpath = "-Wl,-rpath," + stage("lib")
    with tempfile.TemporaryDirectory() as tmp:
        programs = {
            "pkg-config": (os.path.join(tmp, "with-pkg-config"), flags),
            "kiwal.o": (os.path.join(tmp, "with-object"),
                        ["-I" + stage("include"), obj, "-L" + stage("lib"), "-lquarn", "-ltrova"]),
        }
        for label, (out, link) in programs.items():
            cmd = [args.cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-pedantic", example, "-o", out]
            built = subprocess.run(cmd + link + [rpath] + extra, capture_output=True, text=True)
            r.check("a plain C program links through " + label, built.returncode == 0,
                    " ".join(cmd + link) + "\n" + built.stderr)
        prog = programs["pkg-config"][0]
        if not os.path.exists(prog):
            r.finish()

        device = os.path.join(tmp, "snoop")
        with open(device, "wb"):
            pass
        log = os.path.join(tmp, "trova.log")

        def run(argv, count=None, preload=True):
            if os.path.exists(log):
                os.unlink(log)
            env = dict(os.environ, TROVA_LOG=log, KIWAL_FAKE_DEVICE="/dev/snoop3",
                       KIWAL_FAKE_FILE=device)
            env.pop("KIWAL_FAKE_COUNT", None)
            if count is not None:
                env["KIWAL_FAKE_COUNT"] = str(count)
            done = orvixtest.run([prog] + argv, preload=[args.preload] if preload else [], env=env)
            trace = ""
            if os.path.exists(log):
                with open(log) as f:
                    trace = f.read()
            return done.returncode, done.stdout.decode(), done.stderr.decode(), trace

        def lines(first, count):
            codes = ["%02x" % (i & 0xFF) for i in range(first, first + count)]
            return "".join(" ".join(codes[i:i + 16]) + "\n" for i in range(0, len(codes), 16))

        rc, out, err, trace = run(["3"], count=20)
        r.equal("20 codes: status", rc, 0)
        r.equal("20 codes: output", out, "channel 3: 20 POST codes\n" + lines(0, 20))
        r.equal("20 codes: no trace", trace, "")

        rc, out, _, _ = run(["3"], count=1500)
        r.equal("1500 codes are taken as the driver's 1024",
                (rc, out), (0, "channel 3: 1024 POST codes\n" + lines(0, 1024)))

        rc, out, _, _ = run(["3"], count=0)
        r.equal("no codes captured", (rc, out), (0, "channel 3: 0 POST codes\n"))

        # A regular file refuses the driver's ioctl, as a wrong device would.
        rc, out, err, trace = run(["3"])
        r.equal("refused read: status", rc, 1)
        r.equal("refused read: message", err, "cannot read the POST codes of channel 3\n")
        r.equal("refused read: no trace", trace, "")

        missing = 987654
        r.check("/dev/snoop%d is absent" % missing, not os.path.exists("/dev/snoop%d" % missing))
        rc, out, err, trace = run([str(missing)], preload=False)
        r.equal("missing device: status and output", (rc, out), (1, ""))
        r.equal("missing device: message", err,
                "cannot read the POST codes of channel %d\n" % missing)
        r.equal("missing device: trace through the simulated debug output", trace, READ_TRACE)

        for argv in ([], ["x"], ["-1"], ["3x"], ["1", "2"], ["99999999999"]):
            rc, out, err, _ = run(argv, preload=False)
            r.equal("usage %r: status" % argv, rc, 2)
            r.check("usage %r: message" % argv, err.startswith("usage: ") and out == "", err)
    r.finish()


if __name__ == "__main__":
    sys.exit(main())
