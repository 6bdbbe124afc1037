"""Black-box harness: the real zr56service in a board root of its own.

Every service runs in private network and mount namespaces (loopback up), so
fixed ports never collide and the tmpfs it mounts vanishes with it. The service
never exits by itself; tests wait for log lines or files, and teardown kills
the whole process group.
"""

import json
import os
import shlex
import signal
import subprocess
import time
from pathlib import Path
from typing import NamedTuple, Optional, Tuple

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build"))

# Upper bounds only: sanitizer builds are several times slower.
START_TIMEOUT = 90.0
POLL = 0.05

# Start-up ends with this line on standard error, whatever the log level.
STARTED_MARKER = b" Service started\n"

SANITIZER_MARKERS = (
    b"ThreadSanitizer",
    b"AddressSanitizer",
    b"LeakSanitizer",
    b"UndefinedBehaviorSanitizer",
    b"runtime error:",
)

TMP = "data/local/tmp"


def service_command(build_dir):
    """The service's program: the build's own, or another build's (the board's)
    run through an emulator, while the simulated board stays the native one."""
    program = os.environ.get("ZR56_SERVICE_BIN") or str(build_dir / "zr56service")
    return [*shlex.split(os.environ.get("ZR56_SERVICE_EMULATOR", "")), program]


def lay_out_root(build_dir, root):
    """A fresh simulated board under root."""
    root.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(build_dir / "zr56sim"), "--root", str(root)], check=True, timeout=60)
    return root


