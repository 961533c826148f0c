"""The Yocto layer and its recipe against a system build installed with
DESTDIR and prefix /usr, as the recipe's install step does: the recipe pins its
source and takes a Lua 5.1 provider of a stock tree; with the build
system's default FILES and the recipe's additions to them, every installed
file goes to the package meant for it (what the packaging QA checks as
"installed-vs-shipped" and empty packages), and the layer says what it
depends on. The checks against a real Yocto tree are yocto_layer.py's.

  recipe_check.py --layer DIR --image DESTDIR
"""

import argparse
import hashlib
import os
import re
import subprocess

import orvixtest
import packaging

# The directories of a distribution with prefix /usr.
DIRS = {
    "prefix": "/usr", "exec_prefix": "/usr", "bindir": "/usr/bin", "sbindir": "/usr/sbin",
    "libexecdir": "/usr/libexec", "libdir": "/usr/lib", "includedir": "/usr/include",
    "datadir": "/usr/share", "mandir": "/usr/share/man", "docdir": "/usr/share/doc",
    "infodir": "/usr/share/info", "sysconfdir": "/etc", "base_libdir": "/lib", "PN": "orvix",
    "BPN": "orvix",
}
# bitbake.conf's PACKAGES and the defaults of FILES that can take what this
# project installs; bash-completion.bbclass adds its package last.
PACKAGES = ["${PN}-src", "${PN}-dbg", "${PN}-staticdev", "${PN}-dev", "${PN}-doc", "${PN}"]
DEFAULT_FILES = {
    "${PN}": "${bindir}/* ${sbindir}/* ${libexecdir}/* ${libdir}/lib*.so.* ${sysconfdir} "
             "${datadir}/${BPN} ${libdir}/${BPN}/*",
    "${PN}-dev": "${includedir} ${libdir}/lib*.so ${libdir}/*.la ${libdir}/*.o "
                 "${libdir}/pkgconfig ${datadir}/pkgconfig ${libdir}/cmake ${datadir}/cmake",
    "${PN}-staticdev": "${libdir}/*.a ${libdir}/${BPN}/*.a",
    "${PN}-doc": "${docdir} ${mandir} ${infodir}",
    "${PN}-dbg": "/usr/lib/debug /usr/src/debug",
}
COMPLETION = ("${PN}-bash-completion", "${datadir}/bash-completion")
# installed file -> the package meant for it
EXPECTED = [
    ("/usr/bin/orvix-app", "${PN}"),
    ("/usr/lib/lua/5.1/talvik.so", "${PN}"),
    ("/usr/include/kiwal.h", "${PN}-dev"),
    ("/usr/include/talvik.h", "${PN}-dev"),
    ("/usr/lib/pkgconfig/kiwal.pc", "${PN}-dev"),
    ("/usr/lib/cmake/kiwal/kiwalConfig.cmake", "${PN}-dev"),
    ("/usr/lib/libkiwal.a", "${PN}-staticdev"),
    ("/usr/lib/kiwal.o", "${PN}-staticdev"),
    ("/usr/share/man/man1/orvix-app.1", "${PN}-doc"),
    ("/usr/share/bash-completion/completions/orvix-app", "${PN}-bash-completion"),
]


def assignments(path):
    """(name, operator, value) of a file's plain assignments, continuations joined."""
    with open(path) as f:
        text = re.sub(r"\\\n", " ", f.read())
    found = []
    for line in text.splitlines():
        m = re.match(r'^([A-Za-z0-9_:${}\[\]-]+)\s*(\?\?=|\?=|\+=|=\+|\.=|=)\s*"(.*)"\s*$', line)
        if m:
            found.append(m.groups())
    return found


def values_of(found):
    values = {}
    for name, op, value in found:
        append = name.endswith(":append")
        name = name[:-len(":append")] if append else name
        if op in ("+=", "=+", ".=") or append:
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


ap = argparse.ArgumentParser()
ap.add_argument("--layer", required=True)
ap.add_argument("--image", required=True)
opts = ap.parse_args()
r = orvixtest.Results()

recipe = os.path.join(opts.layer, "recipes-phosphor", "orvix", "orvix_git.bb")
found = assignments(recipe)
values = values_of(found)
with open(recipe) as f:
    raw = f.read()

inherited = set(w for line in re.findall(r"^inherit\s+(.*)$", raw, re.M) for w in line.split())
r.check("inherits cmake, pkgconfig, bash-completion and ptest",
        {"cmake", "pkgconfig", "bash-completion", "ptest"} <= inherited, repr(inherited))
# bitbake.conf's S, where the git fetcher unpacks with destsuffix=${BP}: the
# current series refuse a recipe's S of ${WORKDIR}.
r.check("S is left to bitbake.conf", "S" not in values, values.get("S"))
r.check("the source unpacks into ${BP}", "destsuffix=${BP}" in values.get("SRC_URI", "").split(";"),
        values.get("SRC_URI"))
# A licence of its own, whose text the layer holds under the name the
# licence lookup takes.
licence = values.get("LICENSE", "")
r.check("LICENSE is a LicenseRef", re.fullmatch(r"LicenseRef-[A-Za-z0-9.-]+", licence), licence)
r.check("the licence text on the layer's LICENSE_PATH",
        os.path.isfile(os.path.join(opts.layer, "licenses", licence)), licence)
