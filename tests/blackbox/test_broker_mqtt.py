"""The embedded broker as MQTT 3.1.1 clients see it, over TCP and WebSocket:
connection, sessions, retained messages, wildcards, QoS flows, shared
subscriptions, wills, presence notices."""

import json
import re

import pytest

from broker_harness import (  # noqa: F401  (fixtures)
    PINGRESP, PUBACK, PUBCOMP, PUBLISH, PUBREC, PUBREL,
    RawClient, ack_packet, broker, broker_starter, connect_packet, publish_packet, raw_session, unique,
)

TRANSPORTS = ["tcp", "ws"]


def drain_until(client, marker_topic):
    """Messages received before the marker, which the test publishes last:
    one publisher's messages reach a subscriber in order, so what did not come
    before the marker does not come at all."""
    seen = []
    while True:
        topic, payload, p = client.receive()
        if topic == marker_topic:
            return seen
        seen.append((topic, payload, p))


# --- connecting ---------------------------------------------------------------


@pytest.mark.parametrize("transport", TRANSPORTS)
@pytest.mark.parametrize(
    "name, kw, code",
    [
        ("accepted", {}, 0),
        ("unknown protocol level", {"level": 5}, 1),
        ("MQIsdp with level 4", {"protocol": b"MQIsdp", "level": 4}, 1),
        ("empty ID, persistent session", {"client_id": "", "clean": False}, 2),
        ("password without user name", {"password": b"x"}, 4),
    ],
)
def test_connack_codes(broker, transport, name, kw, code):
    c = RawClient(transport)
    kw = dict(kw)
    client_id = kw.pop("client_id", unique("c"))
    present, rc = c.connect(client_id, **kw)
    assert (present, rc) == (False, code), name
    if code:
        assert c.closed(), "a refused connection is closed"
    c.close()


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_empty_client_id_with_clean_session_gets_an_id_of_its_own(broker, transport):
    watcher = raw_session(transport, unique("watch"))
    watcher.subscribe([("$SYS/broker/connection/clients/+", 0)])
    c = RawClient(transport)
    assert c.connect("", clean=True) == (False, 0)
    topic, payload, _ = watcher.receive()
    notice = json.loads(payload)
    assert notice["online"] is True and notice["clientID"].startswith("auto-")
    assert topic == "$SYS/broker/connection/clients/" + notice["clientID"]
    c.close()


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_second_connect_on_one_connection_closes_it(broker, transport):
    c = raw_session(transport, unique("twice"))
    c.send(connect_packet(unique("twice")))
    assert c.closed()


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_presence_notices_have_the_exact_form(broker, transport):
    watcher = raw_session(transport, unique("watch"))
    client_id = unique("present")
    watcher.subscribe([(f"$SYS/broker/connection/clients/{client_id}", 0)])
    c = raw_session(transport, client_id)
    c.disconnect()
    stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"
    for online in ("true", "false"):
        topic, payload, p = watcher.receive()
        assert topic == f"$SYS/broker/connection/clients/{client_id}"
        assert p.qos == 0 and not p.retain
        assert re.fullmatch(rf'\{{"clientID":"{client_id}","online":{online},"timestamp":"{stamp}"\}}',
                            payload.decode()), payload


def test_a_new_connection_takes_over_the_client_id(broker):
    client_id = unique("same")
    watcher = raw_session("tcp", unique("watch"))
    watcher.subscribe([(f"$SYS/broker/connection/clients/{client_id}", 0)])
    first = raw_session("tcp", client_id)
    second = raw_session("ws", client_id)
    assert first.closed()
    onlines = [json.loads(watcher.receive()[1])["online"] for _ in range(3)]
    assert onlines == [True, False, True], "the old connection goes offline before the new one is announced"
    second.disconnect()


