"""Flash benchmarks of orvix-app against the simulated component service.

Runs in one go, every measure beside its bound in the same run:
  1. system calls per exchange of the 64-byte upload loop, tool and service,
     and of the bare round trips (strace -c), when strace is there;
  2. interleaved rounds of: the one-shot flash of a 64 MiB image against
     4096 bare round trips of the same frame sizes; the 64-byte upload loop
     of a 1 MiB image (exchanges per second) against bare round trips of its
     frame sizes, and against round trips with the extra system calls of 1.
     alone; each ratio taken within its round, shown as the median of the
     rounds with the lowest and highest in brackets;
  3. peak RSS of orvix-app flashing 16 MiB and 256 MiB images.
The last lines, a table row per figure ("| ..."), are what bench/run-all.sh
collects.

Usage: bench_flash.py --build BUILD_DIR --roundtrip PROGRAM [--rounds N] [--cpus A,B]
The tool's progress waits go through the sleep() double of the tests. Works
from a path with spaces: the double is preloaded through a link in the
temporary directory, whose path has none."""

import argparse
import json
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

MiB = 1024 * 1024
PIECE = 16 * 1024
# Frame sizes: 8 (frame header) + 10 (record header) + payload.
FLASH_REQUEST = 8 + 10 + 8 + PIECE
UPLOAD_REQUEST = 8 + 10 + 6 + 64
ANSWER = 8 + 10


def write_image(path, size):
    block = bytes((i * 7) & 0xFF for i in range(MiB))
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(block[:min(left, MiB)])
            left -= MiB


