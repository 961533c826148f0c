"""The layer in real Yocto trees, one after the other: MACHINE qemuarm, no
network, ORVIX_PLATFORM_DEPENDS = "". In each it parses every recipe with no
error and no warning about the layer (bitbake -p), packages the files as the
install lays them out (bitbake -e orvix), takes its Lua 5.1 API from luajit
(bitbake -g orvix), unpacks the source from a bare clone of this checkout
(bitbake orvix -c unpack, the source where S points), passes
yocto-check-layer, and builds a checkout's working tree with the local.conf
lines of the layer's README. Each tree must be a series the layer claims.

  yocto_layer.py [--keep]

The trees: ORVIX_POKY_DIR and ORVIX_META_OE_DIR (checkouts of poky and
meta-openembedded), and each directory of ORVIX_YOCTO_TREES (separated by
":") holding meta-openembedded and either poky or openembedded-core beside
bitbake. bitbake refuses to run as root: run as root, the test runs it as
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
ap.add_argument("--keep", action="store_true", help="leave the Yocto build directories")
opts = ap.parse_args()


def tree(meta_oe, poky=None, oe_core=None, bitbake_dir=None):
    """A Yocto tree: its init script, bitbake, core layers and meta-openembedded."""
    if poky:
        return {"init": os.path.join(poky, "oe-init-build-env"), "bitbake": os.path.join(poky, "bitbake"),
                "core": [os.path.join(poky, "meta"), os.path.join(poky, "meta-poky")],
                "distro": "poky", "meta_oe": meta_oe}
    return {"init": os.path.join(oe_core, "oe-init-build-env"), "bitbake": bitbake_dir,
            "core": [os.path.join(oe_core, "meta")], "distro": None, "meta_oe": meta_oe}


trees = []
poky = os.environ.get("ORVIX_POKY_DIR", "")
if poky or os.environ.get("ORVIX_META_OE_DIR"):
    trees.append(("ORVIX_POKY_DIR", tree(os.environ.get("ORVIX_META_OE_DIR", ""), poky=poky)))
for top_dir in filter(None, os.environ.get("ORVIX_YOCTO_TREES", "").split(":")):
    meta_oe = os.path.join(top_dir, "meta-openembedded")
    if os.path.isdir(os.path.join(top_dir, "poky")):
        trees.append((top_dir, tree(meta_oe, poky=os.path.join(top_dir, "poky"))))
    else:
        trees.append((top_dir, tree(meta_oe, oe_core=os.path.join(top_dir, "openembedded-core"),
                                    bitbake_dir=os.path.join(top_dir, "bitbake"))))
if not trees:
    orvixtest.skip("needs ORVIX_POKY_DIR and ORVIX_META_OE_DIR, or ORVIX_YOCTO_TREES, naming "
                   "checkouts of poky or openembedded-core and bitbake, and meta-openembedded")
for name, t in trees:
    if not (os.path.isfile(t["init"]) and os.path.isfile(os.path.join(t["bitbake"], "bin", "bitbake"))
            and os.path.isfile(os.path.join(t["meta_oe"], "meta-oe", "conf", "layer.conf"))):
        orvixtest.skip("%s names no Yocto tree (%s, bitbake and meta-openembedded)" % (name, t["init"]))
    for key in ("init", "bitbake", "meta_oe"):
        t[key] = os.path.abspath(t[key])
        if any(c.isspace() for c in t[key]):
            orvixtest.skip("%s lies under a path with a space, which Yocto refuses" % t[key])
    t["core"] = [os.path.abspath(c) for c in t["core"]]
tmp = tempfile.gettempdir()
if any(c.isspace() for c in tmp):
    orvixtest.skip("the temporary directory %s has a space, which Yocto refuses" % tmp)

# bitbake's sanity check asks for it, whatever the caller's locale.
locales = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
if not re.search(r"^en_US\.utf-?8$", locales, re.M | re.I):
    orvixtest.skip("bitbake needs the en_US.UTF-8 locale, which locale -a does not list")

user = None
if os.geteuid() == 0:
    name = os.environ.get("ORVIX_YOCTO_USER", "nobody")
    try:
        user = pwd.getpwnam(name)
    except KeyError:
        orvixtest.skip("runs bitbake as %s, who does not exist (ORVIX_YOCTO_USER)" % name)


def series_of(layer_conf, name):
    """The words of NAME's assignment in a layer.conf."""
    with open(layer_conf) as f:
        m = re.search(r'^%s\s*\??=\s*"([^"]*)"' % re.escape(name), f.read(), re.M)
    return m.group(1).split() if m else []


