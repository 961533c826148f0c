#!/usr/bin/env python3
"""Network benchmarks of talvik, each against a peer in the same run.

1. is_port_avail for a free TCP port while 20000 TCP sockets listen on
   loopback, against `cat /proc/net/tcp /proc/net/tcp6 > /dev/null` and
   `ss -Htan > /dev/null` (per call or per run, process start included for
   the peers, as a script on the BMC would pay it).
2. get_if_mtu and get_if_speed from Lua against ioctl_loop, a C loop doing
   the same system calls (socket, ioctl, close per call).

Everything runs in a network namespace of its own, removed at the end.
Figures are per call; ratios are talvik / peer (below 1: talvik is faster).
Needs root."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NS = "h5bench%d" % os.getpid()

# Holds `count` listening sockets; several holders share the load when the
# descriptor limit is lower than the count.
HOLDER = r"""
import resource, socket, sys, json
count = int(sys.argv[1])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
keep = []
for _ in range(count):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    keep.append(s)
print(json.dumps([s.getsockname()[1] for s in keep]), flush=True)
sys.stdin.read()
"""
PER_HOLDER = 10000


def run(argv, env=None):
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, check=True)


def best(argv, rounds, env=None):
    """The best wall time of `rounds` runs, in seconds."""
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run(argv, env)
        times.append(time.perf_counter() - start)
    return min(times)


def in_ns(*argv):
    return ["ip", "netns", "exec", NS] + list(argv)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--module-dir", required=True, help="directory holding talvik.so")
    ap.add_argument("--ioctl-loop", required=True)
    ap.add_argument("--lua", default=shutil.which("lua5.1") or "lua5.1")
    ap.add_argument("--sockets", type=int, default=20000)
    ap.add_argument("--port-calls", type=int, default=20)
    ap.add_argument("--ioctl-calls", type=int, default=200000)
    ap.add_argument("--rounds", type=int, default=5)
    opts = ap.parse_args()

    env = dict(os.environ)
    env["LUA_CPATH"] = os.path.join(opts.module_dir, "?.so")
    env["LUA_PATH"] = os.path.join(HERE, "?.lua")
    env["TROVA_LOG"] = "/dev/null"
    calls = os.path.join(HERE, "calls.lua")

    holders = []
    rows = []
    try:
        subprocess.run(["ip", "netns", "add", NS], check=True)
        subprocess.run(["ip", "-n", NS, "link", "set", "lo", "up"], check=True)
        subprocess.run(["ip", "-n", NS, "link", "add", "bna", "type", "veth", "peer", "name",
                        "bnb"], check=True)
        for dev in ("bna", "bnb"):
            subprocess.run(["ip", "-n", NS, "link", "set", dev, "up"], check=True)
        used = set()
        for first in range(0, opts.sockets, PER_HOLDER):
            count = min(PER_HOLDER, opts.sockets - first)
            holder = subprocess.Popen(in_ns(sys.executable, "-c", HOLDER, str(count)),
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            holders.append(holder)
            used.update(json.loads(holder.stdout.readline()))
        info = {"open": len(used), "free": next(p for p in range(1024, 65536) if p not in used)}

        def lua_per_call(n, *fn_args):
            full = best(in_ns(opts.lua, calls, *[str(a) for a in fn_args[:1]], str(n),
                              *[str(a) for a in fn_args[1:]]), opts.rounds, env)
            empty = best(in_ns(opts.lua, calls, str(fn_args[0]), "0",
                               *[str(a) for a in fn_args[1:]]), opts.rounds, env)
            return (full - empty) / n

        def shell_per_run(n, command):
            loop = "i=0; while [ $i -lt %d ]; do %s; i=$((i+1)); done" % (n, command)
            return best(in_ns("sh", "-c", loop), opts.rounds) / n

        n = opts.port_calls
        port = lua_per_call(n, "is_port_avail", info["free"], "tcp")
        cat = shell_per_run(n, "cat /proc/net/tcp /proc/net/tcp6 > /dev/null")
        ss = shell_per_run(n, "ss -Htan > /dev/null")
        rows.append(("is_port_avail (free port, %d sockets)" % info["open"], port, None))
        rows.append(("  cat /proc/net/tcp /proc/net/tcp6", cat, port / cat))
        rows.append(("  ss -Htan", ss, port / ss))

        n = opts.ioctl_calls
        for fn, mode in (("get_if_mtu", "mtu"), ("get_if_speed", "speed")):
            lua = lua_per_call(n, fn, "bna")
            c_full = best(in_ns(opts.ioctl_loop, mode, "bna", str(n)), opts.rounds)
            c_empty = best(in_ns(opts.ioctl_loop, mode, "bna", "0"), opts.rounds)
            c = (c_full - c_empty) / n
            rows.append(("%s from Lua (%.0f calls/s)" % (fn, 1 / lua), lua, None))
            rows.append(("  C loop, same system calls (%.0f calls/s)" % (1 / c), c, lua / c))
    finally:
        for holder in holders:
            holder.stdin.close()
            holder.wait(timeout=60)
        subprocess.run(["ip", "netns", "del", NS], stderr=subprocess.DEVNULL)

    print("%-58s %12s %8s" % ("what", "per call", "ratio"))
    for name, seconds, ratio in rows:
        print("%-58s %10.2f us %8s" % (name, seconds * 1e6, "" if ratio is None else
                                       "%.2f" % ratio))
    print("(%s; best of %d rounds)" % (os.path.basename(opts.lua), opts.rounds))


if __name__ == "__main__":
    main()
