"""A subscriber that stops reading while a publisher floods: the broker drops
QoS 0 messages to it once its queued output is over the limit, keeps its QoS 1
message, keeps serving everyone else, and its memory does not follow the flood."""

import re

from broker_harness import (  # noqa: F401  (fixtures)
    PINGREQ, PINGRESP, broker, broker_starter, packet, publish_packet, raw_session, unique,
)
from proc_stats import rss_bytes

PAYLOAD = 64 * 1024
FLOOD = 1024  # 64 MiB, many times the output limit and the sockets' buffers
OVER_LIMIT = "its queued output is over the limit"
READS_AGAIN = "Client reads again, QoS 0 messages dropped while it lagged:"


def lines_with(service, text):
    return [line for line in service.log_lines() if text in line]


def sanitizer_build(build_dir):
    # Sanitizers keep freed memory aside and add shadow memory for every new
    # address, so RSS follows the flood there whatever the broker holds.
    cache = build_dir / "CMakeCache.txt"
    return cache.exists() and re.search(r"^ZR56_SANITIZE:STRING=\S", cache.read_text(), re.M) is not None


def test_a_subscriber_that_stops_reading_loses_qos0_messages_not_the_broker_its_memory(broker, build_dir):
    topic = unique("flood")
    slow_id = unique("slow")
    slow = raw_session("tcp", slow_id)
    assert slow.subscribe([(topic, 1)]) == [1]
    before = rss_bytes(broker.proc.pid)

    pub = raw_session("tcp", unique("pub"))
    message = publish_packet(topic, b"x" * PAYLOAD)
    for _ in range(FLOOD):
        pub.send(message)
    pub.publish(topic, b"guaranteed", qos=1, pid=7)
    # The publisher's packets are handled in order: after PINGRESP all are routed.
    pub.send(packet(PINGREQ, 0))
    pub.expect(PINGRESP)
    grown = rss_bytes(broker.proc.pid) - before

    broker.wait_for_log(OVER_LIMIT)
    # Another client is served while the slow one still does not read.
    other = unique("other")
    b = raw_session("tcp", unique("b"))
    b.subscribe([(other, 1)])
    pub.publish(other, b"still here", qos=1, pid=8)
    assert b.receive()[:2] == (other, b"still here")

    # The slow subscriber reads again: QoS 0 messages up to the limit, then its QoS 1 message.
    received = 0
    while True:
        got_topic, payload, p = slow.receive(timeout=60)
        assert got_topic == topic
        if p.qos == 1:
            assert payload == b"guaranteed"
            break
        received += 1
    assert 0 < received < FLOOD
    # Every overflow episode has one line at its start and one, with the count
    # of messages it dropped, once the client has caught up: not a line per message.
    starts = lines_with(broker, OVER_LIMIT)
    broker.wait_for("a line for the end of every overflow", lambda: len(lines_with(broker, READS_AGAIN)) == len(starts))
    ends = lines_with(broker, READS_AGAIN)
    assert all(slow_id in line for line in starts + ends)
    assert len(starts) < 10
    dropped = sum(int(re.search(r"(\d+)\s*$", line).group(1)) for line in ends)
    assert received + dropped == FLOOD

    if not sanitizer_build(build_dir):
        # Without the limit the broker would hold most of the 64 MiB flood.
        assert grown < 24 * 1024 * 1024, f"the broker grew by {grown} bytes during the flood"
    for c in (slow, pub, b):
        c.disconnect()
