"""Helpers shared by the orvix-app end-to-end scripts."""

import os
import shutil
import struct
import tempfile

import orvixtest as t

APP = t.stage_path("bin", "orvix-app")
RECORD_SIZE = 65548
USAGE = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "usage.txt"),
             "rb").read()


def record(command, target, status, length, payload=b""):
    """A request record as the service must see it."""
    head = struct.pack("<HBBiH", command, target, 0, status, length)
    body = head + bytes(payload)
    return body + bytes(RECORD_SIZE - len(body))


def le32(value):
    return struct.pack("<i", value)


def pattern(size):
    return bytes(((i * 7 + i // 251) & 0xFF) for i in range(size))


class Workdir:
    """A fresh directory per case, removed at the end."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="orvix-app-e2e.")

    def file(self, name, data=b""):
        p = os.path.join(self.path, name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def join(self, name):
        return os.path.join(self.path, name)

    def read(self, name):
        p = self.join(name)
        if not os.path.exists(p):
            return b""
        with open(p, "rb") as f:
            return f.read()

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


def env_for(work, script, extra=None):
    """The recording double's environment for one run in `work`, its script
    given; the progress setting of the caller's shell left out."""
    env = dict(os.environ)
    env.pop("ORVIX_APP_PROGRESS", None)
    env.update({"ORVIX_RECORD_LOG": work.join("record.log"),
                "ORVIX_RECORD_SCRIPT": work.file("script.txt", script.encode()),
                "TROVA_LOG": work.join("trova.log"),
                "ORVIX_SOCKET": work.join("none.sock")})
    env.update(extra or {})
    return env


def lines(data):
    return data.decode("utf-8", "replace").splitlines()