class Service:
    def __init__(self, simd, work, scenario):
        self.socket = os.path.join(work, "orvix.sock")
        scenario_path = os.path.join(work, "scenario.json")
        with open(scenario_path, "w") as f:
            json.dump(scenario, f)
        self.proc = subprocess.Popen(
            [simd, "--socket", self.socket, "--state", os.path.join(work, "state"),
             "--scenario", scenario_path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seen = b""
        deadline = time.monotonic() + 30
        while b"listening" not in seen:
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                raise SystemExit("orvix-simd did not start: %r" % seen)
            if select.select([self.proc.stderr], [], [], left)[0]:
                seen += os.read(self.proc.stderr.fileno(), 4096)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def run_tool(app, args, env, prefix=()):
    """Returns (seconds, peak RSS in KiB, exit status) of one run. The peak
    comes from the program itself (VmHWM, written by the preloaded double at
    exit): a child's rusage would count the forked Python before exec."""
    hwm = os.path.join(os.path.dirname(env["TROVA_LOG"]), "hwm.txt")
    if os.path.exists(hwm):
        os.unlink(hwm)
    env = dict(env, ORVIX_SLEEP_HWM=hwm)
    start = time.monotonic()
    status = subprocess.run(list(prefix) + [app] + args, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    seconds = time.monotonic() - start
    if not os.path.exists(hwm):
        raise SystemExit("the sleep() double was not loaded (LD_PRELOAD=%s)" % env["LD_PRELOAD"])
    with open(hwm) as f:
        rss = int(f.read().strip() or -1)
    return seconds, rss, status


def flash_once(app, env, work, size):
    image = os.path.join(work, "fw.bin")
    write_image(image, size)
    seconds, rss, status = run_tool(app, ["--FlashCompFWImage", "1", "0", str(size), image], env)
    if status != 0 or os.path.exists(image):
        raise SystemExit("flash of %d bytes did not complete (status %d)" % (size, status))
    return seconds, rss


def round_trips(program, count, request, answer, client="-", server="-", piece=64):
    """Round trips per second over a bare Unix stream connection, with the
    extra work named (see roundtrip_time.c)."""
    argv = [program, str(count), str(request), str(answer), client, server, str(piece)]
    out = subprocess.run(argv, check=True, stdout=subprocess.PIPE).stdout
    return float(out.split()[-1])


class Upload:
    """The 64-byte upload loop of one image: enter, prepare, upload, exit."""

    def __init__(self, app, env, image, size):
        self.app, self.env, self.image, self.size = app, env, image, size

    def tool(self, *args):
        return subprocess.run([self.app] + list(args), env=self.env, capture_output=True,
                              check=True).stdout.decode()

    def run(self, during=None):
        fw_id = self.tool("--EnterFWUpdateMode").split("Firmware ID is")[1].split()[0]
        self.tool("--PrepareFirmwareUpdate", fw_id, "1", str(self.size))
        seconds, _, status = run_tool(self.app, ["--UploadFirmwareImage", fw_id, "1", self.image],
                                      self.env, during or ())
        self.tool("--ExitFWUpdateMode", fw_id)
        if status != 0:
            raise SystemExit("upload failed (status %d)" % status)
        return seconds


def strace_counts(path):
    """System call -> calls, from a strace -c summary."""
    counts = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and re.fullmatch(r"[a-z_0-9]+", fields[-1]) and \
                    fields[3].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
    return counts


def per_exchange(counts, exchanges):
    """The calls made at least once per two exchanges, per exchange."""
    return {name: calls / exchanges for name, calls in sorted(counts.items())
            if calls >= exchanges / 2}


def describe(calls):
    return " + ".join("%s %.2f" % (name, n) for name, n in calls.items()) + \
        " = %.2f" % sum(calls.values())


def measure_syscalls(upload, service, roundtrip, work, exchanges):
    """Calls per exchange of the tool, the service and the bare loop."""
    tool_out = os.path.join(work, "strace-tool.txt")
    service_out = os.path.join(work, "strace-service.txt")
    bare_out = os.path.join(work, "strace-bare.txt")
    watcher = subprocess.Popen(["strace", "-c", "-o", service_out, "-p", str(service.proc.pid)],
                               stderr=subprocess.PIPE)
    seen = b""
    deadline = time.monotonic() + 30
    while b"attached" not in seen and time.monotonic() < deadline:
        if select.select([watcher.stderr], [], [], 1)[0]:
            seen += os.read(watcher.stderr.fileno(), 4096)
    upload.run(during=["strace", "-f", "-c", "-o", tool_out])
    watcher.send_signal(signal.SIGINT)
    watcher.wait(timeout=30)
    subprocess.run(["strace", "-f", "-c", "-o", bare_out, roundtrip, str(exchanges),
                    str(UPLOAD_REQUEST), str(ANSWER)], check=True, stdout=subprocess.DEVNULL)
    tool = per_exchange(strace_counts(tool_out), exchanges)
    # The service also answered enter, prepare and exit: a few calls more.
    svc = per_exchange(strace_counts(service_out), exchanges)
    bare = per_exchange(strace_counts(bare_out), exchanges)
    return tool, svc, bare


def extra_calls(calls):
    """The roundtrip_time names of what `calls` makes besides one send and
    one receive: a second receive per exchange is the client's look at its
    kept connection."""
    names = {"poll": "poll", "ppoll": "poll", "lseek": "lseek", "pwrite64": "pwrite"}
    extra = sorted({names[c] for c, n in calls.items() if c in names and n >= 0.5})
    if calls.get("recvfrom", 0) >= 1.5:
        extra.append("peek")
    return ",".join(extra) or "-"


def spread(values):
    values = sorted(values)
    return "%.2f [%.2f..%.2f]" % (statistics.median(values), values[0], values[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--roundtrip", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpus", default="",
                        help="processors to pin everything to, e.g. 2,3 (default: not pinned)")
    opts = parser.parse_args()
    if opts.cpus:
        os.sched_setaffinity(0, {int(c) for c in opts.cpus.split(",")})
    b = opts.build
    app = os.path.join(b, "tool", "orvix-app")
    simd = os.path.join(b, "platform", "sim", "service", "orvix-simd")
    sleep_double = os.path.join(b, "tests", "tool", "doubles", "liborvix_app_sleep.so")
    for p in (app, simd, sleep_double, opts.roundtrip):
        if not os.path.exists(p):
            raise SystemExit("missing %s (build orvix-app, orvix-simd and the tests first)" % p)

    # LD_PRELOAD splits at blanks: the double goes in through a link in a
    # directory whose path has none.
    tmp = tempfile.gettempdir()
    work = tempfile.mkdtemp(prefix="bench-flash.", dir=tmp if " " not in tmp else "/tmp")
    preload = os.path.join(work, "sleep-double.so")
    os.symlink(os.path.abspath(sleep_double), preload)
    scenario = {"progress_steps": 1,
                "components": [{"type": 1, "name": "BENCH", "max_size": 256 * MiB}]}
    service = Service(simd, work, scenario)
    env = dict(os.environ, ORVIX_SOCKET=service.socket, LD_PRELOAD=preload,
               TROVA_LOG=os.path.join(work, "trova.log"))
    table = []
    try:
        small = os.path.join(work, "small.bin")
        write_image(small, MiB)
        exchanges = MiB // 64
        upload = Upload(app, env, small, MiB)
        client_extra = server_extra = "-"
        if shutil.which("strace"):
            tool, svc, bare = measure_syscalls(upload, service, opts.roundtrip, work, exchanges)
            print("system calls per exchange of the 64-byte upload (strace -c, %d exchanges):"
                  % exchanges)
            print("  tool:    " + describe(tool))
            print("  service: " + describe(svc))
            print("  bare round trips, both ends: " + describe(bare))
            table.append("| system calls per exchange, tool / service | %.2f / %.2f | bare round "
                         "trips, both ends: %.2f | |"
                         % (sum(tool.values()), sum(svc.values()), sum(bare.values())))
            client_extra = extra_calls(tool)
            server_extra = extra_calls(svc)
        else:
            print("strace not found: no system call counts, the bound has no extra calls")
        # Not a system call: what liborvix does with records it knows nothing
        # about (the request's zero tail looked for, the response's made zero).
        client_extra = "record" if client_extra == "-" else client_extra + ",record"

        pieces = 64 * MiB // PIECE
        flash_ratio, floor_ratio, upload_ratio, bound_ratio = [], [], [], []
        flash_of_floor, upload_of_bound = [], []
        for _ in range(opts.rounds):
            flash_s = flash_once(app, env, work, 64 * MiB)[0]
            bare_s = pieces / round_trips(opts.roundtrip, pieces, FLASH_REQUEST, ANSWER)
            # What a flash cannot leave out besides: the tool reads the image,
            # handles each record and removes the image, the service writes
            # its copy and removes it.
            floor_s = pieces / round_trips(opts.roundtrip, pieces, FLASH_REQUEST, ANSWER,
                                           "read,unlink,record", "pwrite", PIECE)
            flash_ratio.append(flash_s / bare_s)
            floor_ratio.append(floor_s / bare_s)
            flash_of_floor.append(flash_s / floor_s)
            loop_rate = exchanges / upload.run()
            bare_rate = round_trips(opts.roundtrip, exchanges, UPLOAD_REQUEST, ANSWER)
            bound_rate = round_trips(opts.roundtrip, exchanges, UPLOAD_REQUEST, ANSWER,
                                     client_extra, server_extra)
            upload_ratio.append(loop_rate / bare_rate)
            bound_ratio.append(bound_rate / bare_rate)
            upload_of_bound.append(loop_rate / bound_rate)
            print("round: flash %.3f s, its bare round trips %.3f s (%.2f), with the image's "
                  "reads, writes, removals and records alone %.3f s (%.2f); upload %.0f/s, bare "
                  "%.0f/s (%.2f), with the extra calls and records alone %.0f/s (%.2f)"
                  % (flash_s, bare_s, flash_s / bare_s, floor_s, floor_s / bare_s, loop_rate,
                     bare_rate,
                     loop_rate / bare_rate, bound_rate, bound_rate / bare_rate))
        print("one-shot flash 64 MiB / 4096 bare round trips: %s; the same round trips with the "
              "image's reads, writes, removals and records alone: %s"
              % (spread(flash_ratio), spread(floor_ratio)))
        print("64-byte upload of 1 MiB, rate / bare: %s; bare with the extra calls and records "
              "alone (client %s, service %s): %s"
              % (spread(upload_ratio), client_extra, server_extra, spread(bound_ratio)))
        table.append("| one-shot flash of 64 MiB, time | %s | 4096 bare round trips of the same "
                     "frame sizes; with the tool's reads of the image and handling of its "
                     "records, the service's writes of its copy and the removal of both alone: "
                     "%s; the flash against that floor: %s | <= 1.3 |"
                     % (spread(flash_ratio), spread(floor_ratio), spread(flash_of_floor)))
        table.append("| 64-byte upload of 1 MiB, exchange rate | %s | bare round trips of the "
                     "same sizes; with the extra calls and records alone (client %s, service %s): "
                     "%s; the loop against that bound: %s | >= 0.8 |"
                     % (spread(upload_ratio), client_extra, server_extra, spread(bound_ratio),
                        spread(upload_of_bound)))

        rss = {size: flash_once(app, env, work, size * MiB)[1] for size in (16, 256)}
        print("peak RSS orvix-app: 16 MiB image %d KiB, 256 MiB image %d KiB; ratio 256/16 = %.2f"
              % (rss[16], rss[256], rss[256] / rss[16]))
        table.append("| peak RSS of a flash, 256 MiB vs 16 MiB | %.2f (%d / %d KiB) | the same "
                     "flash of 16 MiB | flat |" % (rss[256] / rss[16], rss[256], rss[16]))
        print()
        print("\n".join(table))
    finally:
        service.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