# --- routing ------------------------------------------------------------------


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_wildcards_and_dollar_topics(broker, transport):
    base = unique("w")
    sub = raw_session(transport, unique("sub"))
    assert sub.subscribe([("#", 0), (f"{base}/+/c", 0), ("$SYS/x/#", 0)]) == [0, 0, 0]
    pub = raw_session(transport, unique("pub"))
    for topic in (f"{base}/b/c", "$SYS/x/y", "$other/a", f"{base}/end"):
        pub.publish(topic, topic.encode())
    got = [t for t, _, _ in drain_until(sub, f"{base}/end")]
    # "#" and "a/+/c" overlap: one copy; "$other" matches no leading wildcard.
    assert got == [f"{base}/b/c", "$SYS/x/y"]
    sub.unsubscribe(["#", f"{base}/+/c", "$SYS/x/#"])


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_overlapping_subscriptions_deliver_one_copy_at_the_highest_qos(broker, transport):
    base = unique("o")
    sub = raw_session(transport, unique("sub"))
    assert sub.subscribe([(f"{base}/#", 0), (f"{base}/+", 2), (f"{base}/x", 1)]) == [0, 2, 1]
    pub = raw_session(transport, unique("pub"))
    pub.publish(f"{base}/x", b"m", qos=2, pid=9)
    pub.publish(f"{base}/end", b"")
    got = drain_until(sub, f"{base}/end")
    assert [(t, p.qos) for t, _, p in got] == [(f"{base}/x", 2)]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_delivery_qos_is_the_lower_of_published_and_granted(broker, transport):
    base = unique("q")
    subs = []
    for granted in (0, 1, 2):
        s = raw_session(transport, unique("sub"))
        assert s.subscribe([(f"{base}/#", granted)]) == [granted]
        subs.append(s)
    pub = raw_session(transport, unique("pub"))
    for qos in (0, 1, 2):
        pub.publish(f"{base}/{qos}", b"x", qos=qos, pid=100 + qos)
    pub.publish(f"{base}/end", b"")
    for granted, s in enumerate(subs):
        got = drain_until(s, f"{base}/end")
        assert [(t, p.qos) for t, _, p in got] == [(f"{base}/{q}", min(q, granted)) for q in (0, 1, 2)]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_unsubscribe_stops_delivery(broker, transport):
    base = unique("u")
    sub = raw_session(transport, unique("sub"))
    sub.subscribe([(f"{base}/a", 1), (f"{base}/end", 0)])
    pub = raw_session(transport, unique("pub"))
    pub.publish(f"{base}/a", b"1", qos=1)
    assert [p for _, p, _ in drain_until_after_publish(pub, sub, base)] == [b"1"]
    sub.unsubscribe([f"{base}/a"])
    pub.publish(f"{base}/a", b"2", qos=1)
    assert drain_until_after_publish(pub, sub, base) == []


def drain_until_after_publish(pub, sub, base):
    pub.publish(f"{base}/end", b"")
    return drain_until(sub, f"{base}/end")


def test_qos2_messages_with_colliding_identifiers_from_two_publishers_all_arrive(broker):
    base = unique("q2")
    sub = raw_session("tcp", unique("sub"))
    sub.subscribe([(f"{base}/#", 2)])
    a = raw_session("tcp", unique("a"))
    b = raw_session("ws", unique("b"))
    # Both use identifier 7 and hold back their PUBRELs, so both flows are open at once.
    a.send(publish_packet(f"{base}/a", b"from a", qos=2, pid=7))
    assert a.expect(PUBREC).pid == 7
    b.send(publish_packet(f"{base}/b", b"from b", qos=2, pid=7))
    assert b.expect(PUBREC).pid == 7
    first = sub.expect(PUBLISH)
    second = sub.expect(PUBLISH)
    (t1, id1, p1), (t2, id2, p2) = first.publish(), second.publish()
    assert {(t1, p1), (t2, p2)} == {(f"{base}/a", b"from a"), (f"{base}/b", b"from b")}
    assert id1 != id2, "each receiver numbers its own in-flight messages"
    for pid in (id1, id2):
        sub.send(ack_packet(PUBREC, pid))
        assert sub.expect(PUBREL).pid == pid
        sub.send(ack_packet(PUBCOMP, pid))
    for c in (a, b):
        c.send(ack_packet(PUBREL, 7))
        assert c.expect(PUBCOMP).pid == 7


def test_a_resent_qos2_publish_is_acknowledged_but_delivered_once(broker):
    base = unique("dup")
    sub = raw_session("tcp", unique("sub"))
    sub.subscribe([(f"{base}/#", 2)])
    pub = raw_session("tcp", unique("pub"))
    for dup in (False, True):
        pub.send(publish_packet(f"{base}/x", b"once", qos=2, pid=3, dup=dup))
        assert pub.expect(PUBREC).pid == 3
    pub.send(ack_packet(PUBREL, 3))
    assert pub.expect(PUBCOMP).pid == 3
    pub.publish(f"{base}/end", b"")
    assert [p for _, p, _ in drain_until(sub, f"{base}/end")] == [b"once"]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_shared_subscription_gives_each_message_to_one_member(broker, transport):
    base = unique("s")
    members = []
    for _ in range(3):
        m = raw_session(transport, unique("member"))
        assert m.subscribe([(f"$share/g1/{base}/+", 1), (f"{base}/end", 0)]) == [1, 0]
        members.append(m)
    other_group = raw_session(transport, unique("member"))
    assert other_group.subscribe([(f"$share/g-2/{base}/+", 1), (f"{base}/end", 0)]) == [1, 0]
    members.append(other_group)
    bad = raw_session(transport, unique("bad"))
    assert bad.subscribe([("$share/no group/x", 0), ("$share/g", 0)]) == [0x80, 0x80]
    pub = raw_session(transport, unique("pub"))
    count = 40
    for i in range(count):
        pub.publish(f"{base}/m", str(i).encode(), qos=1, pid=i + 1)
    pub.publish(f"{base}/end", b"")
    received = sorted(int(p) for m in members for _, p, _ in drain_until(m, f"{base}/end"))
    assert received == list(range(count)), "every message exactly once across all shared subscribers"


