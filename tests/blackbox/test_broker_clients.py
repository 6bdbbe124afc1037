"""The embedded broker with ordinary clients (paho-mqtt, mosquitto_pub and
mosquitto_sub), its management interface, and hostile input that must close
only the offending connection."""

import http.client
import queue
import socket
import subprocess

import paho.mqtt.client as mqtt
import pytest

from broker_harness import (  # noqa: F401  (fixtures)
    HTTP_PORT, MQTT_PORT, WAIT, RawClient, broker, broker_starter, connect_packet, mqtt_string, packet,
    publish_packet, raw_session, unique,
)


class Paho:
    """A paho-mqtt client whose calls wait for the broker's answer."""

    def __init__(self, transport, client_id="", clean=True):
        self.client = mqtt.Client(client_id=client_id, clean_session=clean, protocol=mqtt.MQTTv311,
                                  transport="websockets" if transport == "ws" else "tcp")
        if transport == "ws":
            self.client.ws_set_options(path="/ws")
        self.messages = queue.Queue()
        self.acks = queue.Queue()
        self.client.on_connect = lambda c, u, flags, rc: self.acks.put(("connect", flags.get("session present"), rc))
        self.client.on_subscribe = lambda c, u, mid, granted: self.acks.put(("subscribe", mid, list(granted)))
        self.client.on_message = lambda c, u, m: self.messages.put(m)
        self.client.connect("127.0.0.1", 1888 if transport == "ws" else MQTT_PORT, keepalive=30)
        self.client.loop_start()
        kind, present, rc = self.acks.get(timeout=WAIT)
        assert (kind, rc) == ("connect", 0)
        self.session_present = present

    def subscribe(self, topic, qos):
        self.client.subscribe(topic, qos)
        kind, _, granted = self.acks.get(timeout=WAIT)
        return granted

    def publish(self, topic, payload, qos=0, retain=False):
        self.client.publish(topic, payload, qos, retain).wait_for_publish(timeout=WAIT)

    def message(self):
        return self.messages.get(timeout=WAIT)

    def stop(self):
        self.client.disconnect()
        self.client.loop_stop()


@pytest.mark.parametrize("transport", ["tcp", "ws"])
def test_paho_clients_exchange_messages_at_every_qos(broker, transport):
    base = unique("paho")
    sub = Paho(transport, unique("sub"))
    assert sub.subscribe(f"{base}/#", 2) == [2]
    pub = Paho(transport, unique("pub"))
    for qos in (0, 1, 2):
        pub.publish(f"{base}/{qos}", f"payload {qos}".encode(), qos)
    got = sorted((m.topic, m.payload, m.qos) for m in (sub.message() for _ in range(3)))
    assert got == [(f"{base}/{q}", f"payload {q}".encode(), q) for q in (0, 1, 2)]
    pub.stop()
    sub.stop()


def test_paho_persistent_session_gets_what_was_published_while_away(broker):
    base = unique("away")
    client_id = unique("paho")
    c = Paho("ws", client_id, clean=False)
    c.subscribe(f"{base}/x", 1)
    c.stop()
    pub = Paho("tcp", unique("pub"))
    pub.publish(f"{base}/x", b"while away", 1)
    c = Paho("ws", client_id, clean=False)
    assert c.session_present == 1
    assert c.message().payload == b"while away"
    c.stop()
    pub.stop()


def test_mosquitto_tools_publish_and_subscribe(broker):
    base = unique("mosq")
    sub = subprocess.Popen(
        ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(MQTT_PORT), "-t", f"{base}/#", "-q", "2", "-v", "-C", "3",
         "-W", "20"],
        stdout=subprocess.PIPE, text=True)
    # mosquitto_sub has subscribed once its retained message arrives.
    subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-t", f"{base}/ready", "-m", "r", "-r", "-q", "1"],
                   check=True, timeout=20)
    for qos in ("1", "2"):
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(MQTT_PORT), "-t", f"{base}/q{qos}", "-m",
                        f"hello {qos}", "-q", qos], check=True, timeout=20)
    out, _ = sub.communicate(timeout=30)
    assert sub.returncode == 0
    assert out.splitlines() == [f"{base}/ready r", f"{base}/q1 hello 1", f"{base}/q2 hello 2"]


