"""The layer in a real Yocto tree, where checkouts of poky and
meta-openembedded are at hand (ORVIX_POKY_DIR, ORVIX_META_OE_DIR): MACHINE
qemuarm, no network, ORVIX_PLATFORM_DEPENDS = "". It parses every recipe
with no error and no warning about the layer (bitbake -p), packages the
files as the install lays them out (bitbake -e orvix), takes its Lua 5.1
API from luajit (bitbake -g orvix), passes yocto-check-layer, and builds a
checkout's working tree with the local.conf lines of the layer's README.

  yocto_layer.py [--keep]

bitbake refuses to run as root: run as root, the test runs it as
ORVIX_YOCTO_USER (default nobody). A Yocto tree cannot live under a path
with a space, so the layer is copied to a fresh directory under the
system's temporary directory, which is removed afterwards.
"""

import argparse
import os
import pwd
import re
import shlex
import shutil
import subprocess
import tempfile

import orvixtest
import packaging

ap = argparse.ArgumentParser()
ap.add_argument("--keep", action="store_true", help="leave the Yocto build directory")
opts = ap.parse_args()

poky = os.environ.get("ORVIX_POKY_DIR", "")
meta_oe = os.environ.get("ORVIX_META_OE_DIR", "")
if not (os.path.isfile(os.path.join(poky, "oe-init-build-env"))
        and os.path.isfile(os.path.join(meta_oe, "meta-oe", "conf", "layer.conf"))):
    orvixtest.skip("needs ORVIX_POKY_DIR and ORVIX_META_OE_DIR naming checkouts of poky and "
                   "meta-openembedded")
for name, d in (("ORVIX_POKY_DIR", poky), ("ORVIX_META_OE_DIR", meta_oe)):
    if any(c.isspace() for c in os.path.abspath(d)):
        orvixtest.skip("%s lies under a path with a space, which Yocto refuses" % name)
poky, meta_oe = os.path.abspath(poky), os.path.abspath(meta_oe)
tmp = tempfile.gettempdir()
if any(c.isspace() for c in tmp):
    orvixtest.skip("the temporary directory %s has a space, which Yocto refuses" % tmp)

user = None
if os.geteuid() == 0:
    name = os.environ.get("ORVIX_YOCTO_USER", "nobody")
    try:
        user = pwd.getpwnam(name)
    except KeyError:
        orvixtest.skip("runs bitbake as %s, who does not exist (ORVIX_YOCTO_USER)" % name)

r = orvixtest.Results()
top = tempfile.mkdtemp(prefix="orvix-yocto-")
os.chmod(top, 0o755)
layer = os.path.join(top, "meta-orvix")
shutil.copytree(orvixtest.source_path("contrib", "yocto", "meta-orvix"), layer)
# The checkout through a path without a space.
checkout = os.path.join(top, "orvix")
os.symlink(os.path.abspath(orvixtest.SOURCE), checkout)
build = os.path.join(top, "build")
os.makedirs(os.path.join(build, "conf"))


def write_layers(*layers):
    with open(os.path.join(build, "conf", "bblayers.conf"), "w") as f:
        f.write('POKY_BBLAYERS_CONF_VERSION = "2"\nBBPATH = "${TOPDIR}"\nBBFILES ?= ""\n'
                'BBLAYERS ?= "%s"\n' % " ".join([os.path.join(poky, "meta"),
                                                 os.path.join(poky, "meta-poky")] + list(layers)))


write_layers(os.path.join(meta_oe, "meta-oe"), layer)
threads = os.environ.get("ORVIX_YOCTO_THREADS", "4")
with open(os.path.join(build, "conf", "local.conf"), "w") as f:
    f.write('MACHINE = "qemuarm"\nDISTRO = "poky"\nCONF_VERSION = "2"\nBB_NO_NETWORK = "1"\n'
            'BB_NUMBER_THREADS = "%s"\nBB_NUMBER_PARSE_THREADS = "%s"\n'
            'ORVIX_PLATFORM_DEPENDS = ""\n' % (threads, threads))
if user:
    for d, dirs, names in os.walk(top):
        for n in [d] + [os.path.join(d, x) for x in dirs + names]:
            os.lchown(n, user.pw_uid, user.pw_gid)

env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": top, "LANG": "C.UTF-8",
       "LC_ALL": "C.UTF-8", "SHELL": "/bin/sh", "USER": user.pw_name if user else
       pwd.getpwuid(os.geteuid()).pw_name}


def bitbake(*argv, timeout=3600):
    """argv run in the build environment of poky, in the build directory."""
    script = ". %s %s >/dev/null && %s" % (shlex.quote(os.path.join(poky, "oe-init-build-env")),
                                          shlex.quote(build), shlex.join(argv))
    cmd = ["bash", "-c", script]
    if user:
        cmd = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
               "--clear-groups", "--"] + cmd
    return subprocess.run(cmd, env=env, cwd=build, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=timeout)


def variables(shown):
    """name -> value of what bitbake -e prints (exported ones included)."""
    return dict(re.findall(r'^(?:export )?([A-Za-z0-9_:${}.+-]+)="(.*)"$', shown, re.M))