claimed = series_of(orvixtest.source_path("contrib", "yocto", "meta-orvix", "conf", "layer.conf"),
                    "LAYERSERIES_COMPAT_orvix")
r = orvixtest.Results()
head = subprocess.run(["git", "-C", orvixtest.SOURCE, "rev-parse", "HEAD"], stdout=subprocess.PIPE,
                      text=True).stdout.strip()


def variables(shown):
    """name -> value of what bitbake -e prints (exported ones included)."""
    return dict(re.findall(r'^(?:export )?([A-Za-z0-9_:${}.+-]+)="(.*)"$', shown, re.M))


def about_layer(line):
    return "meta-orvix" in line or re.search(r"\borvix\b", line) is not None


def warnings_about_layer(output):
    return [line for line in output.splitlines() if line.startswith("WARNING") and about_layer(line)]


def check_tree(t):
    """Every check in one tree; False when it cannot go on."""
    corenames = series_of(os.path.join(t["core"][0], "conf", "layer.conf"), "LAYERSERIES_CORENAMES")
    print("Yocto tree %s: series %s" % (os.path.dirname(t["init"]), " ".join(corenames)))
    r.check("the layer claims a series of %s" % t["init"], set(corenames) & set(claimed),
            "tree %r, layer %r" % (corenames, claimed))
    # No "orvix" in the path: a line naming the build directory is not
    # about the layer.
    top = tempfile.mkdtemp(prefix="yocto-layer-")
    try:
        check_in(t, top)
    finally:
        if not opts.keep:
            shutil.rmtree(top, ignore_errors=True)
        else:
            print("Yocto build directory left at " + os.path.join(top, "build"))


