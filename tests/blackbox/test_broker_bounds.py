"""Hostile or merely buggy peers against the embedded broker of a running
mixer. Each test plays one cheap attack; afterwards the service answers a
status request within a second and its resident size has not peaked more than
GROWTH_BOUND above where it stood before the attack."""

import contextlib
import json
import socket

import pytest

from broker_harness import (  # noqa: F401  (fixtures)
    PINGREQ, PINGRESP, PUBACK, PUBLISH, RawClient, connect_packet, network_namespace, packet, publish_packet,
    raw_session, remaining_length, unique,
)
from conftest import lay_out_root
from test_broker_slow_subscriber import lines_with, sanitizer_build
from test_messaging import App, running_mixer

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True,
          "LogFile": True, "LogLevel": 3}
MIB = 1024 * 1024
# What one attack may add to the service: the per-client bounds (in-flight
# window 1 MiB, held queue 4 MiB, output 4 MiB) with room for the allocator.
GROWTH_BOUND = 32 * MIB
ANSWER_WITHIN = 1.0
QUEUE_FULL = "its queue of held messages is full"


def peak_rss(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmHWM:"))


def reset_peak_rss(pid):
    # "5" resets the peak resident size to the current one.
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")
    return peak_rss(pid)


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("bounds") / "root")
    yield from running_mixer(build_dir, module_starter, root, CONFIG,
                             lambda: [App("probe", ["/dm/probe/statusResponse/+"])])


@contextlib.contextmanager
def unharmed(mixer, build_dir):
    """Runs the attack in the body, then checks the service is unharmed."""
    service, _, (probe,) = mixer
    before = reset_peak_rss(service.proc.pid)
    yield
    tag = unique("s")
    probe.publish("/client/probe/statusRequest/", json.dumps({"ResponseTopic": tag, "Para": [
        {"ModuleName": "system", "SubModuleName": "default", "ParaName": "sampleRate"}]}))
    # Sanitizer builds run many times slower.
    within = ANSWER_WITHIN * (20 if sanitizer_build(build_dir) else 1)
    while True:
        topic, payload = probe.next_message(timeout=within)
        if topic == f"/dm/probe/statusResponse/{tag}":
            assert json.loads(payload)["Para"][0]["Value"] == "48"
            break
    if not sanitizer_build(build_dir):
        grown = peak_rss(service.proc.pid) - before
        assert grown < GROWTH_BOUND, f"the service grew by {grown / MIB:.1f} MiB"


def sync(client):
    """Returns once the broker has handled everything the client sent before;
    the PUBACKs that come meanwhile are skipped."""
    client.send(packet(PINGREQ, 0))
    while (p := client.read(timeout=60)).kind != PINGRESP:
        assert p.kind == PUBACK, p


def test_a_qos2_subscriber_to_everything_that_never_reads_holds_only_its_bounded_share(mixer, build_dir):
    service = mixer[0]
    topic = unique("flood")
    with unharmed(mixer, build_dir):
        stalled_id = unique("stalled")
        stalled = raw_session("tcp", stalled_id)
        stalled.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        assert stalled.subscribe([("#", 2)]) == [2]
        pub = raw_session("tcp", unique("pub"))
        payload = b"x" * (64 * 1024)
        for i in range(960):  # 60 MiB at QoS 1
            pub.send(publish_packet(topic, payload, qos=1, pid=i + 1))
        sync(pub)
    service.wait_for_log(QUEUE_FULL)
    # One line for the episode, not one per dropped message.
    assert len([line for line in lines_with(service, QUEUE_FULL) if stalled_id in line]) == 1
    stalled.close()
    pub.disconnect()


def announce(length):
    """The start of a PUBLISH that announces a body of length bytes."""
    return bytes([PUBLISH << 4]) + remaining_length(length)


# Each peer sends what it must not, then as much body as it likes; the broker
# closes the connection on the fixed header, before it keeps any of the body.
CLOSED_AT_ONCE = [
    # name, transport, connect first, what is sent, connections
    ("256 MB announced before CONNECT", "tcp", False, announce(268_435_455) + b"x" * MIB, 40),
    ("a CONNECT over 64 KiB", "tcp", False,
     connect_packet("big", will=("w", b"x" * 40_000, 0, False), password=b"p" * 30_000), 4),
    ("a PUBLISH of 2 MiB", "tcp", True, announce(2 * MIB) + b"x" * MIB, 4),
    ("a WebSocket message of 2 MiB", "ws", True, publish_packet("big", b"x" * (2 * MIB)), 2),
    ("a PUBLISH with QoS 3", "tcp", True, packet(PUBLISH, 3 << 1, b"\x00\x01t\x00\x01v"), 1),
]


