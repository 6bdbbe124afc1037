"""Counts that load on a shared machine does not move: user-space instructions
(valgrind's callgrind) and system calls (strace -c) of a running process over
a window of work. Other benchmarks import this module:

    from counting import Instructions, SystemCalls, callgrind_prefix

    # a process started as [*callgrind_prefix(work / "cg"), program, ...]
    counter = Instructions(pid, work / "cg")
    counter.zero()
    do_the_work()
    total = counter.dump("work")            # instructions since zero()
    print(counter.top_inclusive(10))        # where they went

    with SystemCalls(pid) as calls:         # any process, plain or not
        do_the_work()
    print(calls.total, calls.by_name)

A process that callgrind_control cannot reach while it waits (one that is no
service of ours, a broker without our hooks) is measured whole: callgrind_prefix
to start it, terminate it after the work, the same again with no work for as
long, and subtract (whole_run_instructions).
"""

import os
import re
import signal
import subprocess
import time
from pathlib import Path


def callgrind_prefix(out_dir, whole_run=False):
    """The command that runs a program under callgrind, its profiles in out_dir.
    Threads are summed; vgdb lets callgrind_control zero and dump it while it
    runs. whole_run: one profile, written when the program ends."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    return ["valgrind", "--tool=callgrind", "--quiet", f"--callgrind-out-file={out_dir}/callgrind.out.%p",
            f"--vgdb={'no' if whole_run else 'yes'}"]


def profile_total(path):
    """Instructions of one callgrind profile: its "summary:" or "totals:" line."""
    text = Path(path).read_text(errors="replace")
    match = re.search(r"^(?:totals|summary):\s*(\d+)", text, re.M)
    if not match:
        raise RuntimeError(f"{path}: no totals line")
    return int(match.group(1))


def top_inclusive(path, count=12):
    """The functions with the most inclusive instructions in a profile, as
    (instructions, share of the total in per cent, name), largest first."""
    out = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", str(path)],
                         capture_output=True, text=True, check=True).stdout
    rows = []
    for line in out.splitlines():
        match = re.match(r"\s*([\d,]+)\s+\(\s*([\d.]+)%\)\s+(.*)$", line)
        if not match or "PROGRAM TOTALS" in line:
            continue
        name = re.sub(r"\s+\[[^\]]*\]$", "", match.group(3))  # the object file
        rows.append((int(match.group(1).replace(",", "")), float(match.group(2)), name))
    rows.sort(key=lambda row: -row[0])
    return rows[:count]


class Instructions:
    """Zeroes and dumps the counts of a process that runs under callgrind_prefix
    (with vgdb), so only a window of its work is counted."""

    def __init__(self, pid, out_dir):
        self.pid, self.out_dir = pid, Path(out_dir)
        self.last_profile = None

    def _control(self, *args):
        subprocess.run(["callgrind_control", *args, str(self.pid)], check=True, capture_output=True, timeout=120)

    def wait_ready(self, timeout=60):
        """Until callgrind_control reaches the process (vgdb's pipes are made at start)."""
        deadline = time.monotonic() + timeout
        while True:
            probe = subprocess.run(["callgrind_control", "-s", str(self.pid)], capture_output=True, text=True,
                                   timeout=120)
            if probe.returncode == 0 and "Events collected" in probe.stdout:
                return
            if time.monotonic() > deadline:
                raise RuntimeError(f"callgrind_control cannot reach {self.pid}: {probe.stdout}{probe.stderr}")
            time.sleep(0.5)

    def zero(self):
        self._control("-z")

    def dump(self, label="window"):
        """Instructions since the last zero(); the profile is kept for top_inclusive."""
        before = set(self.out_dir.glob(f"callgrind.out.{self.pid}*"))
        self._control("-d", label)
        deadline = time.monotonic() + 60
        while True:
            new = set(self.out_dir.glob(f"callgrind.out.{self.pid}*")) - before
            if new:
                self.last_profile = max(new, key=lambda p: p.stat().st_mtime)
                try:
                    return profile_total(self.last_profile)
                except RuntimeError:
                    pass  # still being written
            if time.monotonic() > deadline:
                raise RuntimeError(f"no profile dumped by {self.pid}")
            time.sleep(0.2)

    def top_inclusive(self, count=12):
        return top_inclusive(self.last_profile, count)


def whole_run_instructions(command, out_dir, during, cwd=None):
    """Starts command under callgrind (no vgdb), runs during(pid), then ends it
    with SIGTERM and returns (instructions of the whole run, seconds it ran,
    its profile). during returns once the work is done."""
    out_dir = Path(out_dir)
    before = set(out_dir.glob("callgrind.out.*")) if out_dir.exists() else set()
    proc = subprocess.Popen([*callgrind_prefix(out_dir, whole_run=True), *command], cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started = time.monotonic()
    try:
        during(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=120)
    seconds = time.monotonic() - started
    profile = next(iter(set(out_dir.glob(f"callgrind.out.{proc.pid}*")) - before))
    return profile_total(profile), seconds, profile


class SystemCalls:
    """System calls of every thread of a running process while the block runs,
    from strace -c attached to it (and detached after)."""

    def __init__(self, pid, out_file=None):
        self.pid = pid
        self.out_file = Path(out_file or f"/tmp/zr56-strace-{os.getpid()}-{pid}-{time.monotonic_ns()}.txt")
        self.total, self.by_name = 0, {}

    def __enter__(self):
        self.proc = subprocess.Popen(["strace", "-f", "-c", "-q", "-o", str(self.out_file), "-p", str(self.pid)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # strace names each thread it has attached on standard error without -q;
        # with -q it prints nothing, so wait until the threads show a tracer.
        deadline = time.monotonic() + 30
        while not self._attached():
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError(f"strace could not attach to {self.pid}")
            time.sleep(0.05)
        return self

    def _attached(self):
        tracer = str(self.proc.pid)
        tasks = list(Path(f"/proc/{self.pid}/task").iterdir())
        for task in tasks:
            try:
                status = (task / "status").read_text()
            except (FileNotFoundError, ProcessLookupError):
                continue
            if f"TracerPid:\t{tracer}" not in status:
                return False
        return True

    def __exit__(self, *exc):
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(timeout=60)
        self.total, self.by_name = parse_strace_summary(self.out_file.read_text())
        self.out_file.unlink(missing_ok=True)
        return False


def parse_strace_summary(text):
    """(total calls, {name: calls}) from strace -c's table."""
    total, by_name = 0, {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) < 5 or not fields[0].replace(".", "").isdigit():
            continue
        # % time, seconds, usecs/call, calls, [errors,] name
        name, calls = fields[-1], int(fields[3])
        if name == "total":
            total = calls
        else:
            by_name[name] = calls
    return total, by_name


def format_top(rows):
    return "\n".join(f"    {ir:>14,} {share:5.1f} %  {name}" for ir, share, name in rows)