# --- retained messages --------------------------------------------------------


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_retained_message_set_replace_clear(broker, transport):
    topic = unique("r") + "/state"
    pub = raw_session(transport, unique("pub"))
    pub.publish(topic, b"one", qos=1, retain=True)
    pub.publish(topic, b"two", qos=1, retain=True)

    def retained():
        c = raw_session(transport, unique("late"))
        c.subscribe([(topic, 1), (topic + "/end", 0)])
        pub.publish(topic + "/end", b"")
        got = drain_until(c, topic + "/end")
        c.disconnect()
        return [(payload, p.retain, p.qos) for _, payload, p in got]

    assert retained() == [(b"two", True, 1)]
    # A live subscriber sees the flag cleared.
    live = raw_session(transport, unique("live"))
    live.subscribe([(topic + "/more", 0)])
    pub.publish(topic + "/more", b"x", retain=True)
    _, _, p = live.receive()
    assert not p.retain
    pub.publish(topic, b"", retain=True)
    assert retained() == []


# --- sessions -----------------------------------------------------------------


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_persistent_session_keeps_subscriptions_and_queues_while_offline(broker, transport):
    client_id = unique("persist")
    base = unique("p")
    c = RawClient(transport)
    assert c.connect(client_id, clean=False) == (False, 0)
    c.subscribe([(f"{base}/#", 2)])
    c.disconnect()
    pub = raw_session(transport, unique("pub"))
    pub.publish(f"{base}/0", b"q0", qos=0)
    pub.publish(f"{base}/1", b"q1", qos=1)
    pub.publish(f"{base}/2", b"q2", qos=2)
    c = RawClient(transport)
    assert c.connect(client_id, clean=False) == (True, 0)
    got = [(t, p.qos) for t, _, p in drain_until_after_publish(pub, c, base)]
    assert got == [(f"{base}/1", 1), (f"{base}/2", 2)], "QoS 1 and 2 wait for the client, QoS 0 does not"
    c.disconnect()
    # A clean session ends it.
    c = RawClient(transport)
    assert c.connect(client_id, clean=True) == (False, 0)
    c.disconnect()
    c = RawClient(transport)
    assert c.connect(client_id, clean=False) == (False, 0)
    c.disconnect()


def test_unacknowledged_message_is_sent_again_with_dup_after_reconnect(broker):
    client_id = unique("resend")
    base = unique("r")
    c = RawClient("tcp")
    c.connect(client_id, clean=False)
    c.subscribe([(f"{base}/#", 1)])
    pub = raw_session("tcp", unique("pub"))
    pub.publish(f"{base}/x", b"m", qos=1)
    first = c.expect(PUBLISH)
    assert not first.dup
    c.close()  # no PUBACK
    c = RawClient("tcp")
    assert c.connect(client_id, clean=False) == (True, 0)
    again = c.expect(PUBLISH)
    assert again.dup and again.publish() == first.publish()
    c.send(ack_packet(PUBACK, again.pid))
    c.disconnect()


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_will_is_published_when_keep_alive_expires_not_after_disconnect(broker, transport):
    base = unique("will")
    watcher = raw_session(transport, unique("watch"))
    watcher.subscribe([(f"{base}/#", 1)])
    polite = RawClient(transport)
    polite.connect(unique("polite"), will=(f"{base}/polite", b"gone", 1, False))
    polite.disconnect()
    silent = RawClient(transport)
    silent.connect(unique("silent"), keepalive=1, will=(f"{base}/silent", b"lost", 1, False))
    # Nothing more is sent: after 1.5 s the broker gives up on it.
    assert silent.closed(timeout=10)
    topic, payload, _ = watcher.receive()
    assert (topic, payload) == (f"{base}/silent", b"lost")


def test_pingreq_keeps_a_client_alive(broker):
    # Keep-alive 2 s: the broker gives up after 3 s of silence. A PINGREQ
    # about every second for longer than that keeps the client, and only if
    # each one renews the deadline.
    c = raw_session("tcp", unique("ping"), keepalive=2)
    for _ in range(4):
        c.send(bytes([0xC0, 0]))
        c.expect(PINGRESP, timeout=10)
        assert not c.closed(timeout=1.0)
    c.disconnect()
