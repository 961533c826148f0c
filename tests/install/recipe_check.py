"""The Yocto recipe against a system build installed with DESTDIR and
prefix /usr: every installed file belongs to exactly one of the recipe's
packages, and every FILES pattern matches something (what the packaging QA
of the build system checks as "installed-vs-shipped" and empty packages).

  recipe_check.py --recipe FILE --image DESTDIR
"""

import argparse
import fnmatch
import os
import re

import orvixtest

# The directories of a distribution with prefix /usr.
DIRS = {
    "prefix": "/usr", "exec_prefix": "/usr", "bindir": "/usr/bin", "sbindir": "/usr/sbin",
    "libdir": "/usr/lib", "includedir": "/usr/include", "datadir": "/usr/share",
    "sysconfdir": "/etc", "base_libdir": "/lib", "PN": "orvix", "BPN": "orvix",
}
PACKAGES = ["${PN}", "${PN}-dev", "${PN}-staticdev", "${PN}-doc"]


def parse(path):
    """name -> value of the recipe's plain assignments (continuations joined)."""
    with open(path) as f:
        text = re.sub(r"\\\n", " ", f.read())
    values = {}
    for line in text.splitlines():
        m = re.match(r'^([A-Za-z0-9_:${}-]+)\s*(\?\?=|\?=|\+=|=)\s*"(.*)"\s*$', line)
        if not m:
            continue
        name, op, value = m.groups()
        if op == "+=":
            values[name] = (values.get(name, "") + " " + value).strip()
        elif op in ("?=", "??=") and name in values:
            continue
        else:
            values[name] = value
    return values


def expand(value, values, depth=0):
    def one(m):
        key = m.group(1)
        if key in DIRS:
            return DIRS[key]
        if key in values and depth < 10:
            return expand(values[key], values, depth + 1)
        return m.group(0)
    return re.sub(r"\$\{([A-Za-z0-9_]+)\}", one, value)


def matches(pattern, path):
    """A pattern takes a file it names, or every file below a directory it names."""
    return fnmatch.fnmatchcase(path, pattern) or path.startswith(pattern.rstrip("/") + "/")


ap = argparse.ArgumentParser()
ap.add_argument("--recipe", required=True)
ap.add_argument("--image", required=True)
opts = ap.parse_args()
r = orvixtest.Results()

values = parse(opts.recipe)
with open(opts.recipe) as f:
    raw = f.read()
r.check("inherits cmake and pkgconfig", re.search(r"^inherit\s+cmake\s+pkgconfig\b", raw, re.M))
depends = values.get("DEPENDS", "").split()
r.check("DEPENDS on lua", "lua" in depends, repr(depends))
r.check("DEPENDS on the integrator's platform libraries",
        any(re.fullmatch(r"\$\{[A-Z_]+\}", d) for d in depends), repr(depends))
oecmake = values.get("EXTRA_OECMAKE", "").split()
for flag in ("-DORVIX_PLATFORM=system", "-DORVIX_BUILD_TESTS=OFF", "-DORVIX_BUILD_BENCH=OFF"):
    r.check("EXTRA_OECMAKE has " + flag, flag in oecmake, repr(oecmake))

if not os.path.isdir(opts.image):
    orvixtest.skip("no system install at %s (the cross build did not run)" % opts.image)
files = sorted("/" + os.path.relpath(os.path.join(d, n), opts.image)
               for d, _, names in os.walk(opts.image) for n in names)
r.check("the install holds files", len(files) > 0)

patterns = {}
for pkg in PACKAGES:
    key = "FILES:" + pkg
    r.check("recipe sets " + key, key in values)
    patterns[pkg] = expand(values.get(key, ""), values).split()

for path in files:
    owners = [pkg for pkg in PACKAGES if any(matches(p, path) for p in patterns[pkg])]
    r.check("%s belongs to exactly one package" % path, len(owners) == 1, repr(owners))
for pkg in PACKAGES:
    for p in patterns[pkg]:
        r.check("FILES:%s %s matches an installed file" % (pkg, p),
                any(matches(p, path) for path in files))
r.check("the program and the module go to ${PN}",
        all(any(matches(p, f) for p in patterns["${PN}"])
            for f in ("/usr/bin/orvix-app", "/usr/lib/lua/5.1/talvik.so")))
r.check("libkiwal.a and kiwal.o go to ${PN}-staticdev",
        all(any(matches(p, f) for p in patterns["${PN}-staticdev"])
            for f in ("/usr/lib/libkiwal.a", "/usr/lib/kiwal.o")))
r.finish()