# --- management interface -------------------------------------------------------


def delete_connection(client_id):
    conn = http.client.HTTPConnection("127.0.0.1", HTTP_PORT, timeout=WAIT)
    conn.request("DELETE", f"/api/v1/connections/{client_id}")
    response = conn.getresponse()
    result = response.status, response.read()
    conn.close()
    return result


def test_management_delete_closes_the_connection_and_publishes_its_will(broker):
    base = unique("kick")
    client_id = unique("victim")
    watcher = raw_session("tcp", unique("watch"))
    watcher.subscribe([(f"{base}/will", 1)])
    victim = raw_session("ws", client_id, will=(f"{base}/will", b"kicked", 1, False))
    assert delete_connection(client_id) == (200, b'{"code":0}')
    assert victim.closed()
    assert watcher.receive()[:2] == (f"{base}/will", b"kicked")
    assert delete_connection(unique("nobody")) == (200, b'{"code":0}')


# --- hostile input ----------------------------------------------------------------

MALFORMED = [
    ("remaining length of five bytes", lambda: connect_packet(unique("m")), bytes([0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x01])),
    ("topic that is not UTF-8", lambda: connect_packet(unique("m")), packet(3, 0, mqtt_string(b"\xff\xfe/x"))),
    ("wildcard in a PUBLISH topic", lambda: connect_packet(unique("m")), publish_packet("a/+/b")),
    ("QoS 1 PUBLISH with identifier 0", lambda: connect_packet(unique("m")), publish_packet("a", b"", qos=1, pid=0)),
    ("SUBSCRIBE with wrong flags", lambda: connect_packet(unique("m")), packet(8, 0, b"\x00\x01" + mqtt_string("a") + b"\x00")),
    ("SUBSCRIBE without filters", lambda: connect_packet(unique("m")), packet(8, 2, b"\x00\x01")),
    ("reserved packet type", lambda: connect_packet(unique("m")), packet(15, 0)),
    ("PUBLISH before CONNECT", lambda: b"", publish_packet("a/b", b"x")),
    ("CONNECT with the reserved flag", lambda: b"", packet(1, 0, mqtt_string("MQTT") + b"\x04\x03\x00\x3c" + mqtt_string("x"))),
    ("CONNECT cut short", lambda: b"", packet(1, 0, mqtt_string("MQTT") + b"\x04")),
]


@pytest.mark.parametrize("transport", ["tcp", "ws"])
@pytest.mark.parametrize("name, first, bad", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_malformed_input_closes_only_that_connection(broker, transport, name, first, bad):
    base = unique("ok")
    bystander = raw_session(transport, unique("bystander"))
    bystander.subscribe([(f"{base}/#", 1)])
    offender = RawClient(transport)
    head = first()
    if head:
        offender.send(head)
        offender.expect(2)  # CONNACK
    offender.send(bad)
    assert offender.closed(), name
    other = raw_session(transport, unique("pub"))
    other.publish(f"{base}/still", b"served", qos=1)
    assert bystander.receive()[:2] == (f"{base}/still", b"served")


def test_a_flood_of_half_open_connections_does_not_stop_the_broker(broker):
    base = unique("flood")
    idle = []
    try:
        for i in range(300):
            s = socket.create_connection(("127.0.0.1", MQTT_PORT), timeout=WAIT)
            if i % 3 == 0:
                s.sendall(bytes([0x10, 0x7F]) + b"\x00\x04MQ")  # a CONNECT that never ends
            idle.append(s)
        sub = raw_session("tcp", unique("sub"))
        sub.subscribe([(f"{base}/#", 1)])
        pub = raw_session("ws", unique("pub"))
        pub.publish(f"{base}/x", b"through", qos=1)
        assert sub.receive()[:2] == (f"{base}/x", b"through")
    finally:
        for s in idle:
            s.close()


def test_large_messages_pass_whole(broker):
    base = unique("big")
    sub = raw_session("ws", unique("sub"))
    sub.subscribe([(f"{base}/#", 1)])
    pub = raw_session("tcp", unique("pub"))
    payload = bytes(range(256)) * 4096  # 1 MiB
    pub.publish(f"{base}/x", payload, qos=1)
    assert sub.receive()[1] == payload
