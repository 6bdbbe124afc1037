#!/usr/bin/env python3
"""Hostile and buggy peers on the show network, one at a time at full speed,
each against a freshly started service (broker, MQTT client, DSP link with
zr56sim playing the DSP and the UI application). While a peer attacks, a
well-behaved app changes a fader every 20 ms and a second one takes the echo;
each peer runs in a process of its own at the lowest priority, as if on its own
machine, so its loop never holds up the app's (one interpreter runs one thread
at a time) nor takes the cores the service needs;
per case the benchmark prints the service's peak resident size above its idle
size, the echo latency (p50, p99) and how many echoes the app lost (none
within a second).

Goal: at most 32 MiB above idle in every case, echo p99 below 50 ms.

    sudo bench/hostile/run.py [--seconds 10] [--case NAME ...] [--peer-niceness 19]
    (ZR56_BUILD_DIR, default build)
"""

import argparse
import json
import multiprocessing
import os
import queue
import socket
import sys
import time
import uuid
from pathlib import Path

import paho.mqtt.client as paho

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))

from broker_harness import (  # noqa: E402
    DISCONNECT, SUBACK, CONNACK, connect_packet, network_namespace, packet, publish_packet, subscribe_packet,
)
from mixer_run import running_mixer  # noqa: E402
from proc_stats import cpu_seconds, rss_bytes  # noqa: E402

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True,
          "LogFile": True, "LogLevel": 2}
ECHO_KEY = "/_ch2/_output/fader"
ECHO_EVERY = 0.02
LOST_AFTER = 1.0
MIB = 1024 * 1024


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p / 100 * len(values)))] if values else float("nan")


def raw(client_id=None, subscribe=None):
    """A raw MQTT connection, connected (and subscribed) when asked."""
    s = socket.create_connection(("127.0.0.1", 1883), timeout=10)
    if client_id is not None:
        s.sendall(connect_packet(client_id))
        expect(s, CONNACK)
    if subscribe:
        s.sendall(subscribe_packet(1, subscribe))
        expect(s, SUBACK)
    return s


def expect(s, kind):
    head = s.recv(2)
    assert head and head[0] >> 4 == kind, f"expected packet {kind}, got {head!r}"
    s.recv(head[1])


class Paho:
    def __init__(self, client_id, subscribe=()):
        self.received = queue.Queue()
        self.client = paho.Client(client_id=client_id, clean_session=True)
        self.client.max_queued_messages_set(0)
        self.client.on_message = lambda c, u, m: self.received.put((time.perf_counter(), m.topic, m.payload))
        done = queue.Queue()
        self.client.on_subscribe = lambda *a: done.put(True)
        self.client.connect("127.0.0.1", 1883, keepalive=60)
        self.client.loop_start()
        for topic in subscribe:
            self.client.subscribe(topic, qos=0)
            done.get(timeout=30)

    def publish(self, topic, payload, qos=0):
        return self.client.publish(topic, payload, qos=qos)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


# --- the peers: each runs until stop is set ------------------------------------------


# What the broker peers send at most: on a machine shared with others an
# unbounded broker must not be pushed into the kernel's memory killer.
FLOOD_CAP = 64 * MIB
HUGE_PACKET_CONNECTIONS = 40
HUGE_PACKET_BODY_CAP = 8 * MIB


