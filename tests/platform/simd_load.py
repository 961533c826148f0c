"""Load on the staged orvix-simd: 100 clients upload distinct images at
once (checked by checksum), while others send malformed frames or vanish
mid-frame and mid-session. Every upload must land whole and the service must
keep serving."""

import hashlib
import os
import random
import shutil
import struct
import subprocess
import tempfile
import threading

import orvixtest
from simwire import ask, connect, frame, record

r = orvixtest.Results()
SIMD = orvixtest.stage_path("bin", "orvix-simd")
HELPER_PREPARE, HELPER_UPLOAD, HELPER_GROUP = 0x101, 0x102, 1
SESSIONS = 100
PIECE = 4096
PIECES = 8


class Call:
    """Exchanges either on one kept connection or one connection each."""

    def __init__(self, path, keep):
        self.path = path
        self.kept = connect(path, 120) if keep else None

    def __call__(self, *args):
        if self.kept is not None:
            return ask(self.kept, *args)
        with connect(self.path, 120) as s:
            return ask(s, *args)

    def close(self):
        if self.kept is not None:
            self.kept.close()


def uploader(path, state, n, results):
    rng = random.Random(n)
    image = bytes(rng.getrandbits(8) for _ in range(PIECE * PIECES))
    call = Call(path, keep=n % 2 == 0)
    try:
        answer = call(1, 0, 0)
        fid = struct.unpack_from("<i", answer[2])[0] if answer and answer[0] == 0 else 0
        ok = fid != 0
        target = 2 + n % 3
        ok = ok and call(HELPER_PREPARE, target, HELPER_GROUP,
                         struct.pack("<iii", fid, 0, len(image)))[0] == 0
        for i in range(PIECES):
            if not ok:
                break
            piece = image[i * PIECE:(i + 1) * PIECE]
            got = call(HELPER_UPLOAD, target, HELPER_GROUP,
                       struct.pack("<ii", fid, len(piece)) + piece)
            ok = got is not None and got[0] == 0
        if ok:
            with open(os.path.join(state, "session-%d.img" % fid), "rb") as f:
                ok = hashlib.sha256(f.read()).digest() == hashlib.sha256(image).digest()
        ok = ok and call(2, 0, 0, struct.pack("<i", fid))[0] == 0
        results[n] = ok
    except OSError as e:
        results[n] = "%s" % e
    finally:
        call.close()


def troublemaker(path, n, results):
    """Malformed frames, clients that vanish mid-frame or mid-session."""
    try:
        kind = n % 3
        s = connect(path)
        if kind == 0:
            s.sendall(b"OVX1" + struct.pack("<I", 70000) + bytes(32))
            try:
                closed = s.recv(1) == b""
            except ConnectionResetError:
                closed = True
            results[n] = closed
        elif kind == 1:
            s.sendall(frame(record(HELPER_UPLOAD, 2, HELPER_GROUP, bytes(3000)))[:1500])
            results[n] = True
        else:
            answer = ask(s, 1, 0, 0)
            results[n] = answer is not None and answer[0] == 0
        s.close()
    except OSError as e:
        results[n] = "%s" % e


def main():
    tmp = tempfile.mkdtemp(prefix="simd load ")
    sock = os.path.join(tmp, "orvix.sock")
    state = os.path.join(tmp, "state")
    ready_r, ready_w = os.pipe()
    proc = orvixtest.start([SIMD, "--socket", sock, "--state", state, "--max-sessions", "256",
                            "--ready-fd", str(ready_w)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           pass_fds=(ready_w,))
    os.close(ready_w)
    try:
        with os.fdopen(ready_r, "rb") as ready:
            r.equal("service ready", ready.read(), b"ready\n")
        uploads, trouble = {}, {}
        threads = [threading.Thread(target=uploader, args=(sock, state, n, uploads))
                   for n in range(SESSIONS)]
        threads += [threading.Thread(target=troublemaker, args=(sock, n, trouble))
                    for n in range(60)]
        random.Random(7).shuffle(threads)
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=600)
        bad = {n: v for n, v in uploads.items() if v is not True}
        r.check("%d concurrent uploads land whole" % SESSIONS,
                len(uploads) == SESSIONS and not bad, repr(bad)[:2000])
        bad = {n: v for n, v in trouble.items() if v is not True}
        r.check("malformed and vanishing clients handled", not bad, repr(bad)[:2000])
        with connect(sock) as s:
            answer = ask(s, 1, 0, 0)
        r.check("still serving", answer is not None and answer[0] == 0)
        left = sorted(os.listdir(state))
        # Exited sessions leave no image; the vanished ones never prepared.
        r.equal("no image left behind", left, [])
        r.check("still running", proc.poll() is None)
    finally:
        if proc.poll() is None:
            proc.terminate()
        _, err = proc.communicate(timeout=60)
        r.equal("clean stop", proc.returncode, 0)
        r.check("no sanitizer report", b"Sanitizer" not in err, err.decode(errors="replace"))
        shutil.rmtree(tmp, ignore_errors=True)


main()
r.finish()
