"""The install components and the kiwal CMake package of this build.

  install_parts.py --build DIR --work DIR --platform sim|system
                   [--toolchain FILE] [--sanitize]

Each component is installed alone: Runtime holds the program and the
module, Development the headers, the object, the archive, kiwal.pc and the
CMake package, Documentation the man pages and the bash completion,
Simulator the rest (sim builds only); together they are the whole install,
and no file is in two. A C program built through
find_package(kiwal) from the installed prefix links and runs.
"""

import argparse
import os
import shutil
import subprocess

import orvixtest

RUNTIME = {"bin/orvix-app", "lib/lua/5.1/talvik.so"}
DEVELOPMENT = {"include/kiwal.h", "include/talvik.h", "lib/kiwal.o", "lib/libkiwal.a",
               "lib/pkgconfig/kiwal.pc", "lib/cmake/kiwal/kiwalConfig.cmake",
               "lib/cmake/kiwal/kiwalConfigVersion.cmake"}
DOCUMENTATION = {"share/man/man1/orvix-app.1", "share/bash-completion/completions/orvix-app"}

ap = argparse.ArgumentParser()
ap.add_argument("--build", required=True)
ap.add_argument("--work", required=True)
ap.add_argument("--platform", default="sim")
ap.add_argument("--toolchain", default="")
ap.add_argument("--cc", default="")
ap.add_argument("--sanitize", action="store_true")
opts = ap.parse_args()
r = orvixtest.Results()
shutil.rmtree(opts.work, ignore_errors=True)


def install(prefix, component=None):
    argv = ["cmake", "--install", opts.build, "--prefix", prefix]
    if component:
        argv += ["--component", component]
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    r.check("install %s" % (component or "everything"), p.returncode == 0, p.stdout)
    return sorted(os.path.relpath(os.path.join(d, n), prefix)
                  for d, _, names in os.walk(prefix) for n in names)


parts = {}
COMPONENTS = ("Runtime", "Development", "Documentation", "Simulator")
for component in COMPONENTS:
    parts[component] = set(install(os.path.join(opts.work, component), component))
whole = set(install(os.path.join(opts.work, "all")))

r.equal("Runtime", sorted(parts["Runtime"]), sorted(RUNTIME))
r.equal("Development", sorted(parts["Development"]), sorted(DEVELOPMENT))
r.equal("Documentation", sorted(parts["Documentation"]),
        sorted(DOCUMENTATION | ({"share/man/man1/orvix-simd.1"} if opts.platform == "sim" else set())))
if opts.platform == "sim":
    sim = parts["Simulator"]
    r.check("Simulator holds the simulated service", "bin/orvix-simd" in sim, repr(sorted(sim)))
    r.check("Simulator holds liborvix.so and the platform headers",
            {"lib/liborvix.so", "include/platform/orvix.h"} <= sim, repr(sorted(sim)))
else:
    r.equal("Simulator of a system build", sorted(parts["Simulator"]), [])
union = set().union(*parts.values())
r.equal("the components make the whole install", sorted(union), sorted(whole))
overlap = sorted({f for a in COMPONENTS for b in COMPONENTS if a < b for f in parts[a] & parts[b]})
r.equal("no file in two components", overlap, [])

# A consumer through the CMake package, from a copy of the prefix: the
# package finds the prefix from its own place.
prefix = os.path.join(opts.work, "moved prefix")
shutil.copytree(os.path.join(opts.work, "all"), prefix, symlinks=True)
consumer = os.path.join(opts.work, "consumer")
argv = ["cmake", "-S", orvixtest.source_path("tests", "install", "consumer"), "-B", consumer,
        "-DCMAKE_PREFIX_PATH=" + prefix,
        "-DKIWAL_EXAMPLE=" + orvixtest.source_path("examples", "kiwal", "kiwal-postcodes.c")]
if opts.toolchain:
    argv.append("-DCMAKE_TOOLCHAIN_FILE=" + opts.toolchain)
if opts.cc:
    argv.append("-DCMAKE_C_COMPILER=" + opts.cc)
if opts.sanitize:
    argv.append("-DCMAKE_C_FLAGS=-fsanitize=address,undefined")
p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
r.check("find_package(kiwal) configures", p.returncode == 0, p.stdout[-3000:])
if p.returncode == 0:
    p = subprocess.run(["cmake", "--build", consumer], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    r.check("kiwal::kiwal links a C program", p.returncode == 0, p.stdout[-3000:])
program = os.path.join(consumer, "kiwal-consumer")
if opts.platform == "sim" and os.path.exists(program):
    env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(prefix, "lib"),
               TROVA_LOG=os.path.join(opts.work, "trova.log"))
    done = orvixtest.run([program, "987654"], env=env)
    r.equal("the program runs against the installed libraries",
            (done.returncode, done.stderr.decode()),
            (1, "cannot read the POST codes of channel 987654\n"))
r.finish()
