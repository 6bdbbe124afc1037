"""The broker's command line and configuration file, its TLS listeners, and
the in-flight retry (the one test here that needs 20 s of real time)."""

import json
import os
import signal
import socket
import ssl
import subprocess
import time

import pytest

from broker_harness import (  # noqa: F401  (fixtures)
    PUBACK, PUBCOMP, PUBLISH, PUBREC, PUBREL, RawClient, ack_packet, broker, broker_starter, network_namespace,
    publish_packet, raw_session, unique,
)


def started(broker_starter, args=(), files=None):
    return broker_starter(args=args, files=files)


@pytest.mark.parametrize("args", [["-h"], ["--help"], ["-p", "1999", "--no-such-option"], ["-x=1"]])
def test_help_and_unknown_options_print_the_usage_and_end_with_status_0(broker_starter, args):
    service = started(broker_starter, args)
    assert service.wait_exit() == 0
    assert service.stdout().decode().startswith("Usage: vesk [options]\n")
    broker_starter.running.remove(service)
    service.stop()


@pytest.mark.parametrize(
    "args, reason",
    [
        (["-r", "127.0.0.1:8000"], "cluster port is null"),
        (["-w"], "flag needs an argument: -w"),
        (["--worker=many"], 'invalid value "many" for flag -worker: parse error'),
        (["-c", "missing.json"], "open missing.json: No such file or directory"),
        (["-c", "tls.json"], "tls config error, no cert or key file."),
    ],
)
def test_bad_configuration_ends_the_process(broker_starter, args, reason):
    service = started(broker_starter, args, files={"tls.json": json.dumps({"port": "1883", "tlsPort": "8883"})})
    assert service.wait_exit() == 1
    assert f"configure broker config error: {reason}" in service.stderr().decode()
    broker_starter.running.remove(service)
    service.stop()


def test_unusable_certificate_files_end_the_process(broker_starter):
    config = {"tlsPort": "8883", "tlsInfo": {"certFile": "nothing.pem", "keyFile": "nothing.key"}}
    service = started(broker_starter, ["-c", "broker.json"], files={"broker.json": json.dumps(config)})
    assert service.wait_exit() == 1
    assert "New Broker error: " in service.stderr().decode()
    broker_starter.running.remove(service)
    service.stop()


def test_options_choose_the_ports(broker_starter):
    service = started(broker_starter, ["--port=1999", "-ws", "2999", "-wsp", "/mqtt", "-hp", "", "-D"])
    service.wait_own_namespace()
    with network_namespace(service.proc.pid):
        service.wait_port(1999)
        service.wait_port(2999)
        for port in (1883, 1888, 8080):
            with socket.socket() as s:
                assert s.connect_ex(("127.0.0.1", port)) != 0, port
        c = RawClient("tcp", port=1999)
        assert c.connect(unique("c")) == (False, 0)
        c.disconnect()


def test_config_file_replaces_every_option_and_serves_tls(broker_starter, tmp_path):
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
                    "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
    config = {"Port": "1884", "tlsPort": "8883", "wsPort": "8884", "wsTLS": True,
              "tlsInfo": {"certFile": str(cert), "keyFile": str(key)}}
    # "-p 1999" is replaced by the file's values.
    service = started(broker_starter, ["-p", "1999", "-c", "broker.json"], files={"broker.json": json.dumps(config)})
    service.wait_own_namespace()
    with network_namespace(service.proc.pid):
        service.wait_port(1884)
        service.wait_port(8883)
        service.wait_port(8884)
        with socket.socket() as s:
            assert s.connect_ex(("127.0.0.1", 1999)) != 0
        context = ssl.create_default_context(cafile=str(cert))
        context.check_hostname = False
        with context.wrap_socket(socket.create_connection(("127.0.0.1", 8883), timeout=10)) as tls:
            tls.sendall(bytes([0x10, 0x0E]) + b"\x00\x04MQTT\x04\x02\x00\x3c\x00\x02id")
            assert tls.recv(4) == b"\x20\x02\x00\x00"
        import paho.mqtt.client as mqtt
        got = []
        client = mqtt.Client(client_id=unique("wss"), transport="websockets")
        client.ws_set_options(path="/ws")
        client.tls_set(ca_certs=str(cert))
        client.tls_insecure_set(True)
        client.on_connect = lambda c, u, f, rc: got.append(rc)
        client.connect("127.0.0.1", 8884)
        deadline = time.monotonic() + 10
        while not got and time.monotonic() < deadline:
            client.loop(timeout=0.1)
        assert got == [0]
        client.disconnect()