def compact_json(obj):
    """The encoding the service uses for shared files: compact, keys ascending."""
    return json.dumps(obj, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


class LogMark(NamedTuple):
    identity: Optional[Tuple[int, Optional[bytes]]]  # the current log file then; None before it exists
    size: int


class Service:
    """One running zr56service and what it left in its board root."""

    def __init__(self, build_dir, root, workdir, env=None, args=(), net_of=None):
        self.root = root
        self.stdout_path = workdir / "service.stdout"
        self.stderr_path = workdir / "service.stderr"
        self._stdout = open(self.stdout_path, "wb")
        self._stderr = open(self.stderr_path, "wb")
        environment = {k: v for k, v in os.environ.items() if k != "ZR56_FACTORY_AP_PASSWORD"}
        environment.update(env or {})
        environment["ZR56_ROOT"] = str(root)
        command = [
            "unshare", "-n", "-m", "--propagation", "private",
            "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
            *service_command(build_dir), *args,
        ]
        if net_of is not None:
            # The network namespace of process net_of, which outlives this
            # service: a client in it sees the service go and come back.
            command = ["nsenter", f"--net=/proc/{net_of}/ns/net",
                       "unshare", "-m", "--propagation", "private", *service_command(build_dir), *args]
        # stdin stays an open pipe: the console must block on it, not see EOF.
        self.proc = subprocess.Popen(
            command, cwd=workdir, env=environment, stdin=subprocess.PIPE,
            stdout=self._stdout, stderr=self._stderr, start_new_session=True,
        )
        # The root as the service sees it, through its own mount namespace: the
        # shared tables live in a tmpfs that only that namespace has.
        self.view = Path(f"/proc/{self.proc.pid}/root") / root.relative_to("/")
        self.tmp = self.view / TMP

    # --- what the service wrote ---------------------------------------------

    @property
    def log_path(self):
        return self.tmp / "serviceLog"

    def stdout(self):
        return self.stdout_path.read_bytes()

    def stderr(self):
        return self.stderr_path.read_bytes()

    def log_bytes(self):
        """The log as one text: the part moved aside when it reached its bound,
        then the current file."""
        raw = b""
        for path in (self.log_path.with_name("serviceLog.1"), self.log_path):
            try:
                raw += path.read_bytes()
            except FileNotFoundError:
                pass
        return raw

    @staticmethod
    def lines_of(raw):
        # Logs of older builds began with zero bytes; skip them.
        return [line.lstrip(b"\0").decode("utf-8", "replace") for line in raw.split(b"\n") if line.strip(b"\0")]

    def log_lines(self):
        return self.lines_of(self.log_bytes())

    @staticmethod
    def _read_log_file(path):
        """(identity, bytes) of one log file, from one open: the identity is its
        inode and first line, so a new file that gets a freed inode is not
        taken for it. (None, b"") when there is none."""
        try:
            with open(path, "rb") as f:
                data = f.read()
                first = data.split(b"\n", 1)[0] if b"\n" in data else None
                return (os.fstat(f.fileno()).st_ino, first), data
        except FileNotFoundError:
            return None, b""

    @staticmethod
    def _same_log_file(identity, marked):
        """A first line not yet whole at the mark matches any."""
        return identity is not None and identity[0] == marked[0] and marked[1] in (None, identity[1])

    def log_mark(self):
        """A place in the log that later reads start from, across moves aside."""
        identity, data = self._read_log_file(self.log_path)
        return LogMark(identity, len(data))

    log_size = log_mark  # the name older callers use

    def log_lines_since(self, mark):
        """Lines logged after mark (log_mark() before the action; 0 for the whole log)."""
        if not mark or mark.identity is None:
            return self.log_lines()
        identity, current = self._read_log_file(self.log_path)
        if self._same_log_file(identity, mark.identity):
            return self.lines_of(current[mark.size:])
        # Moved aside once: the rest of the marked file, then the new one.
        # Moved twice or more: the marked file is gone, and all that is left
        # came after it.
        moved_identity, moved = self._read_log_file(self.log_path.with_name("serviceLog.1"))
        rest = moved[mark.size:] if self._same_log_file(moved_identity, mark.identity) else moved
        return self.lines_of(rest + current)

    def stdout_lines(self):
        return self.lines_of(self.stdout())

    def calls(self):
        """Board programs the service ran, as "<name> <args>" lines."""
        path = self.view / "sim" / "calls.log"
        return path.read_text().splitlines() if path.exists() else []

    def table_path(self, name):
        return self.tmp / "data" / name

    def table_text(self, name):
        return self.table_path(name).read_text(encoding="utf-8")

    def table(self, name):
        return json.loads(self.table_text(name))

    # --- waiting --------------------------------------------------------------

    def wait_for(self, what, condition, timeout=START_TIMEOUT):
        """Polls condition until it gives a true value, which is returned."""
        deadline = time.monotonic() + timeout
        while True:
            result = condition()
            if result:
                return result
            self.check_alive(f"while waiting for {what}")
            if time.monotonic() > deadline:
                pytest.fail(f"timed out after {timeout:.0f} s waiting for {what}\n{self.diagnostics()}")
            time.sleep(POLL)

    def wait_for_log(self, text, timeout=START_TIMEOUT, since=0):
        """The first service log line that contains text, among those logged
        after since (log_mark() before the action)."""
        return self.wait_for(
            f"service log line {text!r}",
            lambda: next((line for line in self.log_lines_since(since) if text in line), None),
            timeout,
        )

    def wait_console_value(self, key, value, timeout=START_TIMEOUT):
        """Asks the console for key until an answer given after the first ask
        shows exactly value: an app's change travels through the broker, so it
        may land after the console has answered."""
        answer = f": Get data {key} {value}"
        since = self.log_size()
        deadline = time.monotonic() + timeout
        while True:
            self.proc.stdin.write(f"getData {key}\n".encode())
            self.proc.stdin.flush()
            asked = time.monotonic()
            while time.monotonic() - asked < 1:
                if any(line.endswith(answer) for line in self.log_lines_since(since)):
                    return
                self.check_alive(f"while waiting for the console to show {key} {value}")
                time.sleep(POLL)
            if time.monotonic() > deadline:
                pytest.fail(f"timed out after {timeout:.0f} s waiting for the console to show {key} {value!r}\n"
                            f"{self.diagnostics()}")

    def threads_asleep(self):
        """True when no thread of the service is running or ready to run."""
        states = []
        for stat_file in Path(f"/proc/{self.proc.pid}/task").glob("*/stat"):
            try:
                states.append(stat_file.read_text().rsplit(")", 1)[1].split()[0])
            except (FileNotFoundError, ProcessLookupError):
                continue  # a thread that just ended
        return bool(states) and all(state in "SDI" for state in states)

    def wait_asleep(self, what, timeout=30.0):
        """Until every thread of the service waits at once: a thread woken by
        input (bytes on a pipe it reads) is ready to run until it has taken it."""
        self.wait_for(f"every service thread asleep ({what})", self.threads_asleep, timeout)

    def wait_started(self, timeout=START_TIMEOUT):
        """Start-up has run to its end (its last line on standard error)."""
        self.wait_for("end of start-up (\"Service started\" on standard error)",
                      lambda: STARTED_MARKER in self.stderr(), timeout)
        return self

    # --- health ---------------------------------------------------------------

    def diagnostics(self):
        def tail(raw):
            return raw[-4000:].decode("utf-8", "replace")

        return (
            f"--- stderr ---\n{tail(self.stderr())}\n--- stdout ---\n{tail(self.stdout())}\n"
            f"--- service log (last lines) ---\n" + "\n".join(self.log_lines()[-30:])
        )

    def sanitizer_report(self):
        for raw in (self.stderr(), self.stdout()):
            if any(marker in raw for marker in SANITIZER_MARKERS):
                return raw.decode("utf-8", "replace")
        return None

    def check_alive(self, when=""):
        report = self.sanitizer_report()
        if report:
            pytest.fail(f"sanitizer report from the service {when}\n{report[-8000:]}")
        if self.proc.poll() is not None:
            pytest.fail(f"the service exited with status {self.proc.returncode} {when}\n{self.diagnostics()}")

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait(timeout=30)
        self.proc.stdin.close()
        self._stdout.close()
        self._stderr.close()


class ServiceStarter:
    """Writes the requested files into a board root and starts the service there."""

    def __init__(self, build_dir):
        self.build_dir = build_dir
        self.running = []

    def __call__(self, root, config=None, auto_save=None, env=None, args=(), net_of=None):
        tmp = root / TMP
        if config is not None:
            text = config if isinstance(config, (str, bytes)) else json.dumps(config)
            _write(tmp / "config.json", text)
        if auto_save is not None:
            text = auto_save if isinstance(auto_save, (str, bytes)) else json.dumps(auto_save)
            _write(tmp / "autoSave", text)
        service = Service(self.build_dir, root, root.parent, env, args, net_of)
        self.running.append(service)
        return service

    def stop_all(self):
        failures = []
        for service in self.running:
            try:
                service.check_alive("at the end of the test")
            except pytest.fail.Exception as failure:
                failures.append(str(failure))
            finally:
                service.stop()
        self.running.clear()
        if failures:
            pytest.fail("\n\n".join(failures))


def _write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(text, str):
        text = text.encode()
    path.write_bytes(text)


@pytest.fixture(scope="session")
def build_dir():
    for program in ("zr56service", "zr56sim"):
        if not (BUILD_DIR / program).exists():
            pytest.fail(f"{BUILD_DIR / program} is missing: build first (ZR56_BUILD_DIR={BUILD_DIR})")
    return BUILD_DIR


@pytest.fixture
def board_root(build_dir, tmp_path):
    return lay_out_root(build_dir, tmp_path / "root")


@pytest.fixture
def start_service(build_dir):
    """start_service(root, config=dict|text, auto_save=dict|text, env=dict, args=list, net_of=pid) -> Service.

    args go on the service's command line (the broker reads its options there);
    net_of runs it in that process's network namespace instead of a new one."""
    starter = ServiceStarter(build_dir)
    yield starter
    starter.stop_all()


@pytest.fixture(scope="module")
def module_starter(build_dir):
    """Like start_service, for one start shared by the tests of a module."""
    starter = ServiceStarter(build_dir)
    yield starter
    starter.stop_all()
