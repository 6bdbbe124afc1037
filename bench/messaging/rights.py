#!/usr/bin/env python3
"""What per-person rights cost a change, with logins on in both runs:

- instructions per change (callgrind, the window method of bench/cost) with
  a 50-rule rights file against none: --changes fader changes at --rate/s,
  the sender and the echo's receiver logged in as one user whose section is
  the file's last and longest;
- a login storm: --storm-rate wrong logins a second from one address while
  --storm-changes changes a second flow for --storm-seconds: the echo's
  latency, p50 and p99.

Prints a markdown table.

    sudo bench/messaging/rights.py [--changes 1000] [--rate 100] [--storm-seconds 10] [--keep]
        (ZR56_BUILD_DIR names the build, default build; it needs zr56service, zr56sim, zr56_bench_changes)
"""

import argparse
import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "bench" / "cost"))
sys.path.insert(0, str(REPO / "tests" / "blackbox"))
sys.path.insert(0, str(REPO / "bench"))

from bench_scripts import load_bench  # noqa: E402

from broker_harness import network_namespace, write_password_file  # noqa: E402


cost = load_bench("cost")
messaging = cost.messaging

USER, PASSWORD = "bench", "bench pass"
RULES = 50
COST_LIMIT = 0.05
P99_LIMIT_MS = 50.0


def rights_text():
    """RULES rules: other people's sections, then the bench user's, whose
    allowing rule comes last so an uncached check would walk them all."""
    lines = ["user engineer", "key readwrite #", "command allow #"]
    for n in range(1, 5):
        lines += [f"user musician{n}", f"set bus {n}", "key read #", "key write /_ch+/_send/sendBus%bus+",
                  "key write /_bus%bus/_output/fader"]
    lines += ["user guest", "key read #", f"user {USER}"]
    own = RULES - sum(1 for line in lines if line.startswith(("key ", "command ")))
    lines += [f"key deny /_fx{n}/_unused/param{n}" for n in range(1, own - 1)]
    lines += ["key readwrite #", "command allow #"]
    assert sum(1 for line in lines if line.startswith(("key ", "command "))) == RULES
    return "\n".join(lines) + "\n"


def broker_config(work, with_rights):
    """A broker configuration with logins on, and the rights file if asked."""
    passwords = work / "passwords"
    if not passwords.exists():
        write_password_file(passwords, {USER: PASSWORD, "engineer": "desk pass"})
    config = {"port": "1883", "passwordFile": str(passwords)}
    if with_rights:
        (work / "rights").write_text(rights_text())
        config["rightsFile"] = str(work / "rights")
    path = work / f"broker-{'rights' if with_rights else 'plain'}.json"
    path.write_text(json.dumps(config))
    return path


def instructions_per_change(build, work, with_rights, numbers, args):
    name = "rights-on" if with_rights else "rights-off"
    mixer = cost.Mixer(build, work, name, callgrind=True, args=["-c", str(broker_config(work, with_rights))])
    try:
        warm = argparse.Namespace(changes=int(args.rate), rate=args.rate)
        cost.change_load(mixer, numbers, warm)  # first checks and caches outside the window
        with mixer.window(name) as counts:
            received = cost.change_load(mixer, numbers, args)
        return counts["instructions"] / max(received, 1), received
    finally:
        mixer.stop()


def connect_packet(client_id, username, password):
    def text(s):
        b = s.encode()
        return len(b).to_bytes(2, "big") + b
    body = text("MQTT") + bytes([4, 0xC2, 0, 30]) + text(client_id) + text(username) + text(password)
    length, encoded = len(body), b""
    while True:
        byte, length = length % 128, length // 128
        encoded += bytes([byte | (0x80 if length else 0)])
        if not length:
            break
    return bytes([0x10]) + encoded + body