chksum = re.fullmatch(r"file://\$\{THISDIR\}/([^;]+);md5=([0-9a-f]{32})", values.get("LIC_FILES_CHKSUM", ""))
r.check("LIC_FILES_CHKSUM names a file of the layer", chksum, values.get("LIC_FILES_CHKSUM"))
if chksum:
    try:
        with open(os.path.join(os.path.dirname(recipe), chksum.group(1)), "rb") as f:
            digest = hashlib.md5(f.read()).hexdigest()
    except OSError as e:
        digest = str(e)
    r.equal("the licence file's md5", digest, chksum.group(2))
srcrev = values.get("SRCREV", "")
r.check("SRCREV is a pinned commit", re.fullmatch(r"[0-9a-f]{40}", srcrev), srcrev)
shallow = subprocess.run(["git", "-C", orvixtest.SOURCE, "rev-parse", "--is-shallow-repository"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
if shallow.returncode == 0 and shallow.stdout.strip() == "false":
    known = subprocess.run(["git", "-C", orvixtest.SOURCE, "cat-file", "-e", srcrev + "^{commit}"],
                           stderr=subprocess.DEVNULL)
    r.check("SRCREV is a commit of this repository", known.returncode == 0, srcrev)
r.equal("PV", values.get("PV"), "0.1.0+git")
r.check("no AUTOREV or SRCPV", "AUTOREV" not in raw and "SRCPV" not in raw)
r.equal("the Lua 5.1 provider by default", values.get("ORVIX_LUA"), "luajit")
depends = values.get("DEPENDS", "").split()
r.check("DEPENDS on the Lua provider", "${ORVIX_LUA}" in depends, repr(depends))
r.check("RDEPENDS on the Lua provider", "${ORVIX_LUA}" in values.get("RDEPENDS:${PN}", "").split(),
        values.get("RDEPENDS:${PN}"))
r.check("DEPENDS on the integrator's platform libraries", "${ORVIX_PLATFORM_DEPENDS}" in depends,
        repr(depends))
oecmake = values.get("EXTRA_OECMAKE", "").split()
for flag in ("-DORVIX_PLATFORM=system", "-DORVIX_BUILD_BENCH=OFF"):
    r.check("EXTRA_OECMAKE has " + flag, flag in oecmake, repr(oecmake))
packageconfig = values.get("PACKAGECONFIG", "")
r.check("no PACKAGECONFIG by default but the tests with ptest",
        re.sub(r"\$\{@[^}]*\}", "", packageconfig).strip() == "" and "PTEST_ENABLED" in packageconfig,
        packageconfig)
tests = values.get("PACKAGECONFIG[tests]", "").split(",")
r.check("PACKAGECONFIG tests switches ORVIX_BUILD_TESTS",
        tests[:2] == ["-DORVIX_BUILD_TESTS=ON", "-DORVIX_BUILD_TESTS=OFF"], repr(tests))
for name, op, _ in found:
    if name.startswith("FILES:"):
        r.check("%s adds to the defaults" % name,
                op in ("+=", ".=") or name.endswith(":append") or name not in
                ["FILES:" + p for p in DEFAULT_FILES], op)

layer_conf = values_of(assignments(os.path.join(opts.layer, "conf", "layer.conf")))
r.check("LAYERDEPENDS core and openembedded-layer",
        {"core", "openembedded-layer"} <= set(layer_conf.get("LAYERDEPENDS_orvix", "").split()),
        layer_conf.get("LAYERDEPENDS_orvix"))
r.check("LAYERSERIES_COMPAT has scarthgap",
        "scarthgap" in layer_conf.get("LAYERSERIES_COMPAT_orvix", "").split())
readme = os.path.join(opts.layer, "README.md")
r.check("the layer has a README", os.path.isfile(readme) and os.path.getsize(readme) > 0)

if not os.path.isdir(opts.image):
    orvixtest.skip("no system install at %s (the cross build did not run)" % opts.image)
files = sorted("/" + os.path.relpath(os.path.join(d, n), opts.image)
               for d, _, names in os.walk(opts.image) for n in names)
r.check("the install holds files", len(files) > 0)

patterns = {}
for pkg in PACKAGES:
    added = values.get("FILES:" + pkg, "")
    patterns[pkg] = expand(DEFAULT_FILES.get(pkg, "") + " " + added, values).split()
    for p in expand(added, values).split():
        r.check("FILES:%s %s matches an installed file" % (pkg, p),
                any(packaging.matches(p, path) for path in files))
packages = PACKAGES + [COMPLETION[0]]
patterns[COMPLETION[0]] = [expand(COMPLETION[1], values)]

for path in files:
    r.check("%s is shipped" % path,
            packaging.owner(path, packages, patterns) not in (None, "${PN}-src", "${PN}-dbg"))
for path, pkg in EXPECTED:
    r.check(path + " installed", path in files)
    r.equal(path, packaging.owner(path, packages, patterns), pkg)
r.finish()
