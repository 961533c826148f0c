"""End-to-end checks of the staged orvix-simd: sessions, concurrency, broken
and hostile clients, shutdown, scenario faults and bad scenario files."""

import json
import os
import resource
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

import orvixtest
from simwire import ask, connect, frame, record, recv_exact

r = orvixtest.Results()
SIMD = orvixtest.stage_path("bin", "orvix-simd")
VERSION = os.environ["ORVIX_VERSION"].encode()
EXAMPLE = orvixtest.source_path("examples", "sim-bmc.json")
HELPER_PREPARE, HELPER_UPLOAD, HELPER_START, HELPER_PROGRESS, NM_OEM = 0x101, 0x102, 0x103, 0x104, 0x110


class Daemon:
    """One orvix-simd in a private directory; ready once it says so."""

    def __init__(self, *extra, scenario=None, limits=None):
        self.dir = tempfile.mkdtemp(prefix="simd e2e ")
        self.sock = os.path.join(self.dir, "orvix.sock")
        self.state = os.path.join(self.dir, "state")
        self.journal = os.path.join(self.dir, "journal.jsonl")
        ready_r, ready_w = os.pipe()
        argv = [SIMD, "--socket=" + self.sock, "--state", self.state, "--journal", self.journal,
                "--ready-fd", str(ready_w)]
        if scenario is not None:
            path = os.path.join(self.dir, "scenario.json")
            with open(path, "w") as f:
                json.dump(scenario, f)
            argv += ["--scenario", path]
        self.proc = orvixtest.start(argv + list(extra), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, pass_fds=(ready_w,),
                                    preexec_fn=limits)
        os.close(ready_w)
        self.err = []
        first = self.proc.stderr.readline().decode(errors="replace")
        self.err.append(first)
        with os.fdopen(ready_r, "rb") as ready:
            said = ready.read()
        self.ready = "listening on" in first and said == b"ready\n"
        self.drain = threading.Thread(target=self._drain, daemon=True)
        self.drain.start()

    def _drain(self):
        for line in self.proc.stderr:
            self.err.append(line.decode(errors="replace"))

    def image(self, fid):
        return os.path.join(self.state, "session-%d.img" % fid)

    def journal_lines(self):
        with open(self.journal) as f:
            return [json.loads(line) for line in f]

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            out, _ = self.proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, _ = self.proc.communicate()
        self.drain.join(timeout=10)
        return self.proc.returncode, out.decode(errors="replace")

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def call(path, *args, **kwargs):
    """One exchange on a fresh connection, as liborvix does it."""
    with connect(path) as s:
        try:
            return ask(s, *args, **kwargs)
        except OSError:
            return None


def enter(path):
    st, _, data = call(path, 1, 0, 0)
    return st, struct.unpack_from("<i", data)[0]


def status_of(answer):
    return None if answer is None else answer[0]


def p32(*values):
    return struct.pack("<" + "i" * len(values), *values)


def piece64(fid, fill):
    return p32(fid) + struct.pack("<H", 64) + bytes([fill]) * 64


def exists(path):
    return os.path.exists(path)


