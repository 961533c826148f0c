"""The simulated service's framing, spoken by hand: "OVX1", a 32-bit body
length, then the record with its zero tail cut."""

import socket
import struct

RECORD = 65548


def record(command, target, status, payload=b"", length=None):
    rec = bytearray(RECORD)
    struct.pack_into("<HBBiH", rec, 0, command, target, 0, status,
                     len(payload) if length is None else length)
    rec[10:10 + len(payload)] = payload
    return bytes(rec)


def frame(rec):
    body = rec.rstrip(b"\0")
    if len(body) < 10:
        body = rec[:10]
    return b"OVX1" + struct.pack("<I", len(body)) + body


def recv_exact(s, n):
    out = b""
    while len(out) < n:
        chunk = s.recv(n - len(out))
        if not chunk:
            return None
        out += chunk
    return out


def ask(s, command, target, status, payload=b"", length=None):
    """One exchange on an open connection: (status, length, payload) or None."""
    s.sendall(frame(record(command, target, status, payload, length)))
    head = recv_exact(s, 8)
    if head is None or head[:4] != b"OVX1":
        return None
    body = recv_exact(s, struct.unpack("<I", head[4:])[0])
    if body is None:
        return None
    rec = body + bytes(RECORD - len(body))
    got_cmd, got_target, _, got_status, got_length = struct.unpack_from("<HBBiH", rec, 0)
    if (got_cmd, got_target) != (command, target):
        return None
    return got_status, got_length, rec[10:]


def connect(path, timeout=60):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.connect(path)
    return s
