"""A page of Debian's chromium, driven by browser/page_driver.mjs (playwright-core),
inside a network namespace: the browser's localhost is the service's.

Also a holder for a network namespace that outlives the services started in it,
so a page can watch its service go away and come back.
"""

import json
import os
import select
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BUILD_DIR, REPO

DRIVER = Path(__file__).resolve().parent / "browser" / "page_driver.mjs"
CHROMIUM = Path("/usr/bin/chromium")
PLAYWRIGHT = REPO / "web" / "node_modules" / "playwright-core"
# Screenshots of the console for people to look at, beside the build they tested.
SCREENSHOT_DIR = BUILD_DIR / "test-output"


def require_browser():
    missing = [str(p) for p in (CHROMIUM, PLAYWRIGHT) if not p.exists()]
    if missing:
        pytest.fail(f"browser tests need {', '.join(missing)}: run scripts/install-deps.sh")


class NetworkNamespace:
    """A private network namespace (loopback up) held open by a sleeping process."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["unshare", "-n", "sh", "-c", "ip link set lo up && exec sleep infinity"],
            start_new_session=True)
        home = os.stat("/proc/self/ns/net").st_ino
        deadline = time.monotonic() + 10
        while True:
            try:
                if os.stat(f"/proc/{self.proc.pid}/ns/net").st_ino != home and self._lo_up():
                    break
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise AssertionError("the network namespace holder did not start")
            time.sleep(0.02)
        self.pid = self.proc.pid

    def _lo_up(self):
        # The shell execs sleep only after the loopback is up.
        try:
            return Path(f"/proc/{self.proc.pid}/comm").read_text().strip() == "sleep"
        except FileNotFoundError:
            return False

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait(timeout=10)


class BrowserPage:
    """One chromium page; every method waits for the driver's reply."""

    def __init__(self, net_pid, workdir):
        require_browser()
        self.stderr_path = workdir / f"page-driver-{time.monotonic_ns()}.stderr"
        self._stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen(
            ["nsenter", f"--net=/proc/{net_pid}/ns/net", "node", str(DRIVER)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr, start_new_session=True)
        self._pending = b""

    def call(self, command, timeout=60.0):
        self.proc.stdin.write((json.dumps(command) + "\n").encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise AssertionError(f"no answer from the page driver to {command}\n{self.driver_log()}")
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError(f"the page driver ended ({self.proc.poll()})\n{self.driver_log()}")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        reply = json.loads(line)
        if not reply["ok"]:
            raise AssertionError(f"page driver: {command['cmd']} failed: {reply['error']}")
        return reply["value"]

    def driver_log(self):
        return self.stderr_path.read_text(errors="replace")[-4000:]

    def open(self, url="http://127.0.0.1:8888/", width=1400, height=900, touch=False):
        return self.call({"cmd": "open", "url": url, "width": width, "height": height, "touch": touch}, timeout=120)

    def eval(self, expr):
        return self.call({"cmd": "eval", "expr": expr})

    def wait(self, expr, timeout=30.0, what=None):
        """The value of expr once it is truthy; fails with what it last was."""
        try:
            return self.call({"cmd": "wait", "expr": expr, "timeout": int(timeout * 1000)}, timeout=timeout + 30)
        except AssertionError as failure:
            raise AssertionError(f"{what or expr}: {failure}") from None

    def click(self, selector):
        return self.call({"cmd": "click", "selector": selector})

    def fill(self, selector, text):
        return self.call({"cmd": "fill", "selector": selector, "text": text})

    def press(self, selector, key):
        return self.call({"cmd": "press", "selector": selector, "key": key})

    def drag(self, selector, fraction):
        return self.call({"cmd": "drag", "selector": selector, "fraction": fraction})

    def stroke(self, selector, start, end, touch=False):
        """A drag between two points of the element, as fractions of its box."""
        return self.call({"cmd": "stroke", "selector": selector, "from": start, "to": end, "touch": touch})

    def wheel(self, selector, at, dy):
        return self.call({"cmd": "wheel", "selector": selector, "at": at, "dy": dy})

    def pinch(self, selector, at, start, end):
        """Two fingers about a point of the element, start then end pixels apart."""
        return self.call({"cmd": "pinch", "selector": selector, "at": at, "from": start, "to": end})

    def screenshot(self, name):
        SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
        path = SCREENSHOT_DIR / name
        self.call({"cmd": "screenshot", "path": str(path)})
        return path

    def errors(self):
        return self.call({"cmd": "errors"})

    def close(self):
        if self.proc.poll() is None:
            try:
                self.call({"cmd": "close"}, timeout=30)
            except AssertionError:
                pass
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc.stdout.close()
        self._stderr.close()
