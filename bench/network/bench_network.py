#!/usr/bin/env python3
"""Network benchmarks of talvik, each against a peer in the same run.

1. is_port_avail for a free TCP port while 20000 TCP sockets listen on
   loopback, against `cat /proc/net/tcp /proc/net/tcp6 > /dev/null` and
   `ss -Htan > /dev/null` (per call or per run, process start included for
   the peers, as a script on the BMC would pay it).
2. get_if_mtu and get_if_speed from Lua against ioctl_loop, a C loop doing
   the same system calls (socket, ioctl, close per call).

Everything runs in a network namespace of its own, removed at the end.
Figures are per call, medians of interleaved rounds; ratios are talvik /
peer (below 1: talvik is faster), taken within each round and shown as the
median with the lowest and highest round in brackets. The last lines, a
table row per figure ("| ..."), are what bench/run-all.sh collects. Needs
root."""

import argparse
import json
import os
import shutil
import statistics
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


def timed(argv, env=None):
    """The wall time of one run, in seconds."""
    start = time.perf_counter()
    run(argv, env)
    return time.perf_counter() - start


def spread(values):
    values = sorted(values)
    return "%.2f [%.2f..%.2f]" % (statistics.median(values), values[0], values[-1])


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
    ap.add_argument("--rounds", type=int, default=7)
    opts = ap.parse_args()

    env = dict(os.environ)
    env["LUA_CPATH"] = os.path.join(opts.module_dir, "?.so")
    env["LUA_PATH"] = os.path.join(HERE, "?.lua")
    env["TROVA_LOG"] = "/dev/null"
    calls = os.path.join(HERE, "calls.lua")

    holders = []
    rows = []
    table = []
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
            full = timed(in_ns(opts.lua, calls, *[str(a) for a in fn_args[:1]], str(n),
                               *[str(a) for a in fn_args[1:]]), env)
            empty = timed(in_ns(opts.lua, calls, str(fn_args[0]), "0",
                                *[str(a) for a in fn_args[1:]]), env)
            return (full - empty) / n

        def shell_per_run(n, command):
            loop = "i=0; while [ $i -lt %d ]; do %s; i=$((i+1)); done" % (n, command)
            return timed(in_ns("sh", "-c", loop)) / n

        def c_per_call(n, mode):
            full = timed(in_ns(opts.ioctl_loop, mode, "bna", str(n)))
            empty = timed(in_ns(opts.ioctl_loop, mode, "bna", "0"))
            return (full - empty) / n

        # Rounds interleave every measure, so that a busy machine slows all
        # of them alike; each ratio is taken within its round.
        figures = {k: [] for k in ("port", "cat", "ss", "mtu", "mtu_c", "speed", "speed_c")}
        for _ in range(opts.rounds):
            n = opts.port_calls
            figures["port"].append(lua_per_call(n, "is_port_avail", info["free"], "tcp"))
            figures["cat"].append(shell_per_run(n, "cat /proc/net/tcp /proc/net/tcp6 > /dev/null"))
            figures["ss"].append(shell_per_run(n, "ss -Htan > /dev/null"))
            n = opts.ioctl_calls
            for fn, mode in (("get_if_mtu", "mtu"), ("get_if_speed", "speed")):
                figures[mode].append(lua_per_call(n, fn, "bna"))
                figures[mode + "_c"].append(c_per_call(n, mode))

        def ratio(mine, peer):
            return spread([m / p for m, p in zip(figures[mine], figures[peer])])

        med = {k: statistics.median(v) for k, v in figures.items()}
        rows.append(("is_port_avail (free port, %d sockets)" % info["open"], med["port"], None))
        rows.append(("  cat /proc/net/tcp /proc/net/tcp6", med["cat"], ratio("port", "cat")))
        rows.append(("  ss -Htan", med["ss"], ratio("port", "ss")))
        for fn, mode in (("get_if_mtu", "mtu"), ("get_if_speed", "speed")):
            rows.append(("%s from Lua (%.0f calls/s)" % (fn, 1 / med[mode]), med[mode], None))
            rows.append(("  C loop, same system calls (%.0f calls/s)" % (1 / med[mode + "_c"]),
                         med[mode + "_c"], ratio(mode, mode + "_c")))
        table = [
            "| `is_port_avail`, free port, %d sockets | %s | `cat /proc/net/tcp "
            "/proc/net/tcp6` | |" % (info["open"], ratio("port", "cat")),
            "| `is_port_avail`, free port, %d sockets | %s | `ss -Htan` | |"
            % (info["open"], ratio("port", "ss")),
            "| `get_if_mtu` from Lua | %s | C loop, same system calls | |" % ratio("mtu", "mtu_c"),
            "| `get_if_speed` from Lua | %s | C loop, same system calls | |"
            % ratio("speed", "speed_c"),
        ]
    finally:
        for holder in holders:
            holder.stdin.close()
            holder.wait(timeout=60)
        subprocess.run(["ip", "netns", "del", NS], stderr=subprocess.DEVNULL)

    print("%-58s %12s  %s" % ("what", "per call", "ratio"))
    for name, seconds, ratio in rows:
        print("%-58s %10.2f us  %s" % (name, seconds * 1e6, ratio or ""))
    print("(%s; medians of %d interleaved rounds)" % (os.path.basename(opts.lua), opts.rounds))
    print()
    print("\n".join(table))


if __name__ == "__main__":
    main()