def test_timers_of_20_seconds_resend_and_forget(broker):
    """One wait of 20 s covers both timers: an unanswered QoS 1 delivery is
    sent again, and a QoS 2 identifier still waiting for its PUBREL is forgotten,
    so the same identifier then carries a new message."""
    base = unique("timers")
    sub = raw_session("tcp", unique("sub"))
    sub.subscribe([(f"{base}/#", 1)])
    pub = raw_session("tcp", unique("pub"))
    pub.send(publish_packet(f"{base}/q2", b"first", qos=2, pid=5))
    assert pub.expect(PUBREC).pid == 5
    assert sub.receive()[:2] == (f"{base}/q2", b"first")
    pub.publish(f"{base}/x", b"again", qos=1)
    first = sub.expect(PUBLISH)
    sent = time.monotonic()
    again = sub.expect(PUBLISH, timeout=40)
    assert time.monotonic() - sent >= 19
    assert again.dup and again.publish() == first.publish()
    sub.send(ack_packet(PUBACK, again.pid))
    broker.wait_for_log("Dropped qos2 packet for await_rel_timeout", timeout=30)
    pub.send(publish_packet(f"{base}/q2", b"second", qos=2, pid=5, dup=True))
    assert pub.expect(PUBREC).pid == 5
    assert sub.receive()[:2] == (f"{base}/q2", b"second")
    pub.send(ack_packet(PUBREL, 5))
    assert pub.expect(PUBCOMP).pid == 5
    sub.disconnect()


def test_an_interrupt_ends_start_but_not_the_broker(broker_starter):
    service = started(broker_starter)
    service.wait_own_namespace()
    with network_namespace(service.proc.pid):
        service.wait_port(1883)
        for _ in range(2):
            os.kill(service.proc.pid, signal.SIGINT)
        service.wait_for_log("signal received, broker closed. 2")
        c = raw_session("tcp", unique("after"))
        c.disconnect()
        service.check_alive("after two interrupts")


def test_offline_sessions_together_hold_no_more_than_the_held_bytes_budget(broker_starter):
    budget, size, count = 20_000, 1000, 40
    service = started(broker_starter, ["-mhb", str(budget)])
    service.wait_own_namespace()
    with network_namespace(service.proc.pid):
        service.wait_port(1883)
        base = unique("held")
        away = [unique("away") for _ in range(2)]
        for client_id in away:
            c = raw_session("tcp", client_id, clean=False)
            assert c.subscribe([(f"{base}/#", 1)]) == [1]
            c.disconnect()
        pub = raw_session("tcp", unique("pub"))
        for i in range(count):
            pub.publish(f"{base}/{i:02d}", b"x" * (size - len(base) - 3), qos=1, pid=i + 1)
        held = {}
        for client_id in away:
            c = raw_session("tcp", client_id, clean=False)
            # Published after the return, the marker comes after everything held.
            pub.publish(f"{base}/end", b"", qos=1, pid=100)
            topics = []
            while (topic := c.receive()[0]) != f"{base}/end":
                topics.append(int(topic.rsplit("/", 1)[1]))
            held[client_id] = topics
            c.disconnect()
        pub.disconnect()
        kept = sum(len(topics) for topics in held.values())
        assert 0 < kept * size <= budget, held
        for topics in held.values():
            # Oldest first out: what is left is the newest, in order.
            assert topics == list(range(count - len(topics), count)), held
        assert len([line for line in service.log_lines()
                    if "oldest messages of the largest holder" in line]) == 1
