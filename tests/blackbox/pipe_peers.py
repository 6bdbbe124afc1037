"""zr56sim playing the DSP process and the UI application on a service's pipes.

The peers run outside the service's namespaces: the pipes live on the board
root's own file system, which both sides see. Frames the service writes are
recorded by the simulator as JSON lines; commands go in as JSON lines on its
standard input, and each gets one JSON reply line.
"""

import json
import os
import select
import signal
import subprocess
import time


class SimPeers:
    """One zr56sim playing peers: JSON command lines in, one reply line each,
    what the service sent recorded as JSON lines in record_path."""

    def __init__(self, build_dir, root, workdir, peers, extra_args=()):
        self.record_path = workdir / f"frames-{os.getpid()}-{time.monotonic_ns()}.jsonl"
        self.record_path.touch()
        self.proc = subprocess.Popen(
            [str(build_dir / "zr56sim"), "--root", str(root), "--peers", peers,
             "--record", str(self.record_path), *extra_args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        )
        self._pending = b""

    def send(self, command, timeout=10.0):
        """One command; returns its reply (a dict)."""
        self.proc.stdin.write((json.dumps(command) + "\n").encode())
        self.proc.stdin.flush()
        return self._reply(timeout)

    def _reply(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise AssertionError(f"no reply from zr56sim within {timeout} s\n{self._stderr()}")
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError(f"zr56sim ended (status {self.proc.poll()})\n{self._stderr()}")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return json.loads(line)

    def _stderr(self):
        if self.proc.poll() is None:
            return ""
        return self.proc.stderr.read().decode(errors="replace")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()


class PipePeers(SimPeers):
    def __init__(self, build_dir, root, workdir, peers="dsp,ui", meter_hz=0):
        super().__init__(build_dir, root, workdir, peers, ["--meter-hz", str(meter_hz)])
        # The answer comes from its loop, with the service's pipes open for
        # reading: no frame the service writes from now on can be missed.
        self.send_ok({"cmd": "ping"})

    # --- commands ---------------------------------------------------------------

    def send_ok(self, command, timeout=60.0):
        """Retries while the service has not opened its end yet; fails on any other error."""
        deadline = time.monotonic() + timeout
        while True:
            reply = self.send(command)
            if reply.get("reply") == "ok":
                return reply
            if "no reader" not in reply.get("error", "") or time.monotonic() > deadline:
                raise AssertionError(f"zr56sim refused {command}: {reply}")
            time.sleep(0.05)

    def data(self, key, value, response=""):
        return self.send_ok({"cmd": "data", "key": key, "value": value, "response": response})

    def command(self, key, value, response=""):
        return self.send_ok({"cmd": "command", "key": key, "value": value, "response": response})

    def raw(self, pipe, data):
        return self.send_ok({"cmd": "raw", "pipe": pipe, "hex": bytes(data).hex()})

    # --- what the service wrote -----------------------------------------------------

    def frames(self, pipe=None):
        """Recorded frames (dicts), optionally of one pipe only."""
        # The simulator may be in the middle of a line: only finished lines count.
        lines = self.record_path.read_text().split("\n")[:-1]
        frames = [json.loads(line) for line in lines if line.strip()]
        return [f for f in frames if pipe is None or f["pipe"] == pipe]

    def frames_before(self, service, what, marker, pipe, since=0, timeout=60.0):
        """The frames on pipe from index since up to the first that satisfies
        marker, and the index after that one. The test causes the marker frame
        last, and the service writes each pipe in order: a frame that did not
        come before the marker does not come at all."""
        def upto():
            frames = self.frames(pipe)[since:]
            at = next((i for i, f in enumerate(frames) if marker(f)), None)
            return None if at is None else (frames[:at], since + at + 1)
        return service.wait_for(what, upto, timeout)

    def wait_frames(self, service, what, predicate, pipe=None, timeout=60.0, at_least=1):
        """The recorded frames that satisfy predicate, once there are at least at_least."""
        def matching():
            frames = [f for f in self.frames(pipe) if predicate(f)]
            return frames if len(frames) >= at_least else None
        return service.wait_for(what, matching, timeout)
