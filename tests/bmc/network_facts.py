"""The network functions on the emulated BMC's own ftgmac100 (eth0), on lo
and on a tap device in a namespace of the test's own, compared with what
`ethtool` and `ip -j` report in the same guest, under every Lua host. The
comparisons are those of the namespace test (tests/talvik_net); the root
namespace gets a name so that they reach it. No frame leaves the guest: the
NIC has no backend."""

import os
import subprocess
import time

import bmcguest
import netns_test as facts

ROOT_NS = "bmcroot%d" % os.getpid()
TAP_NS = "bmctap%d" % os.getpid()
TAP = "bmctap0"
r = facts.r


def wait_for_carrier(dev, seconds=60):
    """The PHY is polled: the link comes up a while after `ip link set up`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open("/sys/class/net/%s/carrier" % dev) as f:
            if f.read().strip() == "1":
                return True
        time.sleep(0.05)
    return False


def in_namespace(name, devices, setup):
    facts.NS = name
    for argv in setup:
        facts.sh(*argv)
    for host in facts.hosts():
        result = facts.probe(host, ["if=" + d for d in devices])
        facts.check_interfaces(host[0], result, devices)


def main():
    bmcguest.require_guest()
    ip = ["ip"]
    try:
        driver = facts.sh("ethtool", "-i", "eth0")
        r.check("eth0 is the BMC's ftgmac100", "driver: ftgmac100" in driver, driver)
        facts.sh("ip", "link", "set", "eth0", "up")
        r.check("eth0's link comes up", wait_for_carrier("eth0"))
        facts.sh("ip", "netns", "attach", ROOT_NS, "1")
        in_namespace(ROOT_NS, ["eth0", "lo"], [
            ip + ["addr", "add", "192.0.2.10/24", "dev", "eth0"],
            ip + ["-6", "addr", "add", "2001:db8:b3c::10/64", "dev", "eth0", "nodad"],
            ip + ["route", "add", "default", "via", "192.0.2.1", "dev", "eth0"],
            ip + ["-6", "route", "add", "default", "via", "fe80::1", "dev", "eth0"],
        ])
        speed = facts.ethtool_facts("eth0").get("speed")
        r.check("ethtool knows eth0's speed (the comparison is not of two unknowns)",
                isinstance(speed, int) and speed > 0, repr(speed))

        facts.sh("ip", "netns", "add", TAP_NS)
        in_namespace(TAP_NS, [TAP, "lo"], [
            ip + ["-n", TAP_NS, "link", "set", "lo", "up"],
            ip + ["-n", TAP_NS, "tuntap", "add", "dev", TAP, "mode", "tap"],
            ip + ["-n", TAP_NS, "link", "set", TAP, "up", "mtu", "1280"],
            ip + ["-n", TAP_NS, "addr", "add", "10.78.0.1/24", "dev", TAP],
            ip + ["-n", TAP_NS, "-6", "addr", "add", "2001:db8:79::1/64", "dev", TAP, "nodad"],
            ip + ["-n", TAP_NS, "route", "add", "default", "dev", TAP],
        ])
    except Exception as e:  # a broken setup is a failure, not a crash
        r.check("the guest's interfaces were set up", False, repr(e))
    finally:
        for argv in (["ip", "route", "del", "default", "via", "192.0.2.1", "dev", "eth0"],
                     ["ip", "-6", "route", "del", "default", "via", "fe80::1", "dev", "eth0"],
                     ["ip", "addr", "del", "192.0.2.10/24", "dev", "eth0"],
                     ["ip", "-6", "addr", "del", "2001:db8:b3c::10/64", "dev", "eth0"],
                     ["ip", "netns", "del", TAP_NS], ["ip", "netns", "del", ROOT_NS]):
            subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    r.finish()


if __name__ == "__main__":
    main()