def test_session_lifecycle():
    d = Daemon("--trace")
    try:
        r.check("starts without a scenario", d.ready, "".join(d.err))
        st1, a = enter(d.sock)
        st2, b = enter(d.sock)
        r.check("enter gives fresh non-zero IDs", st1 == 0 and st2 == 0 and a != 0 and b != 0
                and a != b, repr((st1, a, st2, b)))
        r.equal("prepare", status_of(call(d.sock, 1, 2, 1, p32(a, 128))), 0)
        r.equal("piece 1", status_of(call(d.sock, 2, 2, 1, piece64(a, 0x11))), 0)
        r.equal("piece 2", status_of(call(d.sock, 2, 2, 1, piece64(a, 0x22))), 0)
        with open(d.image(a), "rb") as f:
            r.equal("image holds the pieces in order", f.read(), b"\x11" * 64 + b"\x22" * 64)
        r.equal("start", status_of(call(d.sock, 3, 2, 1, p32(a, 0, 128))), 0)
        r.equal("verify", status_of(call(d.sock, 4, 2, 1, p32(a, 0, 128))), 0)
        r.equal("activate", status_of(call(d.sock, 5, 2, 1, p32(a))), 0)
        r.equal("exit", status_of(call(d.sock, 2, 0, 0, p32(a))), 0)
        r.check("image removed on exit", not exists(d.image(a)))
        r.check("exit of a closed session fails", status_of(call(d.sock, 2, 0, 0, p32(a))) not in (None, 0))
        for name, fid in (("closed", a), ("unknown", 987654)):
            st = status_of(call(d.sock, 2, 2, 1, piece64(fid, 1)))
            r.check("piece for %s ID refused" % name, st not in (None, 0), repr(st))
        r.check("other session untouched", status_of(call(d.sock, 1, 2, 1, p32(b, 64))) == 0)

        rc, out = d.stop()
        r.equal("stops with 0", rc, 0)
        lines = d.journal_lines()
        r.equal("journal order", [j["name"] for j in lines[:9]],
                ["UPDATE_MODE_ENTER", "UPDATE_MODE_ENTER", "FW_UPDATE_PREPARE",
                 "FW_UPDATE_UPLOAD", "FW_UPDATE_UPLOAD", "FW_UPDATE_START", "FW_UPDATE_VERIFY",
                 "FW_UPDATE_ACTIVATE", "UPDATE_MODE_EXIT"])
        up = lines[3]
        r.equal("journal upload fields",
                (up["command"], up["target"], up["status"], up["length"], up["piece"],
                 up["data"], up["reply_status"]),
                (2, 2, 1, 70, "11" * 64, (p32(a) + b"\x40\x00").hex() + "11" * 64, 0))
        r.equal("journal enter reply", lines[0]["reply_data"], p32(a).hex())
        trace = out.splitlines()
        r.equal("one trace line per exchange", len(trace), len(lines))
        r.equal("trace line", trace[2],
                "FW_UPDATE_PREPARE command=1 target=2 status=1 length=8 -> status=0 length=0")
        r.check("images of open sessions removed at stop", not os.listdir(d.state), repr(os.listdir(d.state)))
    finally:
        d.cleanup()


