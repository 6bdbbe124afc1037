"""An OSC peer for the gateway's tests: liblo, an OSC implementation that
nobody here wrote, on a port of its own; and a raw UDP socket for what liblo
would never send (malformed datagrams, another source address)."""

import socket
import struct
import time

import liblo

GATEWAY = ("127.0.0.1", 10023)


class OscPeer:
    """A liblo server: sends from its own port, so the replies come back to it,
    and records every message it receives (bundles arrive as their messages)."""

    def __init__(self):
        self.server = liblo.Server()
        self.server.add_method(None, None, self._received)
        self.target = liblo.Address(*GATEWAY)
        self.messages = []

    def _received(self, path, args, types, src):
        self.messages.append((time.monotonic(), path, tuple(args), types))

    def send(self, path, *args):
        self.server.send(self.target, path, *args)

    def pump(self, seconds):
        """Receives for this long; returns what came meanwhile as (path, args)."""
        start = len(self.messages)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.server.recv(max(1, int((deadline - time.monotonic()) * 1000)))
        return [(p, a) for _, p, a, _ in self.messages[start:]]

    def wait(self, what, predicate, timeout=10.0):
        """The first message from now on that predicate((path, args)) accepts."""
        start = len(self.messages)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for _, path, args, _ in self.messages[start:]:
                if predicate((path, args)):
                    return path, args
            start = len(self.messages)
            self.server.recv(50)
        raise AssertionError(f"no {what} within {timeout} s; got {self.messages[-10:]}")

    def ask(self, path, *args, reply=None, timeout=10.0):
        """Sends and waits for the reply (at the same address unless another is
        named), or an error about it."""
        self.send(path, *args)
        reply = reply or path
        return self.wait(f"a reply to {path}", lambda m: m[0] == reply or (m[0] == "/error" and m[1][0] == path),
                         timeout)

    def drain(self, seconds=0.3):
        return self.pump(seconds)

    def free(self):
        self.server.free()


def osc_string(text):
    data = text.encode() + b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc_message(address, *args):
    """Our own few lines of encoding, for the raw socket."""
    tags, body = ",", b""
    for a in args:
        if isinstance(a, bool):
            tags += "T" if a else "F"
        elif isinstance(a, int):
            tags, body = tags + "i", body + struct.pack(">i", a)
        elif isinstance(a, float):
            tags, body = tags + "f", body + struct.pack(">f", a)
        else:
            tags, body = tags + "s", body + osc_string(a)
    return osc_string(address) + osc_string(tags) + body


def raw_socket(source="127.0.0.1"):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((source, 0))
    sock.settimeout(2.0)
    return sock


def raw_replies(sock, seconds=1.0):
    """Datagrams that reach the raw socket within seconds."""
    out = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            out.append(sock.recv(65536))
        except socket.timeout:
            break
    return out
