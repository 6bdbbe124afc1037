#!/usr/bin/env python3
"""End-to-end cost of a parameter change: app1 publishes fader changes at a
fixed rate, app2 receives their echoes; the DSP frames are counted at the DSP
peer. Prints echo latency (p50, p99), changes per second delivered, DSP frames
seen, and the service's processor use while busy and while idle.

    sudo bench/messaging/run.py [--rate 1000] [--seconds 5]
"""

import argparse
import json
import os
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))

import paho.mqtt.client as paho  # noqa: E402

from broker_harness import network_namespace  # noqa: E402
from conftest import Service, lay_out_root  # noqa: E402
from pipe_peers import PipePeers  # noqa: E402

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "LogFile": True,
          "LogLevel": 1}


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def service_pid(service):
    # The service is exec'd by the namespace shell: same pid.
    return service.proc.pid


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=float, default=1000)
    parser.add_argument("--seconds", type=float, default=5)
    args = parser.parse_args()
    build = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build"))

    work = Path(tempfile.mkdtemp(prefix="zr56bench"))
    root = lay_out_root(build, work / "root")
    (root / "data/local/tmp").mkdir(parents=True, exist_ok=True)
    (root / "data/local/tmp/config.json").write_text(json.dumps(CONFIG))
    service = Service(build, root, work)
    peers = PipePeers(build, root, work, peers="dsp,ui", meter_hz=0)
    try:
        service.wait_started()
        time.sleep(1.0)
        pid = service_pid(service)
        sent = {}
        latencies = []
        done = threading.Event()
        total = int(args.rate * args.seconds)

        def on_message(client, userdata, message):
            value = json.loads(message.payload)["Value"]
            start = sent.get(value)
            if start is not None:
                latencies.append(time.perf_counter() - start)
                if len(latencies) >= total:
                    done.set()

        with network_namespace(pid):
            sender = paho.Client(client_id="bench1")
            sender.connect("127.0.0.1", 1883)
            sender.loop_start()
            receiver = paho.Client(client_id="bench2")
            receiver.on_message = on_message
            receiver.connect("127.0.0.1", 1883)
            receiver.loop_start()
            receiver.subscribe("/dm/bench2/dataChange/_ch1/_output/fader", qos=2)
            time.sleep(1.0)

            cpu0, wall0 = cpu_seconds(pid), time.perf_counter()
            interval = 1.0 / args.rate
            next_at = time.perf_counter()
            for i in range(total):
                value = f"-{(i % 700) / 10 + 1:.1f}:{i}"
                sent[value] = time.perf_counter()
                sender.publish("/client/bench1/dataChange/_ch1/_output/fader", json.dumps({"Value": value}), qos=2)
                next_at += interval
                delay = next_at - time.perf_counter()
                if delay > 0:
                    time.sleep(delay)
            done.wait(timeout=30)
            wall = time.perf_counter() - wall0
            busy_cpu = cpu_seconds(pid) - cpu0

            idle0 = cpu_seconds(pid)
            time.sleep(5)
            idle_cpu = cpu_seconds(pid) - idle0
            sender.loop_stop()
            receiver.loop_stop()

        peers.send({"cmd": "ping"})
        dsp_frames = len([f for f in peers.frames("dspCmdPipe") if f["json"]["Par"] == 1324])
        lat = sorted(latencies)
        print(f"changes sent {total} at {args.rate:.0f}/s; echoes received {len(lat)}; DSP frames {dsp_frames}")
        if lat:
            p50 = statistics.median(lat) * 1000
            p99 = lat[min(len(lat) - 1, int(len(lat) * 0.99))] * 1000
            print(f"echo latency p50 {p50:.2f} ms, p99 {p99:.2f} ms; delivered {len(lat) / wall:.0f} changes/s")
        print(f"service CPU while busy {100 * busy_cpu / wall:.1f} %, while idle {100 * idle_cpu / 5:.2f} %")
    finally:
        peers.stop()
        service.stop()


if __name__ == "__main__":
    main()
