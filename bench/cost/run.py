#!/usr/bin/env python3
"""What a change costs, in counts that a loaded machine does not move:
user-space instructions (callgrind) and system calls (strace -c), for the
whole service (broker included) and for Debian's mosquitto relaying the same
message one hop.

- changes: --changes fader changes at --rate/s from app1 (QoS 2), echoed to
  app2, drained from the DSP and UI pipes by zr56sim. The service is counted
  over that window only (callgrind_control zero and dump; strace attached).
  mosquitto relays the same load from app1 to one subscriber; its
  instructions are a whole run under callgrind minus an idle run as long.
- meter: instructions and system calls per meter frame per WebSocket client:
  --meter-clients clients for --meter-seconds at the DSP's 20 blocks/s,
  less a window as long with the meter stream and no client.
- scene: a scene recall of the whole store, per key of the scene.

Prints the counts, the ratios to mosquitto and the functions with the most
inclusive instructions in each window (--top).

    sudo bench/cost/run.py [--changes 1000] [--rate 100] [--meter-clients 10]
        [--only changes,meter,scene] [--no-reference] [--keep]   (ZR56_BUILD_DIR, default build)
"""

import argparse
import contextlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(REPO / "tests" / "blackbox"))
sys.path.insert(0, str(REPO / "bench"))

from bench_scripts import load_bench  # noqa: E402

from broker_harness import network_namespace  # noqa: E402
from conftest import Service, lay_out_root  # noqa: E402
from counting import Instructions, SystemCalls, callgrind_prefix, format_top, whole_run_instructions  # noqa: E402
from pipe_peers import PipePeers  # noqa: E402


# The end-to-end bench's generator and DSP frame counter.
messaging = load_bench("messaging")
APP_TOPIC = "/client/bench1/dataChange/_ch1/_output/fader"
MOSQUITTO_PORT = 18830
START_TIMEOUT = 300  # start-up under callgrind runs some 50 times slower


class Mixer:
    """The service in a board root of its own with zr56sim on its pipes, run
    plain or under callgrind; window() counts what it does over a block."""

    def __init__(self, build, work, name, callgrind, meter_hz=0, config=None, args=()):
        self.build, self.callgrind = build, callgrind
        self.dir = work / name
        root = lay_out_root(build, self.dir / "root")
        (root / "data/local/tmp").mkdir(parents=True, exist_ok=True)
        (root / "data/local/tmp/config.json").write_text(json.dumps(config or messaging.CONFIG))
        self.profiles = self.dir / "callgrind"
        saved = os.environ.get("ZR56_SERVICE_EMULATOR")
        if callgrind:
            os.environ["ZR56_SERVICE_EMULATOR"] = " ".join(callgrind_prefix(self.profiles))
        try:
            self.service = Service(build, root, self.dir, args=args)
        finally:
            if saved is None:
                os.environ.pop("ZR56_SERVICE_EMULATOR", None)
            else:
                os.environ["ZR56_SERVICE_EMULATOR"] = saved
        self.peers = None
        try:
            self.service.wait_started(timeout=START_TIMEOUT)
            self.pid = self.service.proc.pid  # exec'd by the namespace shell: same pid
            self.peers = PipePeers(build, root, self.dir, peers="dsp,ui", meter_hz=meter_hz)
            self.instructions = Instructions(self.pid, self.profiles) if callgrind else None
            if callgrind:
                self.instructions.wait_ready()
            time.sleep(2 if callgrind else 1)  # the service's own client subscribes after start-up
        except BaseException:
            self.stop()
            raise

    @contextlib.contextmanager
    def window(self, label):
        """Yields a dict that holds, after the block, "instructions" (under
        callgrind, with "top") or "calls" and "by_name" (plain)."""
        counts = {}
        if self.callgrind:
            self.instructions.zero()
            yield counts
            counts["instructions"] = self.instructions.dump(label)
            counts["profile"] = self.instructions.last_profile
        else:
            with SystemCalls(self.pid) as calls:
                yield counts
            counts["calls"], counts["by_name"] = calls.total, calls.by_name

    def stop(self):
        if self.peers:
            self.peers.stop()
        self.service.stop()


# --- the loads ---------------------------------------------------------------


def change_load(mixer, numbers, args):
    """--changes changes through the service, every echo and DSP frame
    arrived; returns the echoes received."""
    dsp = messaging.DspFrameCounter(mixer.peers)
    dsp0 = dsp.update()
    with network_namespace(mixer.pid):
        figures = messaging.run_generator(mixer.build, numbers, "bench2", messaging.ECHO_TOPIC, args.rate,
                                          args.changes / args.rate, wait=120)
    frames = dsp.wait_for(dsp0 + figures["sent"], timeout=300) - dsp0
    mixer.peers.send({"cmd": "ping"})  # drains the UI pipe too
    if figures["received"] != figures["sent"] or frames != figures["sent"]:
        print(f"  warning: {figures['received']:.0f} echoes and {frames} DSP frames of {figures['sent']:.0f}")
    return int(figures["received"])


