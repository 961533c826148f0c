"""A BMC build from an SDK shell, against a stand-in sysroot.

  cross_sdk.py --work DIR [--no-lua]

With CC/CXX as an SDK sets them (compiler plus target flags), CFLAGS,
LDFLAGS and SDKTARGETSYSROOT, `cmake --preset bmc` must configure, build and
install the Runtime component; the target flags reach every compile line;
no include or library path outside the sysroot, the source tree and the
build tree appears; the installed binaries need the platform libraries and
carry no RUNPATH; no installed file, debug info included, names a directory
of the build machine.
The whole install goes to DIR/image for the recipe check.
With --no-lua the sysroot lacks Lua's headers: configure must stop with one
message naming the sysroot.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import subprocess

import orvixtest
import standin_sysroot

TARGET = "arm-linux-gnueabihf"
CPU_FLAGS = ["-mcpu=cortex-a7", "-mfpu=neon-vfpv4", "-mfloat-abi=hard"]
RUNTIME = ["usr/bin/orvix-app", "usr/lib/lua/5.1/talvik.so"]

ap = argparse.ArgumentParser()
ap.add_argument("--work", required=True)
ap.add_argument("--no-lua", action="store_true")
ap.add_argument("--jobs", default="4")
opts = ap.parse_args()

r = orvixtest.Results()
src = orvixtest.SOURCE
cc, cxx, readelf = TARGET + "-gcc", TARGET + "-g++", TARGET + "-readelf"
if not shutil.which(cc) or not shutil.which(cxx):
    orvixtest.skip("needs the %s cross compilers" % TARGET)

work = os.path.abspath(opts.work)
sysroot = os.path.join(work, "sysroot")
build = os.path.join(work, "bmc")
for d in (build, os.path.join(work, "rootfs"), os.path.join(work, "image")):
    shutil.rmtree(d, ignore_errors=True)
exported = standin_sysroot.build(sysroot, src, cc, CPU_FLAGS, lua=not opts.no_lua)

env = dict(os.environ)
for key in ("PKG_CONFIG_PATH", "PKG_CONFIG_LIBDIR", "PKG_CONFIG_SYSROOT_DIR", "CFLAGS",
            "CXXFLAGS", "LDFLAGS", "CPPFLAGS", "LUA51_INCLUDE_DIR"):
    env.pop(key, None)
sysroot_flag = "--sysroot=" + shlex.quote(sysroot)
env.update({
    "CC": " ".join([cc] + CPU_FLAGS + [sysroot_flag]),
    "CXX": " ".join([cxx] + CPU_FLAGS + [sysroot_flag]),
    "CFLAGS": "-O2 -pipe",
    "CXXFLAGS": "-O2 -pipe",
    "LDFLAGS": "-Wl,-O1 -Wl,--hash-style=gnu -Wl,--as-needed",
    "SDKTARGETSYSROOT": sysroot,
})


def cmake(*args):
    return subprocess.run(["cmake", *args], env=env, cwd=src, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


configured = cmake("--preset", "bmc", "-B", build)
if opts.no_lua:
    r.check("configure fails without Lua 5.1 headers", configured.returncode != 0,
            configured.stdout[-2000:])
    errors = re.findall(r"CMake Error[^\n]*\n((?:.*\n)*?)\n", configured.stdout)
    text = " ".join(" ".join(e.split()) for e in errors)
    r.check("the message names the sysroot", sysroot in text, configured.stdout[-2000:])
    r.check("the message says what to add", "Lua 5.1" in text and "lua5.1.pc" in text, text)
    r.equal("one message", len(errors), 1)
    r.check("no compile began", not os.path.exists(os.path.join(build, "build.ninja")))
    r.finish()

r.check("configure in the SDK shell", configured.returncode == 0, configured.stdout[-3000:])
if r.failed:
    r.finish()
built = cmake("--build", build, "-j", opts.jobs)
r.check("build", built.returncode == 0, built.stdout[-3000:])
if r.failed:
    r.finish()

# Every compile line: the target flags, and paths from allowed trees only.
allowed = [sysroot, src, build]
with open(os.path.join(build, "compile_commands.json")) as f:
    commands = json.load(f)
r.check("compile commands recorded", len(commands) > 0)
missing_flags, foreign = [], []
for entry in commands:
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if not all(flag in words for flag in CPU_FLAGS):
        missing_flags.append(entry["file"])
    for i, w in enumerate(words):
        for opt in ("-I", "-isystem", "-iquote", "-idirafter", "-L", "--sysroot="):
            if w == opt and i + 1 < len(words):
                path = words[i + 1]
            elif w.startswith(opt) and len(w) > len(opt):
                path = w[len(opt):]
            else:
                continue
            path = os.path.normpath(os.path.join(entry["directory"], path))
            if not any(path == a or path.startswith(a + os.sep) for a in allowed):
                foreign.append("%s: %s" % (os.path.basename(entry["file"]), w + " " + path))
r.equal("target flags on every compile line", missing_flags, [])
r.equal("no path from outside the sysroot and the trees", sorted(set(foreign)), [])

rootfs = os.path.join(work, "rootfs")
installed = subprocess.run(["cmake", "--install", build, "--prefix", "/usr", "--component", "Runtime"],
                           env=dict(env, DESTDIR=rootfs), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
r.check("install Runtime", installed.returncode == 0, installed.stdout)
files = sorted(os.path.relpath(os.path.join(d, n), rootfs)
               for d, _, names in os.walk(rootfs) for n in names)
r.equal("Runtime holds the program and the module", files, RUNTIME)

wanted = {
    "usr/bin/orvix-app": ["liborvix.so", "liborvix_helper.so", "libnmoem.so", "libtrova.so"],
    "usr/lib/lua/5.1/talvik.so": ["libtrova.so", "libmoskel.so", "libgrindel.so", "libzunt.so",
                                  "libwavren.so", "libbmcplat.so", "libpelva.so"],
}
for rel, libs in wanted.items():
    path = os.path.join(rootfs, rel)
    if not os.path.isfile(path):
        continue
    out = subprocess.run([readelf, "-d", "-h", "-W", path], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", out)
    for lib in libs:
        r.check("%s needs %s" % (rel, lib), lib in needed, repr(needed))
    r.check(rel + " is ARM code", re.search(r"Machine:\s+ARM\b", out) is not None)
    r.check(rel + " carries no RUNPATH or RPATH", "(RUNPATH)" not in out and "(RPATH)" not in out)
    r.check(rel + " needs no Lua library", not any("lua" in n for n in needed), repr(needed))
r.check("the stubs export something", all(exported.values()), repr(exported))

image = os.path.join(work, "image")
whole = subprocess.run(["cmake", "--install", build, "--prefix", "/usr"],
                       env=dict(env, DESTDIR=image), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
r.check("install every component", whole.returncode == 0, whole.stdout)

# No installed file names a directory of this machine: in debug info the
# trees and the sysroot are mapped (DW_AT_comp_dir, DW_AT_name, the line
# tables).
machine_dirs = sorted({src, work, os.path.realpath(src), os.path.realpath(work)})
with_debug = {"usr/bin/orvix-app", "usr/lib/lua/5.1/talvik.so", "usr/lib/kiwal.o",
              "usr/lib/libkiwal.a"}
installed = sorted(os.path.relpath(os.path.join(d, n), image)
                   for d, _, names in os.walk(image) for n in names)
r.check("the objects with debug info are installed", with_debug <= set(installed))
for rel in installed:
    path = os.path.join(image, rel)
    text = subprocess.run(["strings", "-a", path], stdout=subprocess.PIPE, text=True,
                          errors="replace").stdout
    if rel in with_debug:
        info = subprocess.run([readelf, "--debug-dump=info,rawline", "-W", path],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
        # readelf names an archive's members by the archive's own path.
        info = "\n".join(line for line in info.splitlines() if not line.startswith("File: "))
        comp_dirs = set(re.findall(r"DW_AT_comp_dir\s*:.*: (.*)$", info, re.M))
        r.check(rel + " carries debug info", comp_dirs, info[:500])
        r.equal(rel + ": compile directories mapped",
                sorted(d for d in comp_dirs if not d.startswith("/usr/src/orvix")), [])
        text += info
    r.equal(rel + ": no directory of the build machine",
            [d for d in machine_dirs if d in text], [])
r.check("no platform header in a system install",
        not os.path.exists(os.path.join(image, "usr", "include", "platform")))
r.check("no simulated library in a system install",
        not any(os.path.exists(os.path.join(image, "usr", "lib", "lib%s.so" % lib)) for lib in exported))
r.finish()
