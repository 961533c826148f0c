"""The examples on what a new user gets wrong: a name the kernel does not
list, a directory given as an image, orvix-app not on PATH. Each says what
is wrong and what to do, prints no result and fails."""

import os
import shutil
import tempfile

import orvixtest as t

if shutil.which("lua5.1") is None:
    t.skip("lua5.1 is missing")
R = t.Results()
CPATH = t.stage_path("lib", "lua", "5.1", "?.so") + ";;"


def lua(script, args, env_extra=None, drop=()):
    env = dict(os.environ, LUA_CPATH=CPATH, TROVA_LEVEL="130")
    for key in drop:
        env.pop(key, None)
    env.update(env_extra or {})
    return t.run(["lua5.1", t.source_path("examples", script)] + args, env=env,
                 foreign_host=True)


kernel = sorted(os.listdir("/sys/class/net"))
o = lua("netfacts.lua", ["no-such-if0"])
R.equal("netfacts unknown name: exit status", o.returncode, 1)
R.equal("netfacts unknown name: no interface printed", o.stdout, b"")
R.check("netfacts unknown name: names it and lists the kernel's",
        b'no interface named "no-such-if0"' in o.stderr and
        all(n.encode() in o.stderr for n in kernel), repr(o.stderr))
o = lua("netfacts.lua", ["lo"])
R.equal("netfacts lo: exit status", o.returncode, 0)
R.check("netfacts lo: shown", b'"Id": "lo"' in o.stdout, repr(o.stdout[:200]))
R.equal("netfacts lo: no traces under TROVA_LEVEL=130", o.stderr, b"")

work = tempfile.mkdtemp(prefix="orvix examples ")
try:
    o = lua("validate-image.lua", [work])
    R.equal("validate-image directory: exit status", o.returncode, 2)
    R.equal("validate-image directory: no verdict", o.stdout, b"")
    R.check("validate-image directory: says what it is",
            (work + ": Is a directory; name the image file itself").encode() in o.stderr,
            repr(o.stderr))
    o = lua("validate-image.lua", [os.path.join(work, "none.bin")])
    R.equal("validate-image missing: exit status", o.returncode, 2)

    # No orvix-app on PATH and no ORVIX_APP: the message points to it.
    o = lua("redfish-drives.lua", [], {"PATH": work + ":/usr/bin:/bin"}, drop=("ORVIX_APP",))
    R.equal("redfish-drives without orvix-app: exit status", o.returncode, 1)
    R.check("redfish-drives without orvix-app: names ORVIX_APP",
            b"is it on PATH? Set ORVIX_APP to its path" in o.stderr, repr(o.stderr))
    o = lua("redfish-drives.lua", [], {"ORVIX_APP": os.path.join(work, "none")})
    R.check("redfish-drives with a wrong ORVIX_APP: says so",
            b"(ORVIX_APP) printed no JSON report" in o.stderr, repr(o.stderr))
finally:
    shutil.rmtree(work, ignore_errors=True)
R.finish()