def qos2_hash_never_reads(stop):
    """A QoS 2 subscriber to "#" that never reads, while another client publishes 64 MiB."""
    slow = raw("slow-" + uuid.uuid4().hex[:6], [("#", 2)])
    pub = raw("pub-" + uuid.uuid4().hex[:6])
    pub.settimeout(1)  # a broker that stops reading the publisher ends the flood
    message = publish_packet("flood/x", b"x" * 65536)
    try:
        for _ in range(FLOOD_CAP // 65536):
            if stop.is_set():
                break
            pub.sendall(message)
        stop.wait()
    finally:
        pub.close()
        slow.close()


def huge_packets(after_connect):
    def peer(stop):
        conns, chunk = {}, b"\0" * 65536
        while not stop.is_set():
            if len(conns) < HUGE_PACKET_CONNECTIONS:
                try:
                    c = raw("big-" + uuid.uuid4().hex[:6]) if after_connect else raw()
                    c.settimeout(0.2)
                    c.sendall(bytes([0x30]) + bytes([0xFF, 0xFF, 0xFF, 0x7F]))  # 256 MB announced
                    conns[c] = 0
                except OSError:
                    pass
            for c in list(conns):
                if conns[c] >= HUGE_PACKET_BODY_CAP:
                    continue
                try:
                    conns[c] += c.send(chunk)
                except socket.timeout:
                    pass
                except OSError:  # closed by the broker
                    del conns[c]
                    c.close()
            if all(sent >= HUGE_PACKET_BODY_CAP for sent in conns.values()):
                stop.wait(0.05)
        for c in conns:
            c.close()
    peer.__doc__ = (f"{HUGE_PACKET_CONNECTIONS} connections announcing 256 MB packets "
                    f"{'after' if after_connect else 'before'} CONNECT, each sending up to 8 MiB of the body.")
    return peer


def clean_session_churn(stop):
    """Clean-session apps that subscribe and leave with DISCONNECT (3000, then again)."""
    n = 0
    while not stop.is_set() and n < 3000:
        c = raw(f"churn{n}", [(f"/dm/churn{n}/dataChange/+/+/+", 0)])
        c.sendall(packet(DISCONNECT, 0))
        c.close()
        n += 1
    stop.wait()


def app_flood(make_topics):
    def peer(stop):
        c = raw("evil-" + uuid.uuid4().hex[:6])
        i = 0
        try:
            while not stop.is_set():
                for topic, payload in make_topics(i):
                    c.sendall(publish_packet(topic, payload))
                i += 1
        finally:
            c.close()
    return peer


long_values = app_flood(lambda i: [("/client/evil/dataChange/_ch1/_ui/name",
                                    json.dumps({"Value": "v" * (1 << 19)}).encode())])
long_values.__doc__ = "Data changes with 512 KiB values."
_entry = {"ModuleName": "ch1", "SubModuleName": "ui", "ParaName": "name"}
_set_long = ("/client/evil/dataChange/_ch1/_ui/name", json.dumps({"Value": "n" * 4000}).encode())
_big_request = ("/client/evil/statusRequest/", json.dumps({"ResponseTopic": "r", "Para": [_entry] * 3000}).encode())
value_asked_many_times = app_flood(lambda i: [_set_long, _big_request] if i == 0 else [_big_request])
value_asked_many_times.__doc__ = "Status requests naming a 4000-byte value 3000 times."
made_up_commands = app_flood(lambda i: [(f"/client/evil/command/_bogus{i}/_x/y", b'{"Value":"vvvvvvvvvvvvvvvvvvvv"}')])
made_up_commands.__doc__ = "Commands under made-up module names."
reply_topic_too_long = app_flood(lambda i: [("/client/evil/statusRequest/", json.dumps(
    {"ResponseTopic": "t" * 70000, "Para": [_entry]}).encode())])
reply_topic_too_long.__doc__ = "Requests whose reply topic MQTT cannot encode."
log_flood = app_flood(lambda i: [(f"/client/evil/dataChange/_ch1/_input/{'x' * 2000}{i}", b'{"Value":"1"}')])
log_flood.__doc__ = "Data changes under unknown keys, each a logged refusal."

CASES = {
    "qos2_hash_never_reads": qos2_hash_never_reads,
    "huge_packet_before_connect": huge_packets(False),
    "huge_packet_after_connect": huge_packets(True),
    "clean_session_churn": clean_session_churn,
    "long_values": long_values,
    "value_asked_many_times": value_asked_many_times,
    "made_up_commands": made_up_commands,
    "reply_topic_too_long": reply_topic_too_long,
    "log_flood": log_flood,
}


def run_case(build, name, peer, seconds, niceness):
    with running_mixer(build, CONFIG, prefix="zr56hostile-") as service:
        with network_namespace(service.proc.pid):
            return measure(service, peer, seconds, niceness)


def measure(service, peer, seconds, niceness):
    sender = Paho("wellbehaved")
    watcher = Paho("watcher", ["/dm/watcher/dataChange/_ch2/_output/+"])
    time.sleep(1)
    idle = rss_bytes(service.proc.pid)
    cpu_before = cpu_seconds(service.proc.pid)
    # Forked here, the peer is already inside the service's network namespace.
    processes = multiprocessing.get_context("fork")
    stop = processes.Event()
    attacker = processes.Process(target=guarded, args=(peer, stop, niceness), daemon=True)
    attacker.start()
    peak, sent, latencies = idle, {}, []
    start = time.perf_counter()
    n = 0
    while time.perf_counter() - start < seconds:
        n += 1
        value = f"-{n % 60}.{n % 10}"
        while value in sent:
            n += 1
            value = f"-{n % 60}.{n % 10}"
        sent[value] = time.perf_counter()
        sender.publish(f"/client/wellbehaved/dataChange{ECHO_KEY}", json.dumps({"Value": value}))
        take_echoes(watcher, sent, latencies)
        peak = max(peak, rss_bytes(service.proc.pid))
        time.sleep(ECHO_EVERY)
    deadline = time.perf_counter() + LOST_AFTER
    while sent and time.perf_counter() < deadline:
        take_echoes(watcher, sent, latencies, wait=0.05)
    peak = max(peak, rss_bytes(service.proc.pid))
    # How hard the peer kept the service busy: its CPU time over the attack, per core second.
    load = (cpu_seconds(service.proc.pid) - cpu_before) / (time.perf_counter() - start)
    stop.set()
    attacker.join(timeout=10)
    if attacker.is_alive():
        attacker.kill()
    alive = service.proc.poll() is None
    sender.close()
    watcher.close()
    total = len(latencies) + len(sent)
    return {"idle": idle, "peak": peak, "load": load, "p50": percentile(latencies, 50), "p99": percentile(latencies, 99),
            "lost": len(sent), "total": total, "alive": alive}


def take_echoes(watcher, sent, latencies, wait=0.0):
    try:
        while True:
            at, _, payload = watcher.received.get(timeout=wait) if wait else watcher.received.get_nowait()
            value = json.loads(payload)["Value"]
            if value in sent:
                latencies.append((at - sent.pop(value)) * 1000)
            wait = 0.0
    except queue.Empty:
        pass


def guarded(peer, stop, niceness):
    # On a show network the peer runs on a machine of its own; here it shares
    # the service's two cores, and at the lowest priority it takes only what the
    # service and its pipe peers leave, as if it were elsewhere.
    os.nice(niceness)
    try:
        peer(stop)
    except (OSError, AssertionError) as error:  # the service may close a hostile peer's connections
        print(f"  (peer stopped: {error})", file=sys.stderr)
    stop.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--case", action="append", choices=sorted(CASES))
    parser.add_argument("--peer-niceness", type=int, default=19,
                        help="0 runs the peer beside the service at the same priority")
    args = parser.parse_args()
    build = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build"))
    print(f"{'case':28} {'idle MiB':>8} {'peak +MiB':>9} {'echo p50 ms':>11} {'p99 ms':>7} {'lost':>9} "
          f"{'service CPU':>11}  alive", flush=True)
    failed = False
    for name in args.case or CASES:
        r = run_case(build, name, CASES[name], args.seconds, args.peer_niceness)
        grown = (r["peak"] - r["idle"]) / MIB
        ok = grown <= 32 and r["p99"] < 50 and r["alive"]
        failed |= not ok
        print(f"{name:28} {r['idle'] / MIB:8.1f} {grown:9.1f} {r['p50']:11.1f} {r['p99']:7.1f} "
              f"{r['lost']:4}/{r['total']:<4} {r['load'] * 100:10.0f}%  "
              f"{'yes' if r['alive'] else 'NO'}{'' if ok else '   over the goal'}",
              flush=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
