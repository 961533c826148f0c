"""A packager's layout: -DCMAKE_INSTALL_LIBDIR=lib64 and a Debian-style Lua
module directory. The libraries, the module, the pkg-config and CMake
package files and the RUNPATHs follow, and the installed program and module
still find the simulated libraries.

  install_libdir.py --work DIR [--jobs N]
"""

import argparse
import os
import re
import shutil
import subprocess

import orvixtest

LIBDIR = "lib64"
MODDIR = "lib64/x86_64-linux-gnu/lua/5.1"

ap = argparse.ArgumentParser()
ap.add_argument("--work", required=True)
ap.add_argument("--jobs", default="4")
opts = ap.parse_args()
r = orvixtest.Results()
work = os.path.abspath(opts.work)
shutil.rmtree(work, ignore_errors=True)
build, prefix = os.path.join(work, "build"), os.path.join(work, "prefix")


def step(name, argv):
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    r.check(name, p.returncode == 0, p.stdout[-3000:])
    if p.returncode != 0:
        r.finish()


step("configure", ["cmake", "-S", orvixtest.SOURCE, "-B", build, "-G", "Ninja",
                   "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DORVIX_BUILD_TESTS=OFF",
                   "-DORVIX_BUILD_BENCH=OFF", "-DCMAKE_INSTALL_LIBDIR=" + LIBDIR,
                   "-DORVIX_LUA_MODULE_DIR=" + MODDIR])
step("build", ["cmake", "--build", build, "-j", opts.jobs])
step("install", ["cmake", "--install", build, "--prefix", prefix])


def runpath(path):
    out = subprocess.run(["readelf", "-d", "-W", path], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    return re.findall(r"\(RUNPATH\).*\[(.*)\]", out)


for rel in ("lib64/liborvix.so", "lib64/kiwal.o", "lib64/libkiwal.a", "lib64/pkgconfig/kiwal.pc",
            "lib64/cmake/kiwal/kiwalConfig.cmake", MODDIR + "/talvik.so", "bin/orvix-app"):
    r.check("installed " + rel, os.path.isfile(os.path.join(prefix, rel)))
r.check("nothing in lib", not os.path.exists(os.path.join(prefix, "lib")))
r.equal("orvix-app RUNPATH", runpath(os.path.join(prefix, "bin", "orvix-app")), ["$ORIGIN/../lib64"])
r.equal("talvik.so RUNPATH", runpath(os.path.join(prefix, MODDIR, "talvik.so")),
        ["$ORIGIN/../../.."])
with open(os.path.join(prefix, "lib64", "pkgconfig", "kiwal.pc")) as f:
    pc = f.read()
r.check("kiwal.pc names lib64", "libdir=${prefix}/lib64\n" in pc, pc)

usage = subprocess.run([os.path.join(prefix, "bin", "orvix-app")], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
r.check("orvix-app starts (finds its libraries)", usage.returncode == 0 and usage.stdout, usage.stderr)
lua = shutil.which("lua5.1")
if lua:
    env = dict(os.environ, LUA_CPATH=os.path.join(prefix, MODDIR, "?.so"),
               TROVA_LOG=os.path.join(work, "trova.log"), MOSKEL_FEATURES=os.path.join(work, "f"))
    p = subprocess.run([lua, "-e", 'require "talvik"; print("loaded")'], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    r.equal("talvik.so loads from the module directory", (p.returncode, p.stdout, p.stderr),
            (0, "loaded\n", ""))
r.finish()