def about_layer(line):
    return "meta-orvix" in line or re.search(r"\borvix\b", line) is not None


try:
    parsed = bitbake("bitbake", "-p")
    r.check("bitbake -p", parsed.returncode == 0, parsed.stdout[-4000:])
    errors = [line for line in parsed.stdout.splitlines() if line.startswith("ERROR")]
    r.equal("no error while parsing", errors, [])
    warnings = [line for line in parsed.stdout.splitlines()
                if line.startswith("WARNING") and about_layer(line)]
    r.equal("no warning about the layer", warnings, [])
    if r.failed:
        r.finish()

    shown = bitbake("bitbake", "-e", "orvix")
    r.check("bitbake -e orvix", shown.returncode == 0, shown.stdout[-4000:])
    values = variables(shown.stdout)
    r.check("SRCREV is a pinned commit", re.fullmatch(r"[0-9a-f]{40}", values.get("SRCREV", "")),
            values.get("SRCREV"))
    r.equal("PV", values.get("PV"), "0.1.0+git")
    r.check("DEPENDS on luajit", "luajit" in values.get("DEPENDS", "").split(),
            values.get("DEPENDS"))
    r.check("tests are off by default",
            "-DORVIX_BUILD_TESTS=OFF" in values.get("PACKAGECONFIG_CONFARGS", "").split(),
            values.get("PACKAGECONFIG_CONFARGS"))
    # The recipe's flags map paths for its -dbg and -src packages; the
    # build's own mapping steps aside for them.
    r.check("the recipe's CFLAGS map paths", "-fdebug-prefix-map=" in values.get("CFLAGS", ""),
            values.get("CFLAGS"))
    packages = values.get("PACKAGES", "").split()
    files = {p: values.get("FILES:" + p, "").split() for p in packages}
    expected = [
        ("/usr/bin/orvix-app", "orvix"),
        ("/usr/lib/lua/5.1/talvik.so", "orvix"),
        ("/usr/share/man/man1/orvix-app.1", "orvix-doc"),
        ("/usr/share/bash-completion/completions/orvix-app", "orvix-bash-completion"),
        ("/usr/include/kiwal.h", "orvix-dev"),
        ("/usr/include/talvik.h", "orvix-dev"),
        ("/usr/lib/pkgconfig/kiwal.pc", "orvix-dev"),
        ("/usr/lib/cmake/kiwal/kiwalConfig.cmake", "orvix-dev"),
        ("/usr/lib/libkiwal.a", "orvix-staticdev"),
        ("/usr/lib/kiwal.o", "orvix-staticdev"),
    ]
    for path, pkg in expected:
        r.equal(path, packaging.owner(path, packages, files), pkg)

    graphed = bitbake("bitbake", "-g", "orvix")
    r.check("bitbake -g orvix", graphed.returncode == 0, graphed.stdout[-4000:])
    try:
        with open(os.path.join(build, "task-depends.dot")) as f:
            dot = f.read()
    except OSError as e:
        dot = ""
        r.check("task-depends.dot written", False, str(e))
    r.check("orvix's sysroot holds luajit",
            re.search(r'"orvix\.do_prepare_recipe_sysroot" -> "luajit\.do_populate_sysroot"', dot))
    r.check("and no other Lua",
            not re.search(r'"orvix\.do_prepare_recipe_sysroot" -> "lua\.do_populate_sysroot"', dot))

    # yocto-check-layer adds the layer and its dependencies itself, to
    # compare the signatures of the tree without them.
    write_layers()
    # meta-oe comes in as the layer's dependency, not as a layer under test.
    checked = bitbake("yocto-check-layer", "--no-auto-dependency", "--dependency",
                      os.path.join(meta_oe, "meta-oe"), "--", layer)
    fails = [line for line in checked.stdout.splitlines() if re.search(r"\bFAIL\b", line)]
    r.check("yocto-check-layer", checked.returncode == 0, checked.stdout[-4000:])
    r.equal("no FAIL from yocto-check-layer", fails, [])
    r.check("yocto-check-layer tested the layer", re.search(r"meta-orvix \.\.\. PASS", checked.stdout),
            checked.stdout[-2000:])

    # The working tree of a checkout, as the layer's README tells it.
    write_layers(os.path.join(meta_oe, "meta-oe"), layer)
    with open(os.path.join(build, "conf", "local.conf"), "a") as f:
        f.write('INHERIT += "externalsrc"\nEXTERNALSRC:pn-orvix = "%s"\n' % checkout)
    external = bitbake("bitbake", "-e", "orvix")
    r.check("bitbake -e orvix from a checkout", external.returncode == 0, external.stdout[-4000:])
    values = variables(external.stdout)
    r.equal("S is the checkout", values.get("S"), checkout)
    r.check("nothing to fetch", "git://" not in values.get("SRC_URI", ""), values.get("SRC_URI"))
    r.check("the build tree lies outside the checkout",
            not values.get("B", checkout).startswith(checkout + "/"), values.get("B"))
finally:
    if not opts.keep:
        shutil.rmtree(top, ignore_errors=True)
    else:
        print("Yocto build directory left at " + build)
r.finish()
