"""examples/redfish-drives.lua against the simulated service's sample
controllers: every physical device becomes a Drive resource whose values
come from the scenario; a failed report says why and exits with 1."""

import json
import os
import shlex
import subprocess
import sys

import orvixtest as t

sys.path.insert(0, t.source_path("tests", "tool"))
from tooltest import APP, Workdir  # noqa: E402

SLEEP = os.environ["ORVIX_TOOL_SLEEP_DOUBLE"]
EXAMPLE = t.source_path("examples", "redfish-drives.lua")
SAMPLE_PATH = t.source_path("examples", "sim-bmc.json")
SAMPLE = json.load(open(SAMPLE_PATH))
R = t.Results()


def app_command(work):
    """orvix-app with the sleep double: a wrapper script whose path holds a
    space and a quote, which the example runs as one word."""
    argv, env = t.command([APP], preload=[SLEEP], env={})
    words = list(argv)
    if "LD_PRELOAD" in env:
        words = ["env", "LD_PRELOAD=" + env["LD_PRELOAD"]] + words
    folder = work.join("the app's dir")
    os.makedirs(folder, exist_ok=True)
    wrapper = os.path.join(folder, "orvix app")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec %s \"$@\"\n" % " ".join(shlex.quote(w) for w in words))
    os.chmod(wrapper, 0o755)
    return wrapper


def example(work, socket, args):
    env = dict(os.environ)
    env.update({"ORVIX_APP": app_command(work), "ORVIX_SOCKET": socket,
                "TROVA_LOG": work.join("trova.log"), "ORVIX_RECORD_LOG": work.join("sleeps.log")})
    return t.run(["lua5.1", EXAMPLE] + args, env=env, foreign_host=True, timeout=300)


work = Workdir()
socket = work.join("orvix.sock")
proc = t.start_simd(["--socket", socket, "--state", work.join("state"), "--scenario", SAMPLE_PATH],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
try:
    media = {0: "HDD", 1: "SSD"}
    protocols = {2: "SAS", 3: "SATA", 4: "FC", 5: "NVMe"}
    for vendor in (2, 1):
        ctrl = next(c for c in SAMPLE["raid"]["controllers"] if c["vendor"] == vendor)
        o = example(work, socket, [str(vendor), "0"])
        R.equal("vendor %d: exit status" % vendor, o.returncode, 0)
        R.equal("vendor %d: no complaint" % vendor, o.stderr, b"")
        try:
            doc = json.loads(o.stdout)
        except ValueError:
            R.check("vendor %d: JSON" % vendor, False, repr(o.stdout[:300]))
            continue
        members = doc.get("Members", [])
        R.equal("vendor %d: one Drive per device" % vendor,
                (doc.get("Members@odata.count"), [m["Id"] for m in members]),
                (len(ctrl["pds"]), [str(p["id"]) for p in ctrl["pds"]]))
        for pd, m in zip(ctrl["pds"], members):
            name = "vendor %d drive %d" % (vendor, pd["id"])
            model = pd["model"] if vendor == 2 else pd["product_id"]
            R.equal(name + ": identity", (m["Model"], m["SerialNumber"], m["Manufacturer"]),
                    (model, pd["serial"], pd["vendor_id"]))
            R.equal(name + ": sizes", (m["CapacityBytes"], m["BlockSizeBytes"]),
                    (pd["size_blocks"] * 512, pd["block_size"]))
            R.equal(name + ": media and protocol", (m.get("MediaType"), m.get("Protocol")),
                    (media.get(pd["type"]), protocols.get(pd["interface"])))
            rpm = pd.get("rotation_speed") if vendor == 2 and pd["type"] == 0 else None
            R.equal(name + ": rotation speed", m.get("RotationSpeedRPM"), rpm)
            R.equal(name + ": revision", m["Revision"],
                    pd["firmware_version"] if vendor == 2 else pd["revision"])
            R.check(name + ": status", m["Status"].get("State") in
                    ("Enabled", "StandbySpare", "UnavailableOffline", "StandbyOffline",
                     "Updating", "InTest", "Absent") and
                    m["Status"].get("Health") in ("OK", "Warning", "Critical"), repr(m["Status"]))
            R.check(name + ": resource path", m["@odata.id"].endswith("/Drives/%d" % pd["id"]),
                    m["@odata.id"])
        health = {(p["state"], m["Status"]["Health"]) for p, m in zip(ctrl["pds"], members)}
        R.check("vendor %d: online is OK, failed is Critical" % vendor,
                all(h == "OK" for s, h in health if s == 6) and
                all(h == "Critical" for s, h in health if s in (1, 4)), repr(health))

    o = example(work, socket, ["2", "9"])
    R.equal("no such controller: exit status", o.returncode, 1)
    R.check("no such controller: says why", b"status 3" in o.stderr, repr(o.stderr))
    R.check("no such controller: says what to do",
            b"has no controller 9 of vendor 2" in o.stderr and
            b"--getRAIDAdapterInfo lists them" in o.stderr, repr(o.stderr))
    R.equal("no such controller: nothing printed", o.stdout, b"")
finally:
    proc.terminate()
    proc.wait(timeout=30)
    proc.stderr.close()
    work.close()
R.finish()
