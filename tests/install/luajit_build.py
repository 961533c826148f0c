"""talvik.so built against LuaJIT's own headers and luajit.pc (the Lua 5.1
provider of a Yocto image), with no other Lua for pkg-config to find; luajit
then loads the module it built.

  luajit_build.py --work DIR [--jobs N]
"""

import argparse
import json
import os
import shlex
import shutil
import subprocess

import orvixtest

ap = argparse.ArgumentParser()
ap.add_argument("--work", required=True)
ap.add_argument("--jobs", default="4")
opts = ap.parse_args()
r = orvixtest.Results()

found = subprocess.run(["pkg-config", "--variable=pcfiledir", "luajit"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
if found.returncode != 0:
    orvixtest.skip("needs LuaJIT's development files (luajit.pc)")
includedir = subprocess.run(["pkg-config", "--variable=includedir", "luajit"],
                            stdout=subprocess.PIPE, text=True, check=True).stdout.strip()

work = os.path.abspath(opts.work)
shutil.rmtree(work, ignore_errors=True)
pcdir = os.path.join(work, "pkgconfig")
os.makedirs(pcdir)
shutil.copy(os.path.join(found.stdout.strip(), "luajit.pc"), pcdir)
build = os.path.join(work, "build")
env = dict(os.environ, PKG_CONFIG_LIBDIR=pcdir, PKG_CONFIG_PATH="")
env.pop("LUA51_INCLUDE_DIR", None)


def run(*argv):
    return subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)


configured = run("cmake", "-S", orvixtest.SOURCE, "-B", build, "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DORVIX_PLATFORM=sim",
                 "-DORVIX_BUILD_TESTS=OFF", "-DORVIX_BUILD_BENCH=OFF", "-DORVIX_WERROR=ON")
r.check("configure", configured.returncode == 0, configured.stdout[-3000:])
r.check("configure names luajit", "Lua 5.1: pkg-config luajit " in configured.stdout,
        configured.stdout[-3000:])
if r.failed:
    r.finish()
built = run("cmake", "--build", build, "--target", "talvik", "-j", opts.jobs)
r.check("build talvik", built.returncode == 0, built.stdout[-3000:])
if r.failed:
    r.finish()

with open(os.path.join(build, "compile_commands.json")) as f:
    commands = json.load(f)
talvik = [e for e in commands if os.sep + "talvik" + os.sep in e["file"]]
r.check("talvik's sources were compiled", talvik)
for entry in talvik:
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    name = os.path.basename(entry["file"])
    r.check(name + " takes LuaJIT's headers", includedir in words, " ".join(words))
    r.check(name + " takes no other Lua's", not any("lua5.1" in w for w in words), " ".join(words))

so = None
for d, _, names in os.walk(build):
    if "talvik.so" in names:
        so = os.path.join(d, "talvik.so")
        break
r.check("talvik.so built", so)
luajit = shutil.which("luajit")
if so and luajit:
    cpath = os.path.dirname(so) + "/?.so"
    loaded = subprocess.run([luajit, "-e", "io.write(type(require('talvik')))"],
                            env=dict(os.environ, LUA_CPATH=cpath, LUA_PATH=""),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    r.equal("luajit loads the module", (loaded.returncode, loaded.stdout), (0, "table"))
r.finish()
