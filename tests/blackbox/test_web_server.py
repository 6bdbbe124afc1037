"""The web UI on port 8888 and the WebSocket endpoints on port 1889, reached
from inside the service's network namespace."""

import fcntl
import http.client
import os
import subprocess
import sys
import termios

import pytest
import websocket

from conftest import lay_out_root
from netns import connect_in
from pipe_peers import PipePeers

WEB = {"DspBoardEnable": True, "LogFile": True, "LogLevel": 2}
MARKER = b"U" * 8
FRAME = 108
FLOOR = bytes([(-72) & 0xFF] * 100)  # every meter at -72 dB, the surface's empty meter


def http_get(service, path, port=8888, host="127.0.0.1", method="GET"):
    conn = http.client.HTTPConnection(host, port, timeout=10)
    conn.sock = connect_in(service.proc.pid, port, host)
    conn.request(method, path)
    res = conn.getresponse()
    body = res.read()
    conn.close()
    return res, body


def ws_connect(service, path):
    sock = connect_in(service.proc.pid, 1889)
    return websocket.create_connection(f"ws://127.0.0.1:1889{path}", socket=sock, timeout=10)


def drop(ws):
    """Goes away without a closing handshake, which the meter endpoint never reads."""
    ws.shutdown()


def wait_new_output(service, what, stream, text, before):
    """text printed once more than the before times it was there: a module's
    service keeps what earlier tests made it print."""
    service.wait_for(what, lambda: stream().count(text) > before)


def meter_frame(ws):
    opcode, data = ws.recv_data()
    assert opcode == websocket.ABNF.OPCODE_BINARY
    assert len(data) == FRAME and data[:8] == MARKER, data
    return data


def wait_meters(ws, meters, what, frames=400):
    """Reads frames (twenty a second) until one shows the meters."""
    for _ in range(frames):
        if meter_frame(ws)[8:] == meters:
            return
    pytest.fail(f"the meters never showed {what}")


def pending_bytes(fifo):
    """Bytes waiting in a pipe, looked at without taking them."""
    fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder)
    finally:
        os.close(fd)


@pytest.fixture(scope="module")
def web(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("web") / "root")
    service = module_starter(root, config=WEB).wait_started()
    peers = PipePeers(build_dir, root, root.parent, peers="dsp", meter_hz=0)
    yield service, peers
    peers.stop()


# --- meter stream -------------------------------------------------------------------


def test_meter_clients_get_every_new_block_whole(web):
    service, peers = web
    clients = [ws_connect(service, "/meter") for _ in range(3)]
    try:
        # Nothing from the DSP yet: the meters lie at the floor, not at 0 dB.
        for ws in clients:
            assert meter_frame(ws)[8:] == FLOOR

        def deliver(block):
            peers.raw("meter", block)
            fifo = service.root / "data/local/tmp/Pipe/dspMeterPipe"
            service.wait_for("the service to take the meter bytes", lambda: pending_bytes(fifo) == 0)

        def expect(ws, meters, before):
            # Frames already on their way may still show the previous block,
            # or the floor once the DSP has been silent a while, but never a
            # mix of two.
            for _ in range(100):
                got = meter_frame(ws)[8:]
                if got == meters:
                    return
                assert got in (before, FLOOR), got
            pytest.fail("the new meter block never arrived")

        first = bytes((i * 7) & 0xFF for i in range(100))
        deliver(first)
        for ws in clients:
            expect(ws, first, FLOOR)

        # A read of fewer than 80 bytes is no meter block.
        deliver(b"\x11" * 79)
        # A read of 90 bytes renews only the front of the block.
        deliver(b"\x22" * 90)
        for ws in clients:
            expect(ws, b"\x22" * 90 + first[90:], first)
    finally:
        for ws in clients:
            drop(ws)


def test_meters_fall_to_the_floor_when_the_dsp_stops(web):
    service, peers = web
    ws = ws_connect(service, "/meter")
    try:
        block = bytes([(-6) & 0xFF] * 100)
        peers.send_ok({"cmd": "meter", "hex": block.hex()})
        peers.send_ok({"cmd": "meter-hz", "hz": 20})
        try:
            wait_meters(ws, block, "the DSP's block")
        finally:
            peers.send_ok({"cmd": "meter-hz", "hz": 0})
        # The last level does not stay up: half a second without a block and
        # every meter is back at the floor.
        wait_meters(ws, FLOOR, "the floor after the DSP stopped")
    finally:
        drop(ws)


def test_text_sent_to_the_meter_changes_nothing(web):
    service, _ = web
    ws = ws_connect(service, "/meter")
    try:
        # The DSP is silent: the meters settle at the floor and stay there.
        wait_meters(ws, FLOOR, "the floor")
        before = meter_frame(ws)
        ws.send("hello")
        ws.send_binary(b"\x01\x02")
        for _ in range(3):
            assert meter_frame(ws) == before
    finally:
        drop(ws)
    service.check_alive()


def test_plain_request_for_a_websocket_path_is_refused(web):
    service, _ = web
    for path in ("/meter", "/echo"):
        before = service.stderr().count(b"upgrade: ")
        res, _ = http_get(service, path, port=1889)
        assert res.status == 400
        wait_new_output(service, f"the upgrade error for {path} on stderr", service.stderr, b"upgrade: ", before)


# --- echo and home --------------------------------------------------------------------


def test_echo_answers_in_kind(web):
    service, _ = web
    before = service.stderr().count(b"recv: 1 hi")
    ws = ws_connect(service, "/echo")
    try:
        ws.send("hi")
        assert ws.recv_data() == (websocket.ABNF.OPCODE_TEXT, b"hi")
        payload = bytes(range(256)) * 3
        ws.send_binary(payload)
        assert ws.recv_data() == (websocket.ABNF.OPCODE_BINARY, payload)
    finally:
        ws.close()
    wait_new_output(service, "the echo trace", service.stderr, b"recv: 1 hi", before)


