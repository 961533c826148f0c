"""Which path mappings the build adds to the compile options
(cmake/OrvixHardening.cmake): the source tree, then the build tree inside
it (the later one wins), then the sysroot to nothing; none when the flags
given already map paths (a Yocto recipe's, whose -dbg and -src packages
follow its own mapping).

  prefix_map.py --work DIR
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

work = os.path.abspath(opts.work)
shutil.rmtree(work, ignore_errors=True)
# A source tree with a space, and its build tree inside it.
src = os.path.join(work, "src tree")
os.makedirs(src)
sysroot = os.path.join(work, "sysroot")
os.makedirs(sysroot)
with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
    f.write("cmake_minimum_required(VERSION 3.25)\nproject(probe LANGUAGES C)\n"
            "include(\"%s\")\nget_directory_property(_o COMPILE_OPTIONS)\n"
            "foreach(o IN LISTS _o)\n  message(STATUS \"option: ${o}\")\nendforeach()\n"
            % orvixtest.source_path("cmake", "OrvixHardening.cmake").replace("\\", "/"))
build = os.path.join(src, "build")
BUILD_MAP = "-ffile-prefix-map=%s=/usr/src/probe/build" % build
SRC_MAP = "-ffile-prefix-map=%s=/usr/src/probe" % src
SYSROOT_MAP = "-ffile-prefix-map=%s=" % sysroot
# CFLAGS, sysroot given -> the mappings added, in order
CASES = [
    ("", False, [SRC_MAP, BUILD_MAP]),
    ("-O2", True, [SRC_MAP, BUILD_MAP, SYSROOT_MAP]),
    ("-O2 -fdebug-prefix-map=/w/orvix=/usr/src/debug/orvix", False, []),
    ("-ffile-prefix-map=/w=/x", True, []),
]
for i, (cflags, with_sysroot, want) in enumerate(CASES):
    label = "CFLAGS '%s'%s" % (cflags, " with a sysroot" if with_sysroot else "")
    shutil.rmtree(build, ignore_errors=True)
    args = ["cmake", "-S", src, "-B", build]
    if with_sysroot:
        # An empty one: only its path reaches the mapping.
        args.append("-DCMAKE_SYSROOT=" + sysroot)
    env = dict(os.environ, CFLAGS=cflags)
    env.pop("CXXFLAGS", None)
    out = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    r.check(label + ": configures", out.returncode == 0, out.stdout[-1500:])
    maps = [o for o in re.findall(r"option: (.*)", out.stdout) if "prefix-map" in o]
    r.equal(label, maps, want)
r.finish()
