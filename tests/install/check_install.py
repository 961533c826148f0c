"""Checks the staged install: the fixed layout, the dynamic section of the
deliverables (DT_NEEDED, RUNPATH, never RPATH), their exported symbols and
their hardening (PIE, full RELRO, stack protector, _FORTIFY_SOURCE where
optimised without the sanitizer, CET notes on x86-64)."""

import argparse
import os
import re
import subprocess

import orvixtest

ap = argparse.ArgumentParser()
ap.add_argument("--readelf", required=True)
ap.add_argument("--nm", required=True)
ap.add_argument("--platform", default="sim")
ap.add_argument("--processor", default="")
ap.add_argument("--build-type", default="")
ap.add_argument("--sanitize", action="store_true")
opts = ap.parse_args()

r = orvixtest.Results()
P = orvixtest.STAGE

TALVIK_EXPORTS = {
    "luaopen_talvik", "luaopen_fwupdate", "luaopen_preserveConfig", "luaopen_network",
    "luaopen_misc", "getCodeByName", "getNameByCode", "getDualImageFlashSelector",
    "checkDualImageSupport", "getFlashTypeCode", "do_VerifyFirmwareImage",
    "getSelectorByConfname",
}
SIM_LIBS = ["trova", "moskel", "quarn", "pelva", "orvix", "orvix_helper", "nmoem",
            "grindel", "zunt", "wavren", "bmcplat"]


def dynamic(path):
    out = subprocess.run([opts.readelf, "-d", "-W", path], stdout=subprocess.PIPE,
                         text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", out)
    runpath = re.findall(r"\(RUNPATH\).*\[(.*)\]", out)
    rpath = re.findall(r"\(RPATH\).*\[(.*)\]", out)
    return needed, runpath, rpath


def exported(path):
    out = subprocess.run([opts.nm, "-D", "--defined-only", path], stdout=subprocess.PIPE,
                         text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] not in ("A",):
            names.add(parts[2].split("@")[0])
    return names


required = [
    "bin/orvix-app",
    "lib/lua/5.1/talvik.so",
    "lib/kiwal.o",
    "lib/libkiwal.a",
    "include/kiwal.h",
    "include/talvik.h",
    "lib/pkgconfig/kiwal.pc",
]
for rel in required:
    r.check("installed " + rel, os.path.isfile(os.path.join(P, rel)))
if opts.platform == "sim":
    headers = sorted(os.listdir(os.path.join(P, "include", "platform")))
    for h in ["records.h", "orvix.h", "orvix_helper.h", "nmoem.h", "trova.h", "moskel.h",
              "grindel.h", "zunt.h", "wavren.h", "bmcplat.h", "pelva.h", "quarn.h"]:
        r.check("installed include/platform/" + h, h in headers)
else:
    r.check("no platform header in a system install",
            not os.path.exists(os.path.join(P, "include", "platform")))

# The man pages and the completion come with the plain install.
pages = ["orvix-app.1"] + (["orvix-simd.1"] if opts.platform == "sim" else [])
man1 = os.path.join(P, "share", "man", "man1")
r.equal("installed share/man/man1", sorted(os.listdir(man1)) if os.path.isdir(man1) else [], pages)
r.check("installed share/bash-completion/completions/orvix-app",
        os.path.isfile(os.path.join(P, "share", "bash-completion", "completions", "orvix-app")))
r.equal("share holds only the pages and the completion", sorted(os.listdir(os.path.join(P, "share"))),
        ["bash-completion", "man"])

# Nothing outside the four top directories.
r.equal("top-level directories", sorted(os.listdir(P)), ["bin", "include", "lib", "share"])

if opts.platform == "sim":
    for lib in SIM_LIBS:
        r.check("simulated lib%s.so installed" % lib,
                os.path.isfile(os.path.join(P, "lib", "lib%s.so" % lib)))
    r.check("simulated service installed", os.path.isfile(os.path.join(P, "bin", "orvix-simd")))

app = os.path.join(P, "bin", "orvix-app")
if os.path.isfile(app):
    needed, runpath, rpath = dynamic(app)
    for lib in ["liborvix.so", "libtrova.so"]:
        r.check("orvix-app needs " + lib, lib in needed, repr(needed))
    r.equal("orvix-app RPATH", rpath, [])
    r.equal("orvix-app RUNPATH", runpath, ["$ORIGIN/../lib"] if opts.platform == "sim" else [])

mod = os.path.join(P, "lib", "lua", "5.1", "talvik.so")
if os.path.isfile(mod):
    needed, runpath, rpath = dynamic(mod)
    r.check("talvik.so links no Lua library", not any("lua" in n for n in needed), repr(needed))
    r.equal("talvik.so RPATH", rpath, [])
    r.equal("talvik.so RUNPATH", runpath, ["$ORIGIN/../.."] if opts.platform == "sim" else [])
    names = exported(mod) - {"_init", "_fini", "_edata", "_end", "__bss_start"}
    r.equal("talvik.so exports", sorted(names), sorted(TALVIK_EXPORTS))

if opts.platform == "sim":
    for lib in SIM_LIBS:
        path = os.path.join(P, "lib", "lib%s.so" % lib)
        if os.path.isfile(path):
            _, runpath, rpath = dynamic(path)
            r.equal("lib%s.so RPATH" % lib, rpath, [])



def readelf(*args):
    return subprocess.run([opts.readelf, "-W", *args], stdout=subprocess.PIPE, text=True,
                          check=True).stdout


def imported(path):
    out = readelf("--dyn-syms", path)
    return {f[7].split("@")[0] for f in (line.split() for line in out.splitlines())
            if len(f) >= 8 and f[6] == "UND"}


x86_64 = opts.processor in ("x86_64", "AMD64", "amd64")
fortify = (opts.build_type in ("Release", "RelWithDebInfo", "MinSizeRel")
           and not opts.sanitize)
for rel, program in (("bin/orvix-app", True), ("lib/lua/5.1/talvik.so", False)):
    path = os.path.join(P, rel)
    if not os.path.isfile(path):
        continue
    header, dyn, segments = readelf("-h", path), readelf("-d", path), readelf("-l", path)
    if program:
        r.check(rel + " is PIE", re.search(r"Type:\s+DYN", header) is not None
                and re.search(r"FLAGS_1.*\bPIE\b", dyn) is not None, header + dyn)
    r.check(rel + " has RELRO", "GNU_RELRO" in segments)
    r.check(rel + " binds now", re.search(r"\(BIND_NOW\)|\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b",
                                       dyn) is not None, dyn)
    calls = imported(path)
    r.check(rel + " has the stack protector", "__stack_chk_fail" in calls, repr(sorted(calls)))
    checked = sorted(c for c in calls if re.fullmatch(r"__\w+_chk", c) and c != "__stack_chk_fail")
    if fortify:
        r.check(rel + " calls the fortified libc functions", checked != [], repr(sorted(calls)))

# The linker keeps the CET note of a program only when every input has it,
# and the C library's start files of Debian 12 do not: the objects we
# compile are where -fcf-protection shows.
if x86_64:
    for rel in ("lib/kiwal.o", "lib/libkiwal.a"):
        path = os.path.join(P, rel)
        if os.path.isfile(path):
            notes = readelf("-n", path)
            r.check(rel + " carries the CET note (IBT, SHSTK)",
                    re.search(r"x86 feature:.*IBT.*SHSTK", notes) is not None, notes)

r.finish()
