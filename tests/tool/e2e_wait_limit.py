"""orvix-app against a service that takes its request and never answers:
the run ends at the tool's 60 s wait limit, not later (a real wait)."""

import os
import socket
import threading
import time

import orvixtest as t
from tooltest import APP, Workdir

LIMIT = 60.0
R = t.Results()


class Silent:
    """Accepts connections, reads what comes, answers nothing."""

    def __init__(self, path):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(8)
        self.accepted = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.accepted.append(time.monotonic())
            threading.Thread(target=self.drain, args=(conn,), daemon=True).start()

    @staticmethod
    def drain(conn):
        with conn:
            while conn.recv(65536):
                pass


work = Workdir()
try:
    service = Silent(work.join("silent.sock"))
    env = dict(os.environ, ORVIX_SOCKET=work.join("silent.sock"), TROVA_LOG=work.join("trova.log"))
    start = time.monotonic()
    proc = t.run([APP, "--EnterFWUpdateMode"], env=env, timeout=LIMIT + 60)
    end = time.monotonic()
    print("whole run %.3f s, from its connection %.3f s" %
          (end - start, end - service.accepted[0] if service.accepted else -1))
    R.equal("one connection", len(service.accepted), 1)
    R.check("the run fails", proc.returncode != 0 or b"Error while entering" in proc.stdout,
            "status %d, stdout %r" % (proc.returncode, proc.stdout))
    R.check("the run lasts the limit", end - start >= LIMIT, "%.3f s" % (end - start))
    if service.accepted:
        # The wait starts before the connection; start-up under an emulator
        # comes before both.
        waited = end - service.accepted[0]
        R.check("the wait ends within 50 ms of the limit", waited <= LIMIT + 0.05,
                "%.3f s" % waited)
finally:
    work.close()
R.finish()
