"""The network functions against the real kernel: a network namespace of
our own with veth pairs, addresses, routes and sockets, the answers of the
module compared with what `ip -j`, `ethtool` and `ss` say about the same
namespace. Run under every native Lua host; removes what it creates."""

import ipaddress
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import orvixtest

HERE = os.path.dirname(os.path.abspath(__file__))
NS = "h5net%d" % os.getpid()
LONG = "h5abcdefghijklm"  # 15 characters, the longest name the kernel takes
r = orvixtest.Results()


def sh(*argv, check=True):
    p = subprocess.run(list(argv), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(argv), p.stderr.strip()))
    return p.stdout


def ns(*argv, check=True):
    return sh("ip", "netns", "exec", NS, *argv, check=check)


def ipj(*argv):
    return json.loads(sh("ip", "-n", NS, "-j", *argv) or "[]")


def setup():
    sh("ip", "netns", "add", NS)
    sh("ip", "-n", NS, "link", "set", "lo", "up")
    for a, b in (("h5a", "h5b"), ("h5c", "h5d"), (LONG, "h5z")):
        sh("ip", "-n", NS, "link", "add", a, "type", "veth", "peer", "name", b)
    for dev in ("h5a", "h5b", "h5c", LONG, "h5z"):
        sh("ip", "-n", NS, "link", "set", dev, "up")
    # h5d stays down: h5c has no carrier.
    ns("sysctl", "-q", "-w", "net.ipv6.conf.h5c.disable_ipv6=1")
    ns("sysctl", "-q", "-w", "net.ipv6.conf.h5d.disable_ipv6=1")
    sh("ip", "-n", NS, "link", "set", "h5b", "mtu", "1400")
    sh("ip", "-n", NS, "addr", "add", "10.77.0.1/24", "dev", "h5a")
    sh("ip", "-n", NS, "addr", "add", "10.77.4.9/22", "dev", "h5b")
    sh("ip", "-n", NS, "addr", "add", "10.77.9.1/24", "dev", LONG)
    sh("ip", "-n", NS, "-6", "addr", "add", "2001:db8:77::1/64", "dev", "h5a", "nodad")
    sh("ip", "-n", NS, "-6", "addr", "add", "2001:db8:77::2/80", "dev", "h5a", "nodad")
    sh("ip", "-n", NS, "-6", "addr", "add", "2001:db8:78::1/64", "dev", "h5b", "nodad")
    sh("ip", "-n", NS, "route", "add", "default", "via", "10.77.0.254", "dev", "h5a")
    sh("ip", "-n", NS, "route", "add", "default", "dev", "h5b", "metric", "50")
    sh("ip", "-n", NS, "-6", "route", "add", "default", "via", "fe80::1", "dev", "h5a")
    sh("ip", "-n", NS, "-6", "route", "add", "default", "via", "2001:db8:78::fe", "dev", "h5b",
       "metric", "50")


SOCKETS = r"""
import json, socket, sys
def bound(family, kind, host, v6only=False):
    s = socket.socket(family, kind)
    if v6only:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    s.bind((host, 0))
    if kind == socket.SOCK_STREAM:
        s.listen(4)
    return s
keep = []
tcp4 = bound(socket.AF_INET, socket.SOCK_STREAM, "127.0.0.1"); keep.append(tcp4)
tcp6 = bound(socket.AF_INET6, socket.SOCK_STREAM, "::", True); keep.append(tcp6)
udp4 = bound(socket.AF_INET, socket.SOCK_DGRAM, "0.0.0.0"); keep.append(udp4)
udp6 = bound(socket.AF_INET6, socket.SOCK_DGRAM, "::1"); keep.append(udp6)
client = socket.create_connection(("127.0.0.1", tcp4.getsockname()[1])); keep.append(client)
server_side, _ = tcp4.accept(); keep.append(server_side)
probe = socket.socket(); probe.bind(("127.0.0.1", 0)); free = probe.getsockname()[1]; probe.close()
print(json.dumps({"tcp4": tcp4.getsockname()[1], "tcp6": tcp6.getsockname()[1],
                  "udp4": udp4.getsockname()[1], "udp6": udp6.getsockname()[1],
                  "outgoing": client.getsockname()[1], "free": free}), flush=True)
sys.stdin.read()
"""


def start_sockets():
    p = subprocess.Popen(["ip", "netns", "exec", NS, sys.executable, "-c", SOCKETS],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return p, json.loads(p.stdout.readline())


def hosts():
    out = []
    for name in ("lua5.1", "luajit"):
        path = shutil.which(name)
        if path:
            out.append((name, path, True))
    luahost = orvixtest.build_path("tests", "luahost", "luahost")
    if os.path.exists(luahost):
        out.append(("luahost", luahost, False))
    return out


def lua_command(host, prefix, args, log, script=None):
    name, path, foreign = host
    env = dict(os.environ)
    env["LUA_CPATH"] = orvixtest.stage_path("lib", "lua", "5.1", "?.so")
    env["LUA_PATH"] = os.path.join(HERE, "?.lua")
    env["TROVA_LOG"] = log
    script = script or os.path.join(HERE, "netns_probe.lua")
    argv, env = orvixtest.command([path, script] + args,
                                  env=env, foreign_host=foreign)
    # The sanitizer runtime reaches the Lua host only, not ip or unshare.
    preload = env.pop("LD_PRELOAD", None)
    middle = ["env", "LD_PRELOAD=" + preload] if preload else []
    return prefix + middle + argv, env


def probe(host, args, prefix=None, log=None, script=None):
    prefix = prefix if prefix is not None else ["ip", "netns", "exec", NS]
    argv, env = lua_command(host, prefix, args, log or os.devnull, script)
    p = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=120)
    if p.returncode != 0:
        raise RuntimeError("probe failed (%d): %s" % (p.returncode, p.stderr))
    return json.loads(p.stdout)