def meter_load(mixer, clients, seconds):
    """clients meter clients for seconds; the frames they got in all."""
    with network_namespace(mixer.pid):
        out = subprocess.run([str(mixer.build / "zr56_bench_meter"), "--clients", str(clients),
                              "--seconds", str(seconds)], capture_output=True, text=True, timeout=seconds + 300)
    figures = dict(item.split("=", 1) for item in out.stdout.split())
    if out.returncode != 0:
        print(f"  warning: meter clients: {out.stdout.strip()} {out.stderr.strip()}")
    return int(figures.get("frames", 0)), float(figures.get("frames_per_client_per_s", 0))


class SceneApp:
    """One MQTT app that sends scene commands and hears the service's UI messages."""

    def __init__(self, mixer):
        import paho.mqtt.client as paho
        self.mixer, self.messages = mixer, []
        with network_namespace(mixer.pid):
            self.client = paho.Client(client_id="cost1", clean_session=True)
            self.client.on_message = lambda c, u, m: self.messages.append(m.payload.decode(errors="replace"))
            self.client.connect("127.0.0.1", 1883, keepalive=60)
        self.client.loop_start()
        self.client.subscribe("/dm/cost1/command/_system/_ui/msg", qos=2)

    def command(self, key, value):
        self.client.publish(f"/client/cost1/command{key}", json.dumps({"Value": value}), qos=2).wait_for_publish()

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def scene_setup(mixer):
    """A scene of the whole store; returns the app and the scene's key count."""
    app = SceneApp(mixer)
    time.sleep(1)
    app.command("/_system/_scene/new", "")
    scene = mixer.service.tmp / "scene" / "new"
    mixer.service.wait_for("the new scene", scene.exists, timeout=START_TIMEOUT)
    keys = len(mixer.service.wait_for("the scene's content", lambda: _json_or_none(scene), timeout=START_TIMEOUT))
    return app, keys


def _json_or_none(path):
    try:
        return json.loads(path.read_text())
    except (ValueError, OSError):
        return None


def scene_recall(mixer, app):
    """Recalls the scene "new" up to its message to the apps; then unlocks."""
    since = len(app.messages)
    app.command("/_system/_scene/load", "new")
    mixer.service.wait_for("the recall's message", lambda: any(
        "Load scene from" in text for text in app.messages[since:]), timeout=START_TIMEOUT)
    mixer.peers.send({"cmd": "ping"})


def scene_unlock(mixer):
    mixer.peers.command("/_system/_default/syncDataFinish", "")


# --- mosquitto ---------------------------------------------------------------


def wait_listening(port, timeout=60):
    deadline = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise RuntimeError(f"nothing listens on port {port}")
            time.sleep(0.1)


def mosquitto_counts(build, work, ns_pid, numbers, args):
    """Instructions (whole run minus idle run) and system calls (attached) of
    mosquitto relaying the load one hop; None when it is not installed."""
    mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
    if not os.path.exists(mosquitto):
        return None
    conf = work / "mosquitto.conf"
    # As root it would switch to its own user and could not write its profile at the end.
    conf.write_text(f"listener {MOSQUITTO_PORT} 127.0.0.1\nallow_anonymous true\nuser root\n")
    command = [mosquitto, "-c", str(conf)]
    seconds = args.changes / args.rate
    sent = {}

    def load(pid):
        wait_listening(MOSQUITTO_PORT)
        figures = messaging.run_generator(build, numbers, "bench3", APP_TOPIC, args.rate, seconds, wait=60,
                                          address=f"127.0.0.1:{MOSQUITTO_PORT}")
        sent["count"] = int(figures["received"])  # relayed one hop
        if figures["received"] != figures["sent"]:
            print(f"  warning: mosquitto delivered {figures['received']:.0f} of {figures['sent']:.0f}")

    result = {}
    with network_namespace(ns_pid):
        full, full_s, profile = whole_run_instructions(command, work / "mosquitto-cg", load)

        def idle(pid):
            started = time.monotonic()
            wait_listening(MOSQUITTO_PORT)
            time.sleep(max(0.0, full_s - (time.monotonic() - started)))

        quiet, quiet_s, _ = whole_run_instructions(command, work / "mosquitto-cg", idle)
        result["instructions"] = (full - quiet) / sent["count"]
        result["profile"] = profile
        result["seconds"] = (full_s, quiet_s)

        proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_listening(MOSQUITTO_PORT)
            with SystemCalls(proc.pid) as calls:
                load(proc.pid)
            result["calls"] = calls.total / sent["count"]
            result["by_name"] = {name: n / sent["count"] for name, n in calls.by_name.items()}
        finally:
            proc.terminate()
            proc.wait(timeout=30)
    return result


# --- the report --------------------------------------------------------------


def per(counts, key, n):
    return counts[key] / n if n else float("nan")