def check_in(t, top):
    os.chmod(top, 0o755)
    layer = os.path.join(top, "meta-orvix")
    shutil.copytree(orvixtest.source_path("contrib", "yocto", "meta-orvix"), layer)
    # The checkout through a path without a space, and its commit in a bare
    # repository the git fetcher takes with no network.
    checkout = os.path.join(top, "orvix")
    os.symlink(os.path.abspath(orvixtest.SOURCE), checkout)
    bare = os.path.join(top, "orvix.git")
    made = subprocess.run(["git", "init", "-q", "--bare", bare], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    pushed = subprocess.run(["git", "-C", orvixtest.SOURCE, "push", "-q", bare, "HEAD:refs/heads/main"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    r.check("a bare clone of the checkout", made.returncode == 0 and pushed.returncode == 0,
            made.stdout + pushed.stdout)
    build = os.path.join(top, "build")
    os.makedirs(os.path.join(build, "conf"))
    meta_oe = t["meta_oe"]

    def write_layers(*layers):
        with open(os.path.join(build, "conf", "bblayers.conf"), "w") as f:
            f.write('POKY_BBLAYERS_CONF_VERSION = "2"\nBBPATH = "${TOPDIR}"\nBBFILES ?= ""\n'
                    'BBLAYERS ?= "%s"\n' % " ".join(t["core"] + list(layers)))

    write_layers(os.path.join(meta_oe, "meta-oe"), layer)
    threads = os.environ.get("ORVIX_YOCTO_THREADS", "4")
    local = ('MACHINE = "qemuarm"\n%sCONF_VERSION = "2"\nBB_NO_NETWORK = "1"\n'
             'BB_NUMBER_THREADS = "%s"\nBB_NUMBER_PARSE_THREADS = "%s"\n'
             'ORVIX_PLATFORM_DEPENDS = ""\n'
             % ('DISTRO = "%s"\n' % t["distro"] if t["distro"] else "", threads, threads))
    # The source from the bare clone from the start: a change of local.conf
    # parses every recipe again.
    with open(os.path.join(build, "conf", "local.conf"), "w") as f:
        f.write(local + 'SRC_URI:pn-orvix = "git://%s;protocol=file;branch=main;destsuffix=${BP}"\n'
                'SRCREV:pn-orvix = "%s"\n' % (bare, head))
    if user:
        for d, dirs, names in os.walk(top):
            for n in [d] + [os.path.join(d, x) for x in dirs + names]:
                os.lchown(n, user.pw_uid, user.pw_gid)

    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": top, "LANG": "C.UTF-8",
           "LC_ALL": "C.UTF-8", "SHELL": "/bin/sh", "USER": user.pw_name if user else
           pwd.getpwuid(os.geteuid()).pw_name}

    def bitbake(*argv, timeout=3600):
        """argv run in the build environment of the tree, in the build directory."""
        script = ". %s %s %s >/dev/null && %s" % (shlex.quote(t["init"]), shlex.quote(build),
                                                 shlex.quote(t["bitbake"]), shlex.join(argv))
        cmd = ["bash", "-c", script]
        if user:
            cmd = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                   "--clear-groups", "--"] + cmd
        return subprocess.run(cmd, env=env, cwd=build, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=timeout)

    parsed = bitbake("bitbake", "-p")
    r.check("bitbake -p", parsed.returncode == 0, parsed.stdout[-4000:])
    errors = [line for line in parsed.stdout.splitlines() if line.startswith("ERROR")]
    r.equal("no error while parsing", errors, [])
    r.equal("no warning about the layer", warnings_about_layer(parsed.stdout), [])
    if r.failed:
        return

    shown = bitbake("bitbake", "-e", "orvix")
    r.check("bitbake -e orvix", shown.returncode == 0, shown.stdout[-4000:])
    values = variables(shown.stdout)
    r.equal("SRCREV is the bare clone's", values.get("SRCREV"), head)
    r.equal("PV", values.get("PV"), "0.1.0+git")
    r.equal("LICENSE", values.get("LICENSE"), "LicenseRef-orvix-CLOSED")
    r.check("DEPENDS on luajit", "luajit" in values.get("DEPENDS", "").split(),
            values.get("DEPENDS"))
    r.check("RDEPENDS on luajit", "luajit" in values.get("RDEPENDS:orvix", "").split(),
            values.get("RDEPENDS:orvix"))
    # The tests come with the distribution's ptest, in orvix-ptest.
    ptest = values.get("PTEST_ENABLED") == "1"
    r.check("tests built %s" % ("with ptest" if ptest else "without ptest: off"),
            "-DORVIX_BUILD_TESTS=%s" % ("ON" if ptest else "OFF")
            in values.get("PACKAGECONFIG_CONFARGS", "").split(),
            values.get("PACKAGECONFIG_CONFARGS"))
    r.check("the ptest directory", "-DORVIX_PTEST_DIR=lib/orvix/ptest"
            in values.get("EXTRA_OECMAKE", "").split(), values.get("EXTRA_OECMAKE"))
    # The recipe's flags map paths for its -dbg and -src packages; the
    # build's own mapping steps aside for them.
    r.check("the recipe's CFLAGS map paths",
            re.search(r"-f(debug|file)-prefix-map=", values.get("CFLAGS", "")), values.get("CFLAGS"))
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
    if ptest:
        expected += [("/usr/lib/orvix/ptest/run-ptest", "orvix-ptest"),
                     ("/usr/lib/orvix/ptest/kiwal_test", "orvix-ptest")]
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

    # Fetched from the bare clone with no network and unpacked where S
    # points, with none of the unpack step's complaints about S.
    unpacked = bitbake("bitbake", "orvix", "-c", "unpack")
    r.check("bitbake orvix -c unpack", unpacked.returncode == 0, unpacked.stdout[-4000:])
    r.equal("no warning while unpacking", warnings_about_layer(unpacked.stdout), [])
    r.check("the source where S points",
            os.path.isfile(os.path.join(values.get("S", "/nonexistent"), "CMakeLists.txt")),
            values.get("S"))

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
    with open(os.path.join(build, "conf", "local.conf"), "w") as f:
        f.write(local + 'INHERIT += "externalsrc"\nEXTERNALSRC:pn-orvix = "%s"\n' % checkout)
    external = bitbake("bitbake", "-e", "orvix")
    r.check("bitbake -e orvix from a checkout", external.returncode == 0, external.stdout[-4000:])
    values = variables(external.stdout)
    r.equal("S is the checkout", values.get("S"), checkout)
    r.check("nothing to fetch", "git://" not in values.get("SRC_URI", ""), values.get("SRC_URI"))
    r.check("the build tree lies outside the checkout",
            not values.get("B", checkout).startswith(checkout + "/"), values.get("B"))


for _, t in trees:
    check_tree(t)
r.finish()