def one(answer):
    """The single value of an answer; None for no value at all."""
    if "error" in answer:
        return ("error", answer["error"])
    values = answer["v"] or []
    if answer["n"] == 0:
        return None
    return values[0] if len(values) == 1 else tuple(values)


def ethtool_facts(dev):
    text = ns("ethtool", dev, check=False)
    facts = {}
    m = re.search(r"^\s*Speed: (\S+)", text, re.M)
    if m:
        facts["speed"] = int(m.group(1)[:-4]) if m.group(1).endswith("Mb/s") else -1
    m = re.search(r"^\s*Duplex: (\S+)", text, re.M)
    if m:
        facts["duplex"] = {"Full": 1, "Half": 0}.get(m.group(1), -1)
    m = re.search(r"^\s*Auto-negotiation: (\S+)", text, re.M)
    if m:
        facts["autoneg"] = 1 if m.group(1) == "on" else 0
    m = re.search(r"^\s*Link detected: (\S+)", text, re.M)
    if m:
        facts["link"] = 1 if m.group(1) == "yes" else 0
    return facts


SCOPES = {"global": "Global", "host": "Host", "link": "Link", "site": "Site"}


def expected_interface(link, addrs, dev):
    info = addrs.get(dev, [])
    inet = [a for a in info if a["family"] == "inet"]
    inet6 = [a for a in info if a["family"] == "inet6"]
    want = {
        "get_if_hw_addr": link[dev]["address"].upper() if dev in link else None,
        "get_if_mtu": link[dev]["mtu"] if dev in link else None,
        "get_if_ipv4_addr": inet[0]["local"] if inet else None,
        "get_if_mask": str(ipaddress.ip_network("0.0.0.0/%d" % inet[0]["prefixlen"]).netmask)
        if inet else None,
    }
    facts = ethtool_facts(dev)
    want["get_if_speed"] = facts.get("speed")
    want["get_if_duplex"] = facts.get("duplex")
    want["get_if_autoneg"] = facts.get("autoneg")
    want["get_if_link_detected"] = facts.get("link")

    routes = ipj("-4", "route", "show", "default", "dev", dev) if dev in link else []
    want["get_if_gateway"] = (routes[0].get("gateway", "0.0.0.0") if routes else "")
    routes6 = ipj("-6", "route", "show", "default", "dev", dev) if dev in link else []
    local6 = [x["gateway"] for x in routes6 if x.get("gateway", "").startswith("fe80")]
    want["get_if_ipv6_default_gateway"] = local6[-1] if local6 else None
    want["get_if_ipv6_info"] = sorted(
        (a["local"], a["prefixlen"], SCOPES.get(a["scope"], "Unknown")) for a in inet6)
    want["get_if_ipv6_avail"] = True if inet6 else None
    return want


def check_interfaces(host, result, names):
    link = {l["ifname"]: l for l in ipj("link")}
    addrs = {a["ifname"]: a.get("addr_info", []) for a in ipj("addr")}
    for dev in names:
        got = result["interfaces"][dev]
        want = expected_interface(link, addrs, dev)
        for fn, value in want.items():
            answer = got[fn]
            if fn == "get_if_ipv6_info":
                values = answer.get("v") or []
                rows = values[0] if values else []
                rows = rows if isinstance(rows, list) else []
                table = sorted((x["Address"], x["PrefixLength"], x["Scope"]) for x in rows)
                r.equal("%s %s(%s)" % (host, fn, dev), (answer.get("n"), table, values[1:]),
                        (2, value, [len(value)]))
            else:
                r.equal("%s %s(%s)" % (host, fn, dev), one(answer), value)


def check_ports(host, result, ports):
    in_use = {"tcp": set(), "udp": set()}
    for line in ns("ss", "-Htanu").splitlines():
        fields = line.split()
        if len(fields) >= 5:
            in_use[fields[0]].add(int(fields[4].rsplit(":", 1)[1]))
    for entry in result["ports"]:
        port, protocol = entry["port"], entry["protocol"]
        kind = {"t": "tcp", "u": "udp"}.get(protocol[:1].lower())
        want = None if kind is None else (port % 65536) not in in_use[kind]
        r.equal("%s is_port_avail(%d, %r)" % (host, port, protocol), one(entry["answer"]), want)


