"""Broker black-box harness: fixtures and helpers for the test_broker_* modules.

The service runs with only the broker enabled, in private network and mount
namespaces (see tests/blackbox/conftest.py). The test process joins the
service's network namespace with setns(2) on its main thread for as long as a
fixture holds it: every socket the test opens there (paho clients, raw
sockets) and every client program it starts (mosquitto_pub, mosquitto_sub)
lives in the service's namespace, so 127.0.0.1:1883 is the service's broker
and fixed ports never collide with the host or with other tests.
"""

import base64
import contextlib
import ctypes
import os
import socket
import subprocess
import time
import uuid

import pytest

from conftest import START_TIMEOUT, Service, lay_out_root  # noqa: F401  (the harness one level up)

CLONE_NEWNET = 0x40000000
BROKER_ONLY = {"MqttBrokerEnable": True, "LogFile": True, "LogLevel": 3}
MQTT_PORT = 1883
WS_PORT = 1888
HTTP_PORT = 8080

_libc = ctypes.CDLL(None, use_errno=True)


@contextlib.contextmanager
def network_namespace(pid):
    """Runs the body inside the network namespace of process pid."""
    home = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    target = os.open(f"/proc/{pid}/ns/net", os.O_RDONLY)
    try:
        if _libc.setns(target, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns")
        yield
    finally:
        _libc.setns(home, CLONE_NEWNET)
        os.close(target)
        os.close(home)


class BrokerService(Service):
    """The service with broker options on its command line, and waits a broker test needs."""

    def __init__(self, build_dir, root, workdir, args=()):
        super().__init__(build_dir, root, workdir, args=args)

    def wait_own_namespace(self):
        """Until unshare has made the namespace, the process shares the host's."""
        home = os.stat("/proc/thread-self/ns/net").st_ino

        def separate():
            try:
                return os.stat(f"/proc/{self.proc.pid}/ns/net").st_ino != home
            except FileNotFoundError:
                return False

        self.wait_for("a network namespace of its own", separate)

    def wait_port(self, port, timeout=START_TIMEOUT):
        """Waits (inside the namespace) until something accepts on port."""

        def accepting():
            with socket.socket() as s:
                s.settimeout(1)
                return s.connect_ex(("127.0.0.1", port)) == 0

        return self.wait_for(f"port {port} accepting", accepting, timeout)

    def wait_exit(self, timeout=START_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                pytest.fail(f"the service did not end\n{self.diagnostics()}")
            time.sleep(0.05)
        return self.proc.returncode


class BrokerStarter:
    def __init__(self, build_dir, factory):
        self.build_dir = build_dir
        self.factory = factory
        self.running = []

    def __call__(self, config=BROKER_ONLY, args=(), files=None):
        import json

        root = lay_out_root(self.build_dir, self.factory.mktemp("broker") / "root")
        tmp = root / "data/local/tmp"
        tmp.mkdir(parents=True, exist_ok=True)
        (tmp / "config.json").write_text(json.dumps(config))
        for name, text in (files or {}).items():
            (root.parent / name).write_text(text)
        service = BrokerService(self.build_dir, root, root.parent, args)
        self.running.append(service)
        return service

    def stop_all(self, check=True):
        """Stops every service still listed; each must still be running (a test
        that makes it end takes it off the list): a crash after a test's last
        check fails here."""
        failures = []
        for service in self.running:
            try:
                report = service.sanitizer_report()
                if report:
                    failures.append("sanitizer report from the service\n" + report[-8000:])
                status = service.proc.poll()
                if status is not None:
                    failures.append(f"the service ended with status {status} before teardown\n"
                                    f"{service.diagnostics()}")
            finally:
                service.stop()
        self.running.clear()
        if failures and check:
            pytest.fail("\n\n".join(failures))


@pytest.fixture(scope="module")
def broker_starter(build_dir, tmp_path_factory):
    starter = BrokerStarter(build_dir, tmp_path_factory)
    yield starter
    starter.stop_all()


@pytest.fixture(scope="module")
def broker(broker_starter):
    """One service with the default broker options, shared by a module; the
    test process sits in its network namespace meanwhile."""
    service = broker_starter()
    service.wait_own_namespace()
    with network_namespace(service.proc.pid):
        service.wait_port(MQTT_PORT)
        service.wait_port(WS_PORT)
        yield service
        service.check_alive("after the module's tests")


def unique(prefix):
    """A client ID or topic that no other test uses."""
    return f"{prefix}-{uuid.uuid4().hex[:10]}"


def write_password_file(path, logins):
    """A password file of {user: password}, hashed by Debian's mosquitto_passwd."""
    for n, (user, password) in enumerate(logins.items()):
        subprocess.run(["mosquitto_passwd", *(["-c"] if n == 0 else []), "-b", str(path), user, password],
                       check=True, capture_output=True)
    return path


# --- a raw MQTT 3.1.1 client: exact bytes, exact packet identifiers -----------

CONNECT, CONNACK, PUBLISH, PUBACK, PUBREC, PUBREL, PUBCOMP = 1, 2, 3, 4, 5, 6, 7
SUBSCRIBE, SUBACK, UNSUBSCRIBE, UNSUBACK, PINGREQ, PINGRESP, DISCONNECT = 8, 9, 10, 11, 12, 13, 14

# Upper bound for one expected packet; sanitizer builds are slow.
WAIT = 10.0


def remaining_length(n):
    out = bytearray()
    while True:
        b = n % 128
        n //= 128
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def mqtt_string(text):
    data = text if isinstance(text, bytes) else text.encode()
    return len(data).to_bytes(2, "big") + data


def packet(kind, flags, body=b""):
    return bytes([kind << 4 | flags]) + remaining_length(len(body)) + body


def connect_packet(client_id, clean=True, keepalive=60, will=None, username=None, password=None,
                   protocol=b"MQTT", level=4):
    flags = 0x02 if clean else 0
    payload = mqtt_string(client_id)
    if will:
        topic, message, qos, retain = will
        flags |= 0x04 | qos << 3 | (0x20 if retain else 0)
        payload += mqtt_string(topic) + mqtt_string(message)
    if username is not None:
        flags |= 0x80
        payload += mqtt_string(username)
    if password is not None:
        flags |= 0x40
        payload += mqtt_string(password)
    body = mqtt_string(protocol) + bytes([level, flags]) + keepalive.to_bytes(2, "big") + payload
    return packet(CONNECT, 0, body)


def publish_packet(topic, payload=b"", qos=0, pid=0, retain=False, dup=False):
    flags = (0x08 if dup else 0) | qos << 1 | (1 if retain else 0)
    body = mqtt_string(topic) + (pid.to_bytes(2, "big") if qos else b"") + payload
    return packet(PUBLISH, flags, body)


def subscribe_packet(pid, filters):
    body = pid.to_bytes(2, "big") + b"".join(mqtt_string(f) + bytes([q]) for f, q in filters)
    return packet(SUBSCRIBE, 2, body)


def ack_packet(kind, pid):
    return packet(kind, 2 if kind == PUBREL else 0, pid.to_bytes(2, "big"))


class Packet:
    def __init__(self, kind, flags, body):
        self.kind, self.flags, self.body = kind, flags, body

    @property
    def qos(self):
        return (self.flags >> 1) & 3

    @property
    def dup(self):
        return bool(self.flags & 8)

    @property
    def retain(self):
        return bool(self.flags & 1)

    def publish(self):
        """(topic, pid or None, payload) of a PUBLISH."""
        n = int.from_bytes(self.body[:2], "big")
        topic = self.body[2:2 + n].decode()
        rest = self.body[2 + n:]
        if self.qos:
            return topic, int.from_bytes(rest[:2], "big"), rest[2:]
        return topic, None, rest

    @property
    def pid(self):
        return int.from_bytes(self.body[:2], "big")

    def __repr__(self):
        return f"Packet({self.kind}, {self.flags:#x}, {self.body!r})"


class RawClient:
    """MQTT over TCP or WebSocket at the byte level."""

    def __init__(self, transport="tcp", port=None):
        self.ws = transport == "ws"
        self.sock = socket.create_connection(("127.0.0.1", port or (WS_PORT if self.ws else MQTT_PORT)), timeout=WAIT)
        self.buffer = b""
        self.eof = False
        if self.ws:
            self._ws_handshake()

    # transport
    def _ws_handshake(self):
        key = base64.b64encode(os.urandom(16)).decode()
        request = ("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: mqtt\r\n\r\n")
        self.sock.sendall(request.encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            assert chunk, "WebSocket handshake: connection closed"
            head += chunk
        head, self.ws_pending = head.split(b"\r\n\r\n", 1)
        assert head.startswith(b"HTTP/1.1 101"), head
        assert b"sec-websocket-protocol: mqtt" in head.lower(), head

    def send(self, data):
        if self.ws:
            mask = os.urandom(4)
            n = len(data)
            header = bytes([0x82])
            if n < 126:
                header += bytes([0x80 | n])
            elif n < 65536:
                header += bytes([0x80 | 126]) + n.to_bytes(2, "big")
            else:
                header += bytes([0x80 | 127]) + n.to_bytes(8, "big")
            data = header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(data)

    def _recv_raw(self):
        if self.ws and self.ws_pending:
            chunk, self.ws_pending = self.ws_pending, b""
            return chunk
        return self.sock.recv(65536)

    def _fill(self, deadline):
        """Reads more stream bytes; False at the end of the connection."""
        self.sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            if not self.ws:
                chunk = self.sock.recv(65536)
                self.buffer += chunk
                return bool(chunk)
            return self._fill_ws()
        except (ConnectionResetError, BrokenPipeError):
            return False

    def _fill_ws(self):
        raw = getattr(self, "ws_raw", b"")
        while True:
            if len(raw) >= 2:
                n = raw[1] & 0x7F
                offset = 2
                if n == 126:
                    n, offset = (int.from_bytes(raw[2:4], "big"), 4) if len(raw) >= 4 else (None, 0)
                elif n == 127:
                    n, offset = (int.from_bytes(raw[2:10], "big"), 10) if len(raw) >= 10 else (None, 0)
                if n is not None and len(raw) >= offset + n:
                    opcode = raw[0] & 0x0F
                    payload, raw = raw[offset:offset + n], raw[offset + n:]
                    self.ws_raw = raw
                    if opcode == 8:
                        return False
                    if opcode in (0, 2):
                        self.buffer += payload
                        return True
                    continue
            chunk = self._recv_raw()
            if not chunk:
                self.ws_raw = raw
                return False
            raw += chunk

    # packets
    def read(self, timeout=WAIT):
        """The next packet; fails the test when none comes in time."""
        deadline = time.monotonic() + timeout
        while True:
            p = self._take()
            if p:
                return p
            try:
                if not self._fill(deadline):
                    pytest.fail("connection closed while waiting for a packet")
            except socket.timeout:
                pytest.fail(f"no packet within {timeout} s")

    def _take(self):
        b = self.buffer
        if len(b) < 2:
            return None
        length, mult, i = 0, 1, 1
        while True:
            if i >= len(b):
                return None
            length += (b[i] & 0x7F) * mult
            if not b[i] & 0x80:
                break
            mult *= 128
            i += 1
        if len(b) < i + 1 + length:
            return None
        p = Packet(b[0] >> 4, b[0] & 0x0F, b[i + 1:i + 1 + length])
        self.buffer = b[i + 1 + length:]
        return p

    def expect(self, kind, timeout=WAIT):
        p = self.read(timeout)
        assert p.kind == kind, f"expected packet type {kind}, got {p}"
        return p

    def closed(self, timeout=WAIT):
        """True when the broker closes the connection in time (bytes before are dropped)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if not self._fill(deadline):
                    return True
            except socket.timeout:
                return False
        return False

    def connect(self, client_id, **kw):
        """Sends CONNECT; returns (session present, return code)."""
        self.send(connect_packet(client_id, **kw))
        p = self.expect(CONNACK)
        return bool(p.body[0] & 1), p.body[1]

    def subscribe(self, filters, pid=1):
        self.send(subscribe_packet(pid, filters))
        p = self.expect(SUBACK)
        assert p.pid == pid
        return list(p.body[2:])

    def unsubscribe(self, filters, pid=1):
        self.send(packet(UNSUBSCRIBE, 2, pid.to_bytes(2, "big") + b"".join(mqtt_string(f) for f in filters)))
        assert self.expect(UNSUBACK).pid == pid

    def publish(self, topic, payload=b"", qos=0, pid=1, retain=False):
        """Publishes and completes the flow of its QoS."""
        self.send(publish_packet(topic, payload, qos, pid, retain))
        if qos == 1:
            assert self.expect(PUBACK).pid == pid
        elif qos == 2:
            assert self.expect(PUBREC).pid == pid
            self.send(ack_packet(PUBREL, pid))
            assert self.expect(PUBCOMP).pid == pid

    def receive(self, timeout=WAIT):
        """The next PUBLISH, acknowledged as its QoS asks: (topic, payload, packet).
        PUBRELs of earlier QoS 2 deliveries that arrive meanwhile are completed."""
        while True:
            p = self.read(timeout)
            if p.kind == PUBREL:
                self.send(ack_packet(PUBCOMP, p.pid))
                continue
            assert p.kind == PUBLISH, f"expected PUBLISH, got {p}"
            topic, pid, payload = p.publish()
            if p.qos == 1:
                self.send(ack_packet(PUBACK, pid))
            elif p.qos == 2:
                self.send(ack_packet(PUBREC, pid))
            return topic, payload, p

    def disconnect(self):
        self.send(packet(DISCONNECT, 0))
        self.close()

    def close(self):
        self.sock.close()


def raw_session(transport, client_id, **kw):
    c = RawClient(transport)
    present, code = c.connect(client_id, **kw)
    assert code == 0
    return c
