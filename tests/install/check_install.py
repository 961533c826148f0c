"""Checks the staged install: the fixed layout, the dynamic section of the
deliverables (DT_NEEDED, RUNPATH, never RPATH) and their exported symbols."""

import argparse
import os
import re
import subprocess

import orvixtest

ap = argparse.ArgumentParser()
ap.add_argument("--readelf", required=True)
ap.add_argument("--nm", required=True)
ap.add_argument("--platform", default="sim")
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
headers = sorted(os.listdir(os.path.join(P, "include", "platform")))
for h in ["records.h", "orvix.h", "orvix_helper.h", "nmoem.h", "trova.h", "moskel.h",
          "grindel.h", "zunt.h", "wavren.h", "bmcplat.h", "pelva.h", "quarn.h"]:
    r.check("installed include/platform/" + h, h in headers)

# Nothing outside the three top directories.
r.equal("top-level directories", sorted(os.listdir(P)), ["bin", "include", "lib"])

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

r.finish()