def test_echo_refuses_a_message_over_its_bound_and_ends_only_that_connection(web):
    service, _ = web
    bound = 64 * 1024
    refusal = b"read: The WebSocket message exceeded the locally configured limit"
    before = service.stderr().count(refusal)
    ws = ws_connect(service, "/echo")
    try:
        ws.send_binary(b"x" * bound)
        assert ws.recv_data() == (websocket.ABNF.OPCODE_BINARY, b"x" * bound)
        ws.send_binary(b"x" * (bound + 1))
        # The raw frame: answering the close could meet a socket the service has already let go.
        frame = ws.recv_frame()
        assert frame.opcode == websocket.ABNF.OPCODE_CLOSE
        assert int.from_bytes(frame.data[:2], "big") == 1009  # message too big
    finally:
        ws.close()
    wait_new_output(service, "the refusal on stderr", service.stderr, refusal, before)
    other = ws_connect(service, "/echo")
    try:
        other.send("still here")
        assert other.recv_data() == (websocket.ABNF.OPCODE_TEXT, b"still here")
    finally:
        other.close()


@pytest.mark.parametrize("path", ["/", "/anything", "/meter/x", "/echo2?x=1"])
def test_other_paths_answer_200_with_an_empty_body(web, path):
    service, _ = web
    home = b"Websocket server127.0.0.1:1889\n"
    before = service.stdout().count(home)
    res, body = http_get(service, path, port=1889, host="127.0.0.1")
    assert (res.status, body) == (200, b"")
    wait_new_output(service, "the home line", service.stdout, home, before)


# --- static files ---------------------------------------------------------------------


def test_web_ui_is_served_from_the_models_root(web):
    service, _ = web
    res, body = http_get(service, "/")
    assert res.status == 200
    assert res.getheader("Content-Type").startswith("text/html")
    assert body == (service.root / "data/local/tmp/web/zr56/index.html").read_bytes()
    res, body = http_get(service, "/index.html", method="HEAD")
    assert res.status == 200 and body == b""
    assert "ZR56 web server" in " ".join(service.log_lines())


@pytest.mark.parametrize("method", ["POST", "PUT", "DELETE", "PATCH", "OPTIONS"])
def test_methods_other_than_get_and_head_are_not_allowed(web, method):
    service, _ = web
    index = service.root / "data/local/tmp/web/zr56/index.html"
    before = index.read_bytes()
    res, _ = http_get(service, "/index.html", method=method)
    assert (res.status, res.getheader("Allow")) == (405, "GET, HEAD")
    assert index.read_bytes() == before


@pytest.mark.parametrize(
    "path", ["/missing.html", "/../../mnt/private/serial.txt", "/%2e%2e/%2e%2e/mnt/private/serial.txt",
             "/..%2f..%2fmnt/private/serial.txt"])
def test_missing_or_outside_files_are_not_found(web, path):
    service, _ = web
    res, body = http_get(service, path)
    assert res.status == 404
    assert b"SIM001" not in body


def test_a_directory_is_listed_and_needs_its_slash(web):
    service, _ = web
    assets = service.root / "data/local/tmp/web/zr56/assets"
    assets.mkdir(exist_ok=True)
    (assets / "app.js").write_text("console.log(1)")
    res, _ = http_get(service, "/assets")
    assert (res.status, res.getheader("Location")) == (301, "/assets/")
    res, body = http_get(service, "/assets/")
    assert res.status == 200 and b'<a href="app.js">app.js</a>' in body
    res, body = http_get(service, "/assets/app.js")
    assert res.status == 200 and body == b"console.log(1)"
    assert res.getheader("Content-Type").startswith("text/javascript")


def test_second_product_line_gets_its_own_web_root(build_dir, start_service, tmp_path):
    root = tmp_path / "root"
    root.mkdir()
    subprocess.run([str(build_dir / "zr56sim"), "--root", str(root), "--model", "21"], check=True, timeout=60)
    service = start_service(root, config=WEB).wait_started()
    res, body = http_get(service, "/")
    assert res.status == 200
    assert body == (root / "data/local/tmp/web/kv31/index.html").read_bytes()
    assert "KV31 web server" in " ".join(service.log_lines())


# --- ports --------------------------------------------------------------------------------

# Holds the port in the service's network namespace, then becomes the service.
HOLD_PORT = """
import os, socket, sys
s = socket.socket(socket.AF_INET6)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
s.bind(("::", int(sys.argv[1])))
s.listen()
s.set_inheritable(True)
os.execv(sys.argv[2], sys.argv[2:])
"""


@pytest.mark.parametrize("port", [8888, 1889])
def test_a_port_that_cannot_be_bound_ends_the_service(build_dir, tmp_path, port):
    root = lay_out_root(build_dir, tmp_path / "root")
    (root / "data/local/tmp/config.json").write_text('{"LogFile": true, "LogLevel": 2}')
    env = dict(os.environ, ZR56_ROOT=str(root))
    command = ["unshare", "-n", "-m", "--propagation", "private", "sh", "-c",
               'ip link set lo up && exec "$@"', "sh",
               sys.executable, "-c", HOLD_PORT, str(port), str(build_dir / "zr56service")]
    done = subprocess.run(command, env=env, stdin=subprocess.PIPE, capture_output=True, timeout=120)
    assert done.returncode == 1, done.stderr.decode(errors="replace")
    assert f":{port}".encode() in done.stderr
