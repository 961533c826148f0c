"""Which Lua the configure step takes (cmake/OrvixLua.cmake), against small
roots that hold .pc files and headers as distributions and Yocto lay them
out: Lua 5.1 under its names, LuaJIT 2.x (the Lua 5.1 API), and a newer Lua
that it must refuse with its message, alone or beside LuaJIT.

  lua_provider.py --work DIR
"""

import argparse
import os
import re
import shutil
import subprocess

import orvixtest

ap = argparse.ArgumentParser()
ap.add_argument("--work", required=True)
opts = ap.parse_args()
r = orvixtest.Results()

PC = ("prefix=/usr\nincludedir=${prefix}/include%s\nlibdir=${prefix}/lib\n\n"
      "Name: %s\nDescription: stand-in\nVersion: %s\nLibs: -L${libdir} -l%s\n"
      "Cflags: -I${includedir}\n")
# name of the .pc -> (include subdirectory, Version, LUA_VERSION of its lua.h)
PROVIDERS = {
    "lua5.1": ("/lua5.1", "5.1.5", "Lua 5.1"),
    "luajit": ("/luajit-2.1", "2.1.1713773202", "Lua 5.1"),
    "lua": ("", "5.4.6", "Lua 5.4"),
}
# providers in the root -> the include directory taken (None: refused)
CASES = [
    (["lua5.1"], "/usr/include/lua5.1"),
    (["luajit"], "/usr/include/luajit-2.1"),
    (["lua"], None),
    (["lua", "luajit"], "/usr/include/luajit-2.1"),
    (["lua5.1", "luajit"], "/usr/include/lua5.1"),
]

work = os.path.abspath(opts.work)
shutil.rmtree(work, ignore_errors=True)
project = os.path.join(work, "project")
os.makedirs(project)
with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
    f.write("cmake_minimum_required(VERSION 3.25)\nproject(probe LANGUAGES C)\n"
            "include(\"%s\")\nmessage(STATUS \"taken: ${LUA51_INCLUDE_DIR}\")\n"
            % orvixtest.source_path("cmake", "OrvixLua.cmake").replace("\\", "/"))

for i, (names, want) in enumerate(CASES):
    label = " + ".join(names)
    root = os.path.join(work, "root%d" % i)
    pcdir = os.path.join(root, "usr", "lib", "pkgconfig")
    os.makedirs(pcdir)
    for name in names:
        sub, version, api = PROVIDERS[name]
        inc = os.path.join(root, "usr", "include" + sub)
        os.makedirs(inc, exist_ok=True)
        with open(os.path.join(inc, "lua.h"), "w") as f:
            f.write('#define LUA_VERSION\t"%s"\n' % api)
        with open(os.path.join(pcdir, name + ".pc"), "w") as f:
            f.write(PC % (sub, name, version, name))
    env = dict(os.environ, PKG_CONFIG_LIBDIR=pcdir, PKG_CONFIG_SYSROOT_DIR=root, PKG_CONFIG_PATH="")
    env.pop("LUA51_INCLUDE_DIR", None)
    out = subprocess.run(["cmake", "-S", project, "-B", os.path.join(work, "build%d" % i),
                          "-DCMAKE_FIND_ROOT_PATH=" + root,
                          "-DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY"],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if want is None:
        r.check(label + ": refused", out.returncode != 0, out.stdout[-1500:])
        text = " ".join(out.stdout.split())
        r.check(label + ": says the headers are not Lua 5.1", "is not Lua 5.1" in text, text[-1500:])
        r.check(label + ": says what to add", "Lua 5.1 headers" in text and "luajit.pc" in text,
                text[-1500:])
        continue
    r.check(label + ": configures", out.returncode == 0, out.stdout[-1500:])
    taken = re.search(r"taken: (.*)", out.stdout)
    r.equal(label + ": headers taken", taken and taken.group(1), root + want)
r.finish()