@pytest.mark.parametrize("name,transport,connected,data,connections", CLOSED_AT_ONCE,
                         ids=[row[0] for row in CLOSED_AT_ONCE])
def test_a_packet_the_broker_must_not_take_closes_its_connection_at_once(mixer, build_dir, name, transport,
                                                                         connected, data, connections):
    with unharmed(mixer, build_dir):
        peers = []
        for _ in range(connections):
            peer = RawClient(transport)
            if connected:
                assert peer.connect(unique("peer")) == (False, 0)
            try:
                peer.send(data)
            except (BrokenPipeError, ConnectionResetError):
                pass  # closed while the body was still going out
            peers.append(peer)
        for peer in peers:
            assert peer.closed(), name
            peer.close()


def test_clean_session_apps_that_left_are_no_longer_addressed(mixer, build_dir):
    service = mixer[0]
    leaving = [unique(f"left{i}") for i in range(500)]
    with unharmed(mixer, build_dir):
        notices = raw_session("tcp", unique("notices"))
        notices.subscribe([("$SYS/broker/connection/clients/+", 0)])
        for client_id in leaving:
            app = raw_session("tcp", client_id)
            app.subscribe([(f"/dm/{client_id}/dataChange/+/+/+", 0)])
            app.disconnect()
        # The list changes before the offline notice goes out.
        offline = set()
        while not offline >= set(leaving):
            _, payload, _ = notices.receive()
            notice = json.loads(payload)
            if not notice["online"]:
                offline.add(notice["clientID"])

        # Subscribed after them all: its own echo comes after any addressed to them.
        watcher_id = unique("watcher")
        watcher = raw_session("tcp", watcher_id)
        watcher.subscribe([("/dm/+/dataChange/+/+/+", 0)])
        changer_id = unique("changer")
        changer = raw_session("tcp", changer_id)
        changer.publish(f"/client/{changer_id}/dataChange/_ch2/_output/fader", json.dumps({"Value": "-12.5"}).encode(), qos=1)
        addressed = []
        while True:
            topic, _, _ = watcher.receive()
            addressee = topic.split("/")[2]
            if addressee == watcher_id:
                break
            addressed.append(addressee)
        assert not set(leaving) & set(addressed), "echoes addressed to apps that left"
    for c in (notices, watcher, changer):
        c.disconnect()
    assert service.proc.poll() is None


DEEP = "a/" * 31_999 + "a"  # 32,000 levels in 63,999 bytes: one MQTT string
DEPTH_REFUSED = "levels refused"


@pytest.mark.parametrize("transport", ["tcp", "ws"])
def test_a_topic_of_32000_levels_is_refused_at_the_door(mixer, build_dir, transport):
    service = mixer[0]
    lines_before = len(lines_with(service, DEPTH_REFUSED))
    with unharmed(mixer, build_dir):
        watcher = raw_session("tcp", unique("watcher"))
        assert watcher.subscribe([("a/#", 1)]) == [1]
        deep_id = unique("deep")
        deep = raw_session(transport, deep_id)
        assert deep.subscribe([(DEEP, 1), (f"ok/{deep_id}", 1)]) == [0x80, 1]
        # Each dropped, each acknowledged as its QoS asks.
        deep.publish(DEEP, b"0", qos=0)
        deep.publish(DEEP, b"1", qos=1, pid=2)
        deep.publish(DEEP, b"2", qos=2, pid=3)
        deep.unsubscribe([DEEP, f"ok/{deep_id}"], pid=4)
        willing = RawClient(transport)
        assert willing.connect(unique("will"), will=(DEEP, b"w", 1, False))[1] == 5
        assert willing.closed()
        # The watcher's next message is the next one published, not a deep one.
        deep.publish("a/after", b"3", qos=1, pid=5)
        assert watcher.receive()[:2] == ("a/after", b"3")
    # One line for the episode, not one per refusal.
    assert 1 <= len(lines_with(service, DEPTH_REFUSED)) <= lines_before + 1
    deep.disconnect()
    watcher.disconnect()