class LoginStorm:
    """rate wrong logins a second from one address (127.0.0.1), each on a
    connection of its own that is dropped after two seconds."""

    def __init__(self, rate):
        self.rate, self.sent, self.refused = rate, 0, 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        open_ones = []
        n = 0
        while not self.stop.is_set():
            n += 1
            try:
                s = socket.create_connection(("127.0.0.1", 1883), timeout=1)
                s.setblocking(False)
                s.sendall(connect_packet(f"guess{n}", "engineer", f"wrong{n}"))
                open_ones.append((time.monotonic(), s))
                self.sent += 1
            except OSError:
                pass
            now = time.monotonic()
            while open_ones and now - open_ones[0][0] > 2:
                _, old = open_ones.pop(0)
                try:
                    if old.recv(4)[3:4] in (b"\x04", b"\x05"):
                        self.refused += 1
                except OSError:
                    pass
                old.close()
            self.stop.wait(1 / self.rate)
        for _, s in open_ones:
            s.close()


def login_storm(build, work, numbers, args):
    mixer = cost.Mixer(build, work, "storm", callgrind=False, args=["-c", str(broker_config(work, True))])
    try:
        storm = LoginStorm(args.storm_rate)
        with network_namespace(mixer.pid):
            storm.thread.start()  # a thread started here lives in the service's namespace
            time.sleep(2)  # the throttle's delays build up first
            figures = messaging.run_generator(build, numbers, "bench2", messaging.ECHO_TOPIC, args.storm_changes,
                                              args.storm_seconds, wait=60)
        storm.stop.set()
        storm.thread.join()
        return figures, storm
    finally:
        mixer.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--changes", type=int, default=1000)
    parser.add_argument("--rate", type=float, default=100)
    parser.add_argument("--storm-rate", type=float, default=20)
    parser.add_argument("--storm-changes", type=float, default=1000)
    parser.add_argument("--storm-seconds", type=float, default=10)
    parser.add_argument("--keep", action="store_true", help="keep the work directory (profiles, logs)")
    args = parser.parse_args()
    build = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build"))
    os.environ["ZR56_BENCH_USER"], os.environ["ZR56_BENCH_PASSWORD"] = USER, PASSWORD
    work = Path(tempfile.mkdtemp(prefix="zr56-rights-bench-"))
    numbers = messaging.ChangeNumbers()
    try:
        off, off_n = instructions_per_change(build, work, False, numbers, args)
        on, on_n = instructions_per_change(build, work, True, numbers, args)
        figures, storm = login_storm(build, work, numbers, args)
    finally:
        if args.keep:
            print(f"work directory: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    extra = on / off - 1
    p99 = figures["p99_ms"]
    print(f"\n{args.changes} changes at {args.rate:g}/s, logins on; rights file of {RULES} rules\n")
    print("| Measure | Value | Bound | |")
    print("|---|---|---|---|")
    print(f"| instructions per change, no rights file ({off_n} changes) | {off:,.0f} | | |")
    print(f"| instructions per change, {RULES}-rule rights file ({on_n} changes) | {on:,.0f} | | |")
    print(f"| extra cost of the rights | {100 * extra:+.2f} % | ≤ {100 * COST_LIMIT:.0f} % | "
          f"{'ok' if extra <= COST_LIMIT else 'OVER'} |")
    print(f"| login storm: wrong logins sent (refused within 2 s) | {storm.sent} ({storm.refused}) | "
          f"{args.storm_rate:g}/s | |")
    print(f"| login storm: changes received / sent | {figures['received']:.0f} / {figures['sent']:.0f} | "
          f"{args.storm_changes:g}/s | |")
    print(f"| login storm: echo p50 | {figures['p50_ms']:.2f} ms | | |")
    print(f"| login storm: echo p99 | {p99:.2f} ms | < {P99_LIMIT_MS:.0f} ms | "
          f"{'ok' if p99 < P99_LIMIT_MS else 'OVER'} |")
    return 0 if extra <= COST_LIMIT and p99 < P99_LIMIT_MS else 1


if __name__ == "__main__":
    sys.exit(main())