def test_concurrent_clients():
    d = Daemon()
    try:
        results = {}

        def worker(n):
            ok = True
            st, fid = enter(d.sock)
            ok = ok and st == 0 and status_of(call(d.sock, 1, 3, 1, p32(fid, 64 * 16))) == 0
            # half the workers keep one connection for all their pieces
            if n % 2:
                with connect(d.sock) as s:
                    for i in range(16):
                        ok = ok and status_of(ask(s, 2, 3, 1, piece64(fid, n * 16 + i))) == 0
            else:
                for i in range(16):
                    ok = ok and status_of(call(d.sock, 2, 3, 1, piece64(fid, n * 16 + i))) == 0
            with open(d.image(fid), "rb") as f:
                want = b"".join(bytes([n * 16 + i]) * 64 for i in range(16))
                ok = ok and f.read() == want
            ok = ok and status_of(call(d.sock, 2, 0, 0, p32(fid))) == 0
            results[n] = ok

        threads = [threading.Thread(target=worker, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=600)
        r.equal("eight concurrent sessions each keep their own image", results,
                {n: True for n in range(8)})
    finally:
        d.stop()
        d.cleanup()


def closed_by_peer(s):
    try:
        return s.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def test_hostile_clients():
    d = Daemon()
    try:
        with connect(d.sock) as s:
            s.sendall(b"OVX1" + struct.pack("<I", 1000) + b"0123456789")
        r.equal("served after a client left mid-frame", enter(d.sock)[0], 0)

        # A frame that arrives in pieces around another client's exchange is
        # rebuilt from its own bytes only.
        _, a = enter(d.sock)
        _, b = enter(d.sock)
        with connect(d.sock) as slow:
            call(d.sock, 1, 2, 1, p32(a, 64))
            half = frame(record(2, 2, 1, piece64(a, 0xA1)))
            slow.sendall(half[:40])
            call(d.sock, 1, 2, 1, p32(b, 64))
            r.equal("other session served meanwhile",
                    status_of(call(d.sock, 2, 2, 1, piece64(b, 0xB2))), 0)
            slow.sendall(half[40:])
            head = recv_exact(slow, 8)
            body = recv_exact(slow, struct.unpack("<I", head[4:])[0]) if head else None
            r.check("split frame answered", body is not None and
                    struct.unpack_from("<i", body, 4)[0] == 0, repr(body))
        with open(d.image(a), "rb") as f:
            got_a = f.read()
        with open(d.image(b), "rb") as f:
            got_b = f.read()
        r.equal("split piece landed in its own session", got_a, bytes([0xA1]) * 64)
        r.equal("other session's piece untouched", got_b, bytes([0xB2]) * 64)

        # Requests written back to back, the last one split, are answered
        # one by one and in order: each piece lands behind the one before.
        _, c = enter(d.sock)
        pieces = 200
        call(d.sock, 1, 2, 1, p32(c, 64 * pieces))
        burst = b"".join(frame(record(2, 2, 1, piece64(c, i % 251 + 1))) for i in range(pieces))
        with connect(d.sock) as s:
            s.sendall(burst[:-30])
            s.sendall(burst[-30:])
            statuses = []
            for _ in range(pieces):
                head = recv_exact(s, 8)
                body = recv_exact(s, struct.unpack("<I", head[4:])[0]) if head else None
                statuses.append(None if body is None else struct.unpack_from("<i", body, 4)[0])
        r.equal("every back-to-back request answered", statuses, [0] * pieces)
        with open(d.image(c), "rb") as f:
            r.equal("back-to-back pieces landed in order", f.read(),
                    b"".join(bytes([i % 251 + 1]) * 64 for i in range(pieces)))

        for name, junk in (("garbage", b"GET / HTTP/1.0\r\n\r\n"),
                           ("oversized frame", b"OVX1" + struct.pack("<I", 70000)),
                           ("undersized frame", b"OVX1" + struct.pack("<I", 3))):
            with connect(d.sock) as s:
                s.sendall(junk)
                r.check("%s: connection closed" % name, closed_by_peer(s))
        r.equal("served after garbage", enter(d.sock)[0], 0)

        r.check("still running", d.proc.poll() is None)
    finally:
        d.stop()
        d.cleanup()

    # Past the cap new clients wait in the backlog; silent ones leave at the
    # idle limit, so a flood delays a real client but cannot lock it out.
    d = Daemon("--idle-timeout", "1")
    try:
        flood = []
        for i in range(150):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(60)
            s.connect(d.sock)
            if i % 3 == 0:
                s.sendall(b"OVX1" + struct.pack("<I", 65548) + bytes(100))
            flood.append(s)
        r.equal("served during a connection flood", enter(d.sock)[0], 0)
        for s in flood:
            s.close()
        r.equal("served after the flood", enter(d.sock)[0], 0)
        r.check("still running after the flood", d.proc.poll() is None)
    finally:
        d.stop()
        d.cleanup()

    # More clients than the cap, each with a whole request already sent
    # before the service has read anything: every one is answered.
    d = Daemon()
    try:
        clients = [connect(d.sock) for _ in range(100)]
        for s in clients:
            s.sendall(frame(record(NM_OEM, 0, 0, bytes([0x40, 0, 0]))))
        answered = 0
        for s in clients:
            head = recv_exact(s, 8)
            body = recv_exact(s, struct.unpack("<I", head[4:])[0]) if head else None
            answered += body is not None
            s.close()
        r.equal("every waiting request past the cap is answered", answered, 100)
    finally:
        d.stop()
        d.cleanup()

    # 64 open sessions are the cap: the 65th ENTER is refused.
    d = Daemon("--session-timeout", "3600")
    try:
        ids = [enter(d.sock) for _ in range(64)]
        r.check("64 sessions open", all(st == 0 for st, _ in ids), repr(ids[:3]))
        r.equal("the 65th is BUSY", enter(d.sock)[0], 11)
    finally:
        d.stop()
        d.cleanup()

    # Sessions whose clients vanished expire: their images go and ENTER
    # answers again. The cap is only reached where 65 ENTERs take less than
    # the timeout, which a loaded emulated BMC cannot promise.
    timeout = 2
    d = Daemon("--session-timeout", str(timeout))
    try:
        start = time.monotonic()
        ids = [enter(d.sock) for _ in range(64)]
        r.check("64 sessions open", all(st == 0 for st, _ in ids), repr(ids[:3]))
        st = enter(d.sock)[0]
        if time.monotonic() - start < timeout:
            r.equal("the 65th is BUSY before any expired", st, 11)
        deadline = time.monotonic() + 60
        while st == 11 and time.monotonic() < deadline:
            time.sleep(0.05)
            st = enter(d.sock)[0]
        r.equal("idle sessions expire", st, 0)

        def gone():
            return all(not exists(d.image(fid)) for _, fid in ids)

        deadline = time.monotonic() + 60
        while not gone() and time.monotonic() < deadline:
            time.sleep(0.05)
        r.check("expired sessions' images are gone", gone())
    finally:
        d.stop()
        d.cleanup()

    # Out of descriptors: accept fails with EMFILE and the service backs off.
    # Not under the sanitizers: their runtime needs descriptors of its own to
    # check memory and reports false faults once there are none left.
    if orvixtest.SAN_PRELOAD:
        return

    def few_files():
        resource.setrlimit(resource.RLIMIT_NOFILE, (24, 24))

    d = Daemon("--idle-timeout", "3", limits=few_files)
    try:
        held = [connect(d.sock) for _ in range(40)]
        start_cpu = cpu_seconds(d.proc.pid)
        r.check("answers while out of descriptors",
                status_of(ask(held[0], NM_OEM, 0, 0, bytes([0x40, 0, 0]))) == 0,
                "".join(d.err)[-1500:])
        # Four failed accepts take 50 + 100 + 200 ms of pauses; a spinning
        # loop would burn that time on the CPU instead.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and \
                sum("cannot accept a client" in line for line in d.err) < 4:
            time.sleep(0.02)
        used = cpu_seconds(d.proc.pid) - start_cpu
        pauses = sum("cannot accept a client" in line for line in d.err)
        r.check("accept failures back off", pauses >= 4 and used < 0.25,
                "%d pauses, %.2f s of CPU" % (pauses, used))
        for s in held:
            s.close()
        r.equal("served once descriptors are free", enter(d.sock)[0], 0)
    finally:
        d.stop()
        d.cleanup()


def test_shutdown():
    for sig in (signal.SIGTERM, signal.SIGINT):
        d = Daemon()
        try:
            r.check("%s: socket there" % sig.name, exists(d.sock))
            other = orvixtest.run([SIMD, "--socket", d.sock, "--state", d.state], timeout=120)
            r.check("%s: a second service refuses a live socket" % sig.name,
                    other.returncode != 0 and b"another service" in other.stderr, repr(other.stderr))
            rc, _ = d.stop(sig)
            r.equal("%s: exit status" % sig.name, rc, 0)
            r.check("%s: socket removed" % sig.name, not exists(d.sock))
        finally:
            d.cleanup()
    # a socket left by a killed service is taken over
    d = Daemon()
    try:
        d.proc.kill()
        d.proc.wait()
        r.check("a killed service leaves its socket", exists(d.sock))
        again = orvixtest.start([SIMD, "--socket", d.sock, "--state", d.state],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        line = again.stderr.readline()
        r.check("stale socket replaced", b"listening on" in line, repr(line))
        r.equal("served on the replaced socket", enter(d.sock)[0], 0)
        again.send_signal(signal.SIGTERM)
        again.communicate(timeout=60)
    finally:
        d.cleanup()


def test_faults():
    d = Daemon(scenario={
        "components": [{"type": 1, "max_size": 100000}],
        "progress_steps": 2,
        "faults": {"refuse_piece": 2, "failing_progress_queries": [2],
                   "drop": [{"command": HELPER_START, "occurrence": 1}]},
    })
    try:
        r.check("scenario accepted", d.ready, "".join(d.err))
        _, fid = enter(d.sock)
        r.equal("unknown component", status_of(call(d.sock, HELPER_PREPARE, 4, 1, p32(fid, 0, 10))), 7)
        r.equal("helper prepare", status_of(call(d.sock, HELPER_PREPARE, 1, 1, p32(fid, 0, 200))), 0)
        r.equal("helper piece 1", status_of(call(d.sock, HELPER_UPLOAD, 1, 1, p32(fid, 100) + b"a" * 100)), 0)
        r.equal("helper piece 2 refused", status_of(call(d.sock, HELPER_UPLOAD, 1, 1, p32(fid, 100) + b"b" * 100)), 8)
        r.equal("helper piece 3", status_of(call(d.sock, HELPER_UPLOAD, 1, 1, p32(fid, 100) + b"c" * 100)), 0)
        r.equal("start dropped", call(d.sock, HELPER_START, 1, 1, p32(fid, 0)), None)
        r.equal("start answered", status_of(call(d.sock, HELPER_START, 1, 1, p32(fid, 0))), 0)
        seen = []
        for _ in range(3):
            st, _, data = call(d.sock, HELPER_PROGRESS, 1, 1, p32(fid, 1))
            seen.append((st, struct.unpack_from("<i", data)[0] if st == 0 else None))
        r.equal("progress with a failing query", seen, [(0, 50), (8, None), (0, 100)])
        d.stop()
        lines = d.journal_lines()
        dropped = [j for j in lines if j.get("dropped")]
        r.equal("dropped request journalled", [(j["name"], j["reply_status"]) for j in dropped],
                [("HELPER_START", None)])
        r.equal("helper piece journalled whole", lines[3]["piece"], ("a" * 100).encode().hex())
    finally:
        d.cleanup()

    d = Daemon(scenario={"faults": {"firmware_id_zero": True}})
    try:
        r.equal("firmware ID 0 handed out", enter(d.sock), (0, 0))
    finally:
        d.stop()
        d.cleanup()


def test_example_scenario_and_me():
    d = Daemon("--scenario", EXAMPLE)
    try:
        r.check("example scenario accepted", d.ready, "".join(d.err))

        def me(command, data):
            answer = call(d.sock, NM_OEM, 0, 0, bytes([command]) + struct.pack("<H", len(data)) + data)
            if answer is None or answer[0] != 0:
                return answer
            n = struct.unpack_from("<H", answer[2])[0]
            return answer[2][2:2 + n].hex()

        r.equal("ME answer for a matching request", me(0x2E, b"\x57\x01\x00"), "005701001122")
        r.equal("ME answer for any request", me(0x2E, b""), "00570100")
        r.equal("unknown ME command", me(0x99, b"\x01"), "c1")
    finally:
        d.stop()
        d.cleanup()


BAD_SCENARIOS = [
    ("{\"components\": [\n", "\"\"", "parse error"),
    ("{\"progress_steps\": 1e400}", "\"\"", "number overflow"),
    ("{\"progress_steps\": 1e400", "\"\"", "number overflow"),
    ("{\"compnents\": []}", "\"/compnents\"", "unknown key \"compnents\""),
    ("{\"components\": [{\"type\": \"two\"}]}", "\"/components/0/type\"", "expected an integer"),
    ("{\"faults\": {\"drop\": [{\"command\": 3, \"nth\": 1}]}}", "\"/faults/drop/0/nth\"", "unknown key"),
    ("{\"me\": [{\"command\": 46, \"response\": \"zz\"}]}", "\"/me/0/response\"", "hexadecimal"),
    # the RAID handler's own loader, reported the same way
    ("{\"raid\": {\"controlers\": []}}", "\"/raid/controlers\"", ""),
]


def test_bad_scenarios():
    tmp = tempfile.mkdtemp(prefix="simd-bad-")
    try:
        os.mkdir(os.path.join(tmp, "a directory"))
        cases = [(os.path.join(tmp, "missing.json"), None, "\"\"",
                  "cannot be read: No such file or directory"),
                 (os.path.join(tmp, "a directory"), None, "\"\"", "cannot be read: Is a directory")]
        for i, (text, pointer, message) in enumerate(BAD_SCENARIOS):
            path = os.path.join(tmp, "bad%d.json" % i)
            with open(path, "w") as f:
                f.write(text)
            cases.append((path, text, pointer, message))
        for path, text, pointer, message in cases:
            p = orvixtest.run([SIMD, "--socket", os.path.join(tmp, "s.sock"), "--state",
                               os.path.join(tmp, "state"), "--scenario", path], timeout=120)
            err = p.stderr.decode(errors="replace")
            r.check("bad scenario %s: refused with file, pointer and fault" % os.path.basename(path),
                    p.returncode == 1 and path in err and ("at " + pointer) in err and message in err,
                    "rc %d, stderr: %s" % (p.returncode, err))
            r.check("bad scenario %s: no socket left" % os.path.basename(path),
                    not exists(os.path.join(tmp, "s.sock")))
            r.check("bad scenario %s: no state directory made" % os.path.basename(path),
                    not exists(os.path.join(tmp, "state")))
            r.check("bad scenario %s: no library prefix" % os.path.basename(path),
                    "json.exception" not in err and "terminate" not in err, err)
        state = os.path.join(tmp, "state")
        here = ["--socket", os.path.join(tmp, "s.sock"), "--state", state]
        for argv, message in (([SIMD, "--bogus"], b"unknown option '--bogus'"),
                              ([SIMD, "-x"], b"unknown option '-x'"),
                              ([SIMD, "--state"], b"missing value for --state"),
                              ([SIMD, "--trace=yes"], b"option '--trace' takes no value"),
                              ([SIMD, "--socket", "a", "extra"], b"unexpected argument 'extra'"),
                              ([SIMD, "extra", "--bogus"], b"unexpected argument 'extra'"),
                              ([SIMD, "--idle-timeout", "0"], b"--idle-timeout wants seconds"),
                              ([SIMD, "--idle-timeout=99999999999999999999"],
                               b"--idle-timeout wants seconds"),
                              ([SIMD, "--session-timeout=-1"], b"--session-timeout wants seconds"),
                              ([SIMD, "--max-sessions", "0"], b"--max-sessions wants a number"),
                              ([SIMD, "--ready-fd", "999"], b"--ready-fd wants an open descriptor"),
                              ([SIMD] + here + ["--journal", tmp], b"cannot open journal"),
                              ([SIMD, "--socket", tmp] + here[2:], b"exists and is not a socket")):
            p = orvixtest.run(argv, timeout=120)
            r.check("bad command line %r refused" % argv[1:],
                    p.returncode != 0 and message in p.stderr, repr((p.returncode, p.stderr)))
            r.check("bad command line %r: no state directory made" % argv[1:], not exists(state))
        with open(os.path.join(tmp, "plain file"), "w") as f:
            f.write("x")
        p = orvixtest.run([SIMD, "--socket", os.path.join(tmp, "s.sock"),
                           "--state=" + os.path.join(tmp, "plain file")], timeout=120)
        r.check("state path that is a file refused, socket removed",
                p.returncode == 1 and b"cannot use state directory" in p.stderr and
                b"Not a directory" in p.stderr and not exists(os.path.join(tmp, "s.sock")),
                repr((p.returncode, p.stderr)))
        p = orvixtest.run([SIMD, "--help"], timeout=120)
        r.check("--help names the new options", p.returncode == 0 and
                all(o in p.stdout for o in (b"--session-timeout", b"--ready-fd", b"--max-sessions")))
        for argv, want in (([SIMD, "--version"], (0, b"orvix-simd %s\n" % VERSION, b"")),
                           ([SIMD, "--version=1"], (2, b"", b"orvix-simd: option '--version' takes no value"))):
            p = orvixtest.run(argv, timeout=120)
            r.equal("%r" % argv[1:], (p.returncode, p.stdout, p.stderr.split(b"\n")[0]), want)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


for test in (test_session_lifecycle, test_concurrent_clients, test_hostile_clients, test_shutdown,
             test_faults, test_example_scenario_and_me, test_bad_scenarios):
    try:
        test()
    except Exception as e:  # a broken step fails its group, the others still run
        r.check(test.__name__, False, "%s: %s" % (type(e).__name__, e))
r.finish()