def main():
    # `ip netns add` writes /run/netns and mounts: root only.
    orvixtest.require_namespaces("net", "uts", root=True)
    names = ["lo", "h5a", "h5b", "h5c", LONG, "h5nosuchinterface"]
    helper = None
    try:
        setup()
        helper, ports = start_sockets()
        port_args = []
        for kind in ("tcp4", "tcp6", "udp4", "udp6", "outgoing", "free"):
            for protocol in ("tcp", "UDP"):
                port_args.append("port=%d:%s" % (ports[kind], protocol))
        port_args += ["port=%d:t" % (ports["tcp4"] + 65536), "port=%d:x" % ports["tcp4"],
                      "port=%d:" % ports["free"]]
        for host in hosts():
            with tempfile.TemporaryDirectory() as tmp:
                log = os.path.join(tmp, "trova.log")
                result = probe(host, ["if=" + n for n in names] +
                               ["if=" + LONG + "XYZ", "if=h5nosuchinterfacewithalongname"] +
                               port_args, log=log)
                logged = open(log).read() if os.path.exists(log) else ""
            check_interfaces(host[0], result, names)
            check_ports(host[0], result, result["ports"])
            # The sure answers, whatever the tools say.
            answers = {(p["port"], p["protocol"]): one(p["answer"]) for p in result["ports"]}
            for kind, protocol, want in (("tcp4", "tcp", False), ("tcp6", "tcp", False),
                                         ("udp4", "UDP", False), ("udp6", "UDP", False),
                                         ("outgoing", "tcp", False), ("free", "tcp", True)):
                r.equal("%s %s port on %s" % (host[0], kind, protocol),
                        answers[(ports[kind], protocol)], want)

            # A longer name asks about its first 15 characters...
            cut = result["interfaces"][LONG + "XYZ"]
            r.equal(host[0] + " long name is cut", one(cut["get_if_ipv4_addr"]), "10.77.9.1")
            # ...while the table lookups compare whole names.
            r.equal(host[0] + " long name in the tables", one(cut["get_if_gateway"]), "")
            missing = result["interfaces"]["h5nosuchinterfacewithalongname"]
            r.equal(host[0] + " missing interface", [one(missing[f]) for f in
                    ("get_if_hw_addr", "get_if_speed", "get_if_link_detected")], [None] * 3)
            r.check(host[0] + " log shows the whole name",
                    "[network:66]h5nosuchinterfacewithalongname: SIOCGIFHWADDR ioctl: "
                    "No such device." in logged, logged[-2000:])
            r.check(host[0] + " no IPv4 address is logged",
                    "[network:105]h5c: SIOCGIFADDR ioctl: Cannot assign requested address."
                    in logged, logged[-2000:])
            r.check(host[0] + " no ethtool settings on lo",
                    "[network:380]lo: SIOCETHTOOL ioctl: Operation not supported." in logged,
                    logged[-2000:])

            # The interface list: every interface of /proc/net/dev, keys from 0.
            dev_names = [l.split(":")[0].strip() for l in
                         ns("cat", "/proc/net/dev").splitlines()[2:]]
            pairs = result["readlist"].get("pairs", [])
            r.equal(host[0] + " readlist", pairs, [[i, n] for i, n in enumerate(dev_names)])
            r.equal(host[0] + " readlist names", sorted(dev_names),
                    sorted(l["ifname"] for l in ipj("link")))

            # The example prints the same facts as JSON.
            example = probe(host, [], script=orvixtest.source_path("examples", "netfacts.lua"))
            shown = {i["Id"]: i for i in example["EthernetInterfaces"]}
            link = {l["ifname"]: l for l in ipj("link")}
            r.equal(host[0] + " example lists every interface", sorted(shown),
                    sorted(link))
            h5a = shown.get("h5a", {})
            r.equal(host[0] + " example facts of h5a",
                    (h5a.get("MACAddress"), h5a.get("MTUSize"), h5a.get("IPv4Addresses"),
                     h5a.get("IPv6DefaultGateway"), h5a.get("LinkStatus")),
                    (link["h5a"]["address"].upper(), 1500,
                     [{"Address": "10.77.0.1", "SubnetMask": "255.255.255.0",
                       "Gateway": "10.77.0.254"}], "fe80::1", "LinkUp"))
            r.equal(host[0] + " example without carrier", shown.get("h5c", {}).get("LinkStatus"),
                    "NoLink")

            # The host name, in a UTS namespace of its own.
            for name in ("h5-test-host", "h" * 64):
                prefix = ["unshare", "-u", "sh", "-c", 'hostname "$0" && exec "$@"', name]
                got = probe(host, ["hostname"], prefix=prefix)
                r.equal("%s hostname of %d characters" % (host[0], len(name)),
                        one(got["hostname"]), name[:63])
    except Exception as e:  # a broken setup is a failure, not a crash
        r.check("namespace test ran", False, repr(e))
    finally:
        if helper is not None:
            helper.stdin.close()
            helper.wait(timeout=30)
        subprocess.run(["ip", "netns", "del", NS], stderr=subprocess.DEVNULL)
    r.finish()


if __name__ == "__main__":
    main()
