"""Flash benchmarks of orvix-app against the simulated component service.

Runs in one go and prints ratios against a peer measured in the same run:
  1. one-shot flash of a 64 MiB image  vs  cat IMAGE > /dev/null
  2. peak RSS of orvix-app flashing 16 MiB and 256 MiB images
  3. the 64-byte upload loop of a 1 MiB image, exchanges per second  vs
     bare round trips of frames of the same sizes over a Unix stream
     connection (roundtrip_time.c)

Usage: bench_flash.py --build BUILD_DIR --roundtrip PROGRAM [--repeat N]
The tool's progress waits go through the sleep() double of the tests."""

import argparse
import ctypes
import json
import os
import select
import shutil
import statistics
import subprocess
import tempfile
import time

MiB = 1024 * 1024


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


def run_tool(app, args, env):
    """Returns (seconds, peak RSS in KiB, exit status) of one run. The peak
    comes from the program itself (VmHWM, written by the preloaded double at
    exit): a child's rusage would count the forked Python before exec."""
    hwm = os.path.join(os.path.dirname(env["TROVA_LOG"]), "hwm.txt")
    env = dict(env, ORVIX_SLEEP_HWM=hwm)
    start = time.monotonic()
    status = subprocess.run([app] + args, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    seconds = time.monotonic() - start
    with open(hwm) as f:
        rss = int(f.read().strip() or -1)
    return seconds, rss, status


def cat_seconds(path):
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        subprocess.run(["cat", path], stdout=null, check=True)
    return time.monotonic() - start


def flash_once(app, env, work, size):
    image = os.path.join(work, "fw.bin")
    write_image(image, size)
    seconds, rss, status = run_tool(app, ["--FlashCompFWImage", "1", "0", str(size), image], env)
    if status != 0 or os.path.exists(image):
        raise SystemExit("flash of %d bytes did not complete (status %d)" % (size, status))
    return seconds, rss


def bare_round_trips(program, count, request=88, answer=18, shaped=False):
    """Round trips per second over a bare Unix stream connection; the default
    frame sizes are the 64-byte upload's: 8 + 10 + 6 + 64 bytes out, 8 + 10
    back. Shaped: with the system calls the tool and the service make per
    exchange (polls and the piece's write), nothing else."""
    argv = [program, str(count), str(request), str(answer)] + (["shaped"] if shaped else [])
    out = subprocess.run(argv, check=True, stdout=subprocess.PIPE).stdout
    return float(out.split()[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--roundtrip", required=True)
    parser.add_argument("--repeat", type=int, default=3)
    opts = parser.parse_args()
    b = opts.build
    app = os.path.join(b, "tool", "orvix-app")
    simd = os.path.join(b, "platform", "sim", "service", "orvix-simd")
    sleep_double = os.path.join(b, "tests", "tool", "doubles", "liborvix_app_sleep.so")
    for p in (app, simd, sleep_double, opts.roundtrip):
        if not os.path.exists(p):
            raise SystemExit("missing %s (build orvix-app, orvix-simd and the tests first)" % p)

    work = tempfile.mkdtemp(prefix="bench-flash.")
    scenario = {"progress_steps": 1,
                "components": [{"type": 1, "name": "BENCH", "max_size": 256 * MiB}]}
    service = Service(simd, work, scenario)
    env = dict(os.environ, ORVIX_SOCKET=service.socket, LD_PRELOAD=sleep_double,
               TROVA_LOG=os.path.join(work, "trova.log"))
    try:
        # 1. one-shot flash vs cat
        flash_s, cat_s = [], []
        for _ in range(opts.repeat):
            flash_s.append(flash_once(app, env, work, 64 * MiB)[0])
            image = os.path.join(work, "cat.bin")
            write_image(image, 64 * MiB)
            cat_s.append(cat_seconds(image))
            os.unlink(image)
        f, c = statistics.median(flash_s), statistics.median(cat_s)
        print("one-shot flash 64 MiB: %.3f s (%.0f MiB/s); cat: %.3f s; ratio flash/cat = %.1f"
              % (f, 64 / f, c, f / c))
        # Its floor: the 4096 exchanges of 16 KiB pieces alone, over a bare
        # connection (8 + 10 + 16 + 16384 bytes out, 8 + 10 back).
        pieces = 64 * MiB // (16 * 1024)
        floor = statistics.median(
            [pieces / bare_round_trips(opts.roundtrip, pieces, 8 + 10 + 16 + 16384, 18)
             for _ in range(opts.repeat)])
        print("  floor: %d bare round trips of 16 KiB pieces: %.3f s; ratio floor/cat = %.1f"
              % (pieces, floor, floor / c))

        # 2. peak RSS
        rss = {size: flash_once(app, env, work, size * MiB)[1] for size in (16, 256)}
        print("peak RSS orvix-app: 16 MiB image %d KiB, 256 MiB image %d KiB; ratio 256/16 = %.2f"
              % (rss[16], rss[256], rss[256] / rss[16]))

        # 3. 64-byte upload loop vs plain 64 KiB round trips
        image = os.path.join(work, "small.bin")
        write_image(image, MiB)
        exchanges = MiB // 64
        loop_s = []
        for _ in range(opts.repeat):
            out = subprocess.run([app, "--EnterFWUpdateMode"], env=env, capture_output=True,
                                 check=True).stdout.decode()
            fw_id = out.split("Firmware ID is")[1].split()[0]
            subprocess.run([app, "--PrepareFirmwareUpdate", fw_id, "1", str(MiB)], env=env,
                           capture_output=True, check=True)
            seconds, _, _ = run_tool(app, ["--UploadFirmwareImage", fw_id, "1", image], env)
            loop_s.append(seconds)
            subprocess.run([app, "--ExitFWUpdateMode", fw_id], env=env, capture_output=True,
                           check=True)
        bare_rates = [bare_round_trips(opts.roundtrip, exchanges) for _ in range(opts.repeat)]
        loop_rate = exchanges / statistics.median(loop_s)
        bare_rate = statistics.median(bare_rates)
        print("64-byte upload of 1 MiB: %.0f exchanges/s; bare round trips: %.0f/s; "
              "ratio upload/bare = %.2f" % (loop_rate, bare_rate, loop_rate / bare_rate))
        shaped_rate = statistics.median(
            [bare_round_trips(opts.roundtrip, exchanges, shaped=True) for _ in range(opts.repeat)])
        print("  bound: round trips with the same system calls as tool and service: %.0f/s; "
              "ratio shaped/bare = %.2f, upload/shaped = %.2f"
              % (shaped_rate, shaped_rate / bare_rate, loop_rate / shaped_rate))
    finally:
        service.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
