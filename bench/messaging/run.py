#!/usr/bin/env python3
"""End-to-end cost of a parameter change. The load generator
(change_latency.cpp) publishes fader changes as app1 at a fixed rate and times
their arrival at a second client: first straight from the broker (app1's own
publications: the floor that the generator and the broker set), then as the
service's echo to app2, after the store, the DSP frame and the UI frames. The
DSP frames are counted at the DSP peer. Prints latency (p50, p99) and changes
per second for both, the service's processor use while busy, and while idle;
then connects ten apps (paho, each subscribed as a phone app is) and prints the
service's resident size once they are idle.

    sudo bench/messaging/run.py [--rate 1000] [--seconds 5] [--apps 10]   (ZR56_BUILD_DIR, default build)
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))

from broker_harness import network_namespace  # noqa: E402
from conftest import Service, lay_out_root  # noqa: E402
from pipe_peers import PipePeers  # noqa: E402

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "LogFile": True,
          "LogLevel": 1}
FADER_PAR = 1324


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def tasks(pid):
    return list(Path(f"/proc/{pid}/task").iterdir())


def idle_figures(pid, seconds):
    """Processor time in nanoseconds (scheduler accounting, finer than clock
    ticks) and thread wake-ups of the whole process over a quiet window."""
    def sample():
        ns = wakeups = 0
        for task in tasks(pid):
            try:
                ns += int((task / "schedstat").read_text().split()[0])
                for line in (task / "status").read_text().splitlines():
                    if "ctxt_switches:" in line:
                        wakeups += int(line.split()[1])
            except (FileNotFoundError, ProcessLookupError):
                pass
        return ns, wakeups
    ns0, w0 = sample()
    time.sleep(seconds)
    ns1, w1 = sample()
    return ns1 - ns0, w1 - w0


def run_phase(build, pid, label, receiver_id, topic, args):
    cpu0, wall0 = cpu_seconds(pid), time.perf_counter()
    out = subprocess.run([str(build / "zr56_bench_changes"), "127.0.0.1:1883", receiver_id, topic,
                          str(args.rate), str(args.seconds)], capture_output=True, text=True, timeout=120)
    wall, cpu = time.perf_counter() - wall0, cpu_seconds(pid) - cpu0
    if out.returncode != 0:
        sys.exit(f"{label}: load generator failed: {out.stderr.strip()}")
    figures = dict(item.split("=") for item in out.stdout.split())
    print(f"{label}: received {figures['received']}/{figures['sent']}, latency p50 {float(figures['p50_ms']):.2f} ms, "
          f"p99 {float(figures['p99_ms']):.2f} ms, {figures['per_s']} changes/s; service CPU {100 * cpu / wall:.1f} %")
    return int(figures["sent"])


def resident_kib(pid):
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        name, _, value = line.partition(":")
        if name in ("VmRSS", "RssAnon", "RssFile"):
            fields[name] = int(value.split()[0])
    return fields


def idle_resident_with_apps(pid, count):
    """Resident size with count idle apps connected, each subscribed to its own
    echoes and answers as the phone app is."""
    import paho.mqtt.client as paho
    apps = []
    for n in range(count):
        app = paho.Client(client_id=f"rssapp{n}", clean_session=True)
        app.connect("127.0.0.1", 1883, keepalive=30)
        app.loop_start()
        app.subscribe([(f"/dm/rssapp{n}/#", 2), ("$SYS/broker/connection/clients/+", 0)])
        apps.append(app)
    time.sleep(5)
    figures = resident_kib(pid)
    for app in apps:
        app.loop_stop()
        app.disconnect()
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=float, default=1000)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--apps", type=int, default=10)
    args = parser.parse_args()
    build = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build")).resolve()

    work = Path(tempfile.mkdtemp(prefix="zr56bench"))
    root = lay_out_root(build, work / "root")
    (root / "data/local/tmp").mkdir(parents=True, exist_ok=True)
    (root / "data/local/tmp/config.json").write_text(json.dumps(CONFIG))
    service = Service(build, root, work)
    peers = PipePeers(build, root, work, peers="dsp,ui", meter_hz=0)
    try:
        service.wait_started()
        time.sleep(1.0)  # the client subscribes after start-up (not logged at this level)
        pid = service.proc.pid  # exec'd by the namespace shell: same pid
        print(f"{args.rate:.0f} changes/s for {args.seconds:.0f} s per phase")
        with network_namespace(pid):
            sent = run_phase(build, pid, "broker alone (app1 to a second app)", "bench3",
                             "/client/bench1/dataChange/_ch1/_output/fader", args)
            # The service handled the first phase's changes too: let it finish
            # them, or the second phase would start behind their backlog.
            time.sleep(2)
            sent += run_phase(build, pid, "through the service (app1 to app2's echo)", "bench2",
                              "/dm/bench2/dataChange/_ch1/_output/fader", args)
        time.sleep(2)  # let the last acknowledgements settle
        idle_seconds = 10
        idle_ns, wakeups = idle_figures(pid, idle_seconds)
        peers.send({"cmd": "ping"})
        dsp_frames = len([f for f in peers.frames("dspCmdPipe") if f["json"]["Par"] == FADER_PAR])
        print(f"DSP frames {dsp_frames} of {sent}; while idle for {idle_seconds} s the service used "
              f"{idle_ns / 1e6:.2f} ms of processor time ({100 * idle_ns / 1e9 / idle_seconds:.4f} %) "
              f"and its threads woke {wakeups} times")
        if args.apps > 0:
            with network_namespace(pid):
                rss = idle_resident_with_apps(pid, args.apps)
            print(f"resident with {args.apps} idle apps: {rss['VmRSS'] / 1024:.1f} MiB "
                  f"({rss['RssAnon'] / 1024:.1f} MiB anonymous, {rss['RssFile'] / 1024:.1f} MiB file)")
    finally:
        peers.stop()
        service.stop()


if __name__ == "__main__":
    main()
