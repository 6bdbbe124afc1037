#!/usr/bin/env python3
"""The OSC gateway under load, against the MQTT path.

- sustained: OSC sets of channel 1's fader, in bundles of --bundle sets, at
  rising offered rates for --seconds each, from one source (whose datagrams
  stay under the gateway's per-source rate). Every set must reach the DSP:
  zr56sim records the DSP pipe, and a rate counts as sustained when all its
  sets arrived and the last came within a second of the last sent.
- cost: instructions per change (callgrind, bench/cost's method) of --changes
  single OSC sets at --rate/s, against as many MQTT changes from an app in the
  same service, both with one MQTT app subscribed to the echo, both waited
  for at the DSP.

    sudo bench/osc/run.py [--only sustained,cost] [--changes 1000] [--rate 100] [--keep]
                                       (ZR56_BUILD_DIR, default build)
"""

import argparse
import queue
import shutil
import socket
import struct
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))
sys.path.insert(0, str(REPO / "bench" / "cost"))
sys.path.insert(0, str(REPO / "bench"))

from bench_scripts import load_bench  # noqa: E402


cost = load_bench("cost")
messaging = cost.messaging
from broker_harness import network_namespace  # noqa: E402
from osc_peer import GATEWAY, osc_message  # noqa: E402

CONFIG = {**messaging.CONFIG, "OscEnable": True}
FADER = "/_ch1/_output/fader"


def wait_gateway(pid, timeout=300):
    """Until the gateway answers "/info" (the log is at errors only here)."""
    with network_namespace(pid):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(1.0)
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            sock.sendto(osc_message("/info"), GATEWAY)
            try:
                sock.recv(2048)
                return
            except socket.timeout:
                pass
        sys.exit("the OSC gateway does not answer")
    finally:
        sock.close()


def bundle(elements):
    out = b"#bundle\0" + b"\0" * 7 + b"\1"
    for e in elements:
        out += struct.pack(">i", len(e)) + e
    return out


class Levels:
    """Distinct levels, so each set is a change of its own."""

    def __init__(self):
        self.n = 0

    def next(self):
        self.n += 1
        return f"-{10 + self.n % 50}.{self.n % 1000:03d}"


def send_paced(sock, datagrams, per_second):
    start = time.perf_counter()
    for i, d in enumerate(datagrams):
        due = start + i / per_second
        while time.perf_counter() < due:
            time.sleep(max(0.0, min(0.001, due - time.perf_counter())))
        sock.sendto(d, GATEWAY)
    return time.perf_counter()


def sustained(build, work, args):
    mixer = cost.Mixer(build, work, "sustained", False, config=CONFIG)
    levels = Levels()
    results = []
    try:
        wait_gateway(mixer.pid)
        dsp = messaging.DspFrameCounter(mixer.peers)
        with network_namespace(mixer.pid):
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        for rate in args.rates:
            sets = int(rate * args.seconds)
            datagrams = [bundle([osc_message(FADER, levels.next()) for _ in range(args.bundle)])
                         for _ in range(sets // args.bundle)]
            before = dsp.update()
            first = time.perf_counter()
            last_sent = send_paced(sock, datagrams, rate / args.bundle)
            target = before + len(datagrams) * args.bundle
            got = dsp.wait_for(target, timeout=60, quiet=3) - before
            lag = time.perf_counter() - last_sent
            ok = got == len(datagrams) * args.bundle and lag < 1.5
            results.append((rate, got, len(datagrams) * args.bundle, got / (last_sent - first), lag, ok))
            print(f"  offered {rate:7.0f} sets/s: {got}/{len(datagrams) * args.bundle} at the DSP, "
                  f"lag after the last {lag:.2f} s{'' if ok else '  (not sustained)'}", flush=True)
            if not ok:
                break
        sock.close()
    finally:
        mixer.stop()
    best = max((r for r in results if r[5]), key=lambda r: r[0], default=None)
    print(f"sustained: {best[0]:.0f} OSC sets/s with every one at the DSP" if best else "sustained: none")
    return best


class EchoApp:
    """The MQTT app that hears each change, as in bench/cost."""

    def __init__(self):
        import paho.mqtt.client as paho
        self.received = queue.Queue()
        self.client = paho.Client(client_id="bench2", clean_session=True)
        self.client.on_message = lambda c, u, m: self.received.put(m.topic)
        self.client.connect("127.0.0.1", 1883, keepalive=60)
        self.client.loop_start()
        self.client.subscribe(messaging.ECHO_TOPIC, qos=2)
        time.sleep(1)

    def wait(self, n, timeout):
        deadline = time.monotonic() + timeout
        got = 0
        while got < n and time.monotonic() < deadline:
            try:
                self.received.get(timeout=0.5)
                got += 1
            except queue.Empty:
                pass
        return got

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def osc_changes(mixer, args, levels):
    dsp = messaging.DspFrameCounter(mixer.peers)
    before = dsp.update()
    with network_namespace(mixer.pid):
        app = EchoApp()
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        with mixer.window("osc") as counts:
            send_paced(sock, [osc_message(FADER, levels.next()) for _ in range(args.changes)], args.rate)
            echoes = app.wait(args.changes, timeout=300)
            frames = dsp.wait_for(before + args.changes, timeout=300) - before
    finally:
        sock.close()
        app.close()
    if echoes != args.changes or frames != args.changes:
        print(f"  warning: {echoes} echoes and {frames} DSP frames of {args.changes}")
    return counts, frames


def cost_compare(build, work, args):
    mixer = cost.Mixer(build, work, "cost-cg", True, config=CONFIG)
    try:
        wait_gateway(mixer.pid)
        osc_counts, n_osc = osc_changes(mixer, args, Levels())
        osc_per = osc_counts["instructions"] / max(n_osc, 1)
        osc_top = mixer.instructions.top_inclusive(args.top)
        with mixer.window("mqtt") as mqtt_counts:
            n_mqtt = cost.change_load(mixer, messaging.ChangeNumbers(), args)
        mqtt_per = mqtt_counts["instructions"] / max(n_mqtt, 1)
        mqtt_top = mixer.instructions.top_inclusive(args.top)
    finally:
        mixer.stop()
    print(f"cost: instructions per change, echo to one MQTT app and DSP frame included")
    print(f"  OSC set   {osc_per:12,.0f}   ({n_osc} changes)")
    print(f"  MQTT app  {mqtt_per:12,.0f}   ({n_mqtt} changes)")
    print(f"  OSC / MQTT = {osc_per / mqtt_per:.2f}")
    print("  OSC window, most inclusive:\n" + cost.format_top(osc_top))
    print("  MQTT window, most inclusive:\n" + cost.format_top(mqtt_top))
    return osc_per, mqtt_per


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--only", default="sustained,cost")
    parser.add_argument("--rates", type=lambda t: [float(x) for x in t.split(",")],
                        default=[1000, 2000, 4000, 8000, 12000])
    parser.add_argument("--bundle", type=int, default=32)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--changes", type=int, default=1000)
    parser.add_argument("--rate", type=float, default=100)
    parser.add_argument("--top", type=int, default=10)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    build = Path(cost.os.environ.get("ZR56_BUILD_DIR", REPO / "build"))
    work = Path(tempfile.mkdtemp(prefix="zr56osc-"))
    try:
        if "sustained" in args.only:
            sustained(build, work, args)
        if "cost" in args.only:
            cost_compare(build, work, args)
    finally:
        if args.keep:
            print(f"work directory kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