def busiest_calls(by_name, n, count=6):
    rows = sorted(by_name.items(), key=lambda item: -item[1])[:count]
    return ", ".join(f"{name} {calls / n:.2f}" for name, calls in rows)


def measure_changes(build, work, args, numbers):
    results = {}
    for callgrind in (True, False):
        mixer = Mixer(build, work, "changes-cg" if callgrind else "changes-plain", callgrind)
        try:
            with mixer.window("changes") as counts:
                n = change_load(mixer, numbers, args)
            if callgrind:
                results["instructions"] = per(counts, "instructions", n)
                results["top"] = mixer.instructions.top_inclusive(args.top)
            else:
                results["calls"] = per(counts, "calls", n)
                results["by_name"] = busiest_calls(counts["by_name"], n)
            if args.reference and callgrind:
                results["mosquitto"] = mosquitto_counts(build, work, mixer.pid, numbers, args)
            if "scene" in args.only:
                app, keys = scene_setup(mixer)
                try:
                    with mixer.window("scene") as scene:
                        scene_recall(mixer, app)
                    scene_unlock(mixer)
                finally:
                    app.close()
                results["scene_keys"] = keys
                if callgrind:
                    results["scene_instructions"] = per(scene, "instructions", keys)
                    results["scene_top"] = mixer.instructions.top_inclusive(args.top)
                else:
                    results["scene_calls"] = per(scene, "calls", keys)
        finally:
            mixer.stop()
    return results


def measure_meter(build, work, args):
    results = {}
    for callgrind in (True, False):
        mixer = Mixer(build, work, "meter-cg" if callgrind else "meter-plain", callgrind, meter_hz=20)
        try:
            with mixer.window("meter stream alone") as alone:
                time.sleep(args.meter_seconds)
            with mixer.window("meter clients") as loaded:
                frames, rate = meter_load(mixer, args.meter_clients, args.meter_seconds)
            key = "instructions" if callgrind else "calls"
            results[key] = (loaded[key] - alone[key]) / max(frames, 1)
            results[f"{key}_rate"] = rate
            if callgrind:
                results["top"] = mixer.instructions.top_inclusive(args.top)
        finally:
            mixer.stop()
    return results


def report_changes(r, args):
    print(f"changes: {args.changes} fader changes at {args.rate:g}/s, app1 to app2's echo, DSP and UI pipes drained")
    print(f"  service:   {r['instructions']:>10,.0f} instructions, {r['calls']:6.2f} system calls per change")
    print(f"    system calls per change: {r['by_name']}")
    m = r.get("mosquitto")
    if m:
        print(f"  mosquitto: {m['instructions']:>10,.0f} instructions, {m['calls']:6.2f} system calls per message "
              f"one hop (whole run {m['seconds'][0]:.1f} s less idle run {m['seconds'][1]:.1f} s)")
        print(f"    system calls per message: {busiest_calls(m['by_name'], 1)}")
        print(f"  ratio service/mosquitto: instructions {r['instructions'] / m['instructions']:.2f}, "
              f"system calls {r['calls'] / m['calls']:.2f}")
    print("  service, inclusive instructions over the window:")
    print(format_top(r["top"]))
    if "scene_keys" in r:
        print(f"scene recall of {r['scene_keys']} keys: {r['scene_instructions']:,.0f} instructions, "
              f"{r['scene_calls']:.3f} system calls per key")
        print(format_top(r["scene_top"]))


def report_meter(r, args):
    print(f"meter: {args.meter_clients} WebSocket clients for {args.meter_seconds:g} s at 20 blocks/s, "
          f"less the meter stream alone")
    print(f"  per frame per client: {r['instructions']:,.0f} instructions, {r['calls']:.2f} system calls "
          f"(frames per client per s: {r['instructions_rate']:.1f} under callgrind, {r['calls_rate']:.1f} plain)")
    print(format_top(r["top"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--changes", type=int, default=1000)
    parser.add_argument("--rate", type=float, default=100)
    parser.add_argument("--meter-clients", type=int, default=10)
    parser.add_argument("--meter-seconds", type=float, default=10)
    parser.add_argument("--top", type=int, default=15)
    parser.add_argument("--only", default="changes,meter,scene")
    parser.add_argument("--reference", action=argparse.BooleanOptionalAction, default=True,
                        help="count mosquitto relaying the same load")
    parser.add_argument("--keep", action="store_true", help="keep the work directory (profiles, logs)")
    args = parser.parse_args()
    build = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build")).resolve()
    work = Path(tempfile.mkdtemp(prefix="zr56cost"))
    try:
        if "changes" in args.only or "scene" in args.only:
            report_changes(measure_changes(build, work, args, messaging.ChangeNumbers()), args)
        if "meter" in args.only:
            report_meter(measure_meter(build, work, args), args)
    finally:
        if args.keep:
            print(f"work directory (callgrind_annotate --inclusive=yes on a profile there): {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
