"""Who may do what: the UI application's reports only from its pipes, the
service's client ID kept for it, the management interface on loopback, and
the broker's optional logins, topic rights and TLS listener."""

import json
import shutil
import socket
import ssl
import subprocess
import time
import urllib.error
import urllib.request
from pathlib import Path

import paho.mqtt.client as paho
import pytest

from broker_harness import (  # noqa: F401  (fixtures)
    BROKER_ONLY, PUBACK, PUBCOMP, PUBREC, PUBREL, RawClient, ack_packet, broker_starter, network_namespace,
    publish_packet, unique, write_password_file,
)
from conftest import lay_out_root
from test_messaging import WAIT, App, running_mixer

MIXER = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "LogFile": True, "LogLevel": 3}
EXAMPLE_ACL = Path(__file__).resolve().parents[2] / "docs/broker/acl"
REFUSED_COMMAND = "Command refused, only the UI application sends it"
REFUSED_PUBLISH = "Pub Topics Auth failed, "
# An address of the service's namespace that is not loopback's.
OTHER_ADDRESS = "192.0.2.10"


def count(service, text):
    return sum(text in line for line in service.log_lines())


def wait_count(service, text, n):
    service.wait_for(f"{n} lines with {text!r}", lambda: count(service, text) >= n)


def forwarded(peers, client, para):
    return [f for f in peers.frames("uiCommandPipe")
            if f["json"].get("Client") == client and f["json"].get("Para") == para]


# --- the UI application's reports and the service's client ID ------------------

@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("open") / "root")
    yield from running_mixer(build_dir, module_starter, root, MIXER, lambda: [
        App("app1"), App("app2", ["/dm/app2/dataChange/+/+/+"]), App("reader", ["/dm/reader/statusResponse/+"])])


def stored(reader, key):
    """The store's value of key, as a status request answers it."""
    _, module, submodule, para = key.split("/")
    reply = unique("s")
    reader.publish("/client/reader/statusRequest/", json.dumps({"ResponseTopic": reply, "Para": [
        {"ModuleName": module[1:], "SubModuleName": submodule[1:], "ParaName": para}]}))
    topic, payload = reader.next_message()
    assert topic == f"/dm/reader/statusResponse/{reply}"
    return json.loads(payload)["Para"][0]["Value"]


# Key, value, and the line its handler logs (None: the forward to the UI
# application is its only trace).
UI_APPLICATION_ROWS = [
    ("/_system/_default/sysStat", "dspBoot", "Dsp boot attempt"),
    ("/_system/_default/uiReady", "", "UI ready received"),
    ("/_system/_default/keepAlive", "", "Keep alive received"),
    ("/_system/_default/audioReady", "", "Audio ready received"),
    ("/_system/_default/syncDataFinish", "", None),
    ("/_system/_ui/usb", "removed", "USB removed messgae"),
]


@pytest.mark.parametrize("key, value, effect", UI_APPLICATION_ROWS)
def test_ui_application_reports_are_refused_over_mqtt_and_taken_from_its_pipe(mixer, key, value, effect):
    service, peers, (app1, _, reader) = mixer
    para = key.rsplit("/", 1)[1]
    refusals, effects = count(service, REFUSED_COMMAND), effect and count(service, effect)
    # The topic may name the UI application's client: the sender is what counts.
    for client in ("app1", "android"):
        app1.publish(f"/client/{client}/command{key}", value or "over mqtt")
        refusals += 1
        wait_count(service, REFUSED_COMMAND, refusals)
    # A command after them reaches the UI application: the refused ones would
    # have gone first, and had their effect by then.
    marker = unique("after")
    app1.publish("/client/app1/command/_foo/_bar/baz", marker)
    peers.wait_frames(service, "the command after the refused ones",
                      lambda f: f["json"].get("Value") == marker, "uiCommandPipe")
    assert forwarded(peers, "app1", para) == [] and forwarded(peers, "android", para) == []
    if effect:
        assert count(service, effect) == effects
    assert stored(reader, key) == ""

    peers.command(key, value)
    peers.wait_frames(service, f"{key} from the UI pipe forwarded", lambda f: f["json"].get("Client") == "android"
                      and f["json"].get("Para") == para, "uiCommandPipe")
    if effect:
        wait_count(service, effect, effects + 1)
    assert stored(reader, key) == value


def test_a_network_client_cannot_take_the_service_client_id(mixer):
    service, _, (app1, app2, _) = mixer
    for transport in ("tcp", "ws"):
        intruder = RawClient(transport)
        assert intruder.connect("dm") == (False, 2)
        assert intruder.closed()
    app2.drain()
    app1.publish("/client/app1/dataChange/_ch6/_output/mute", "1")
    assert app2.next_message() == ("/dm/app2/dataChange/_ch6/_output/mute", '{"Value":"1"}')
    assert count(service, "Connection refused, client ID reserved dm") == 2
    assert count(service, "Mqtt connection lost") == 0


# --- the management interface ------------------------------------------------------

def delete_status(host):
    request = urllib.request.Request(f"http://{host}:8080/api/v1/connections/nobody", method="DELETE")
    with urllib.request.urlopen(request, timeout=WAIT) as response:
        return response.status


@pytest.mark.parametrize("http_host, reachable", [(None, ["127.0.0.1"]), ("0.0.0.0", ["127.0.0.1", OTHER_ADDRESS])])
def test_management_listens_on_loopback_unless_configured(broker_starter, http_host, reachable):
    args, files = (), None
    if http_host:
        args = ["-c", "broker.json"]
        files = {"broker.json": json.dumps({"port": "1883", "httpPort": "8080", "httpHost": http_host})}
    service = broker_starter(args=args, files=files)
    service.wait_own_namespace()
    with network_namespace(service.proc.pid):
        subprocess.run(["ip", "addr", "add", f"{OTHER_ADDRESS}/32", "dev", "lo"], check=True)
        service.wait_port(1883)
        for host in ("127.0.0.1", OTHER_ADDRESS):
            if host in reachable:
                assert delete_status(host) == 200, host
            else:
                with socket.socket() as s:
                    assert s.connect_ex((host, 8080)) != 0, host


# --- logins and topic rights ---------------------------------------------------------

LOGINS = {"tablet": "tablet pass", "phone": "ph0ne:pass"}


@pytest.fixture(scope="module")
def locked(build_dir, module_starter, tmp_path_factory):
    """The mixer with logins and the example ACL; the apps "tablet" and "phone"."""
    work = tmp_path_factory.mktemp("locked")
    passwords = work / "passwords"
    write_password_file(passwords, LOGINS)
    shutil.copy(EXAMPLE_ACL, work / "acl")
    config = work / "broker.json"
    config.write_text(json.dumps({"port": "1883", "passwordFile": str(passwords), "aclFile": str(work / "acl")}))
    root = lay_out_root(build_dir, work / "root")
    starter = lambda root, config=None: module_starter(root, config=config, args=["-c", str(work / "broker.json")])
    yield from running_mixer(build_dir, starter, root, MIXER, lambda: [
        App("tablet", ["/dm/tablet/dataChange/+/+/+", "/dm/tablet/statusResponse/+"], login=("tablet", LOGINS["tablet"])),
        App("phone", ["/dm/phone/dataChange/+/+/+"], login=("phone", LOGINS["phone"]))])


@pytest.mark.parametrize("login, will, code", [
    (("tablet", LOGINS["tablet"]), None, 0),
    (("phone", LOGINS["phone"]), None, 0),
    (("tablet", LOGINS["phone"]), None, 4),
    (("tablet", "tablet pas"), None, 4),
    (("tablet", "tablet pass2"), None, 4),
    (("tablet", "horse battery"), None, 4),
    (("tablet", ""), None, 4),
    (("tablet", None), None, 4),
    (("nobody", "tablet pass"), None, 4),
    (None, None, 5),
    # The broker publishes a will for the client: only where the client may.
    (("tablet", LOGINS["tablet"]), "/client/tablet/command/_foo/_bar/gone", 0),
    (("tablet", LOGINS["tablet"]), "/client/phone/command/_foo/_bar/gone", 5),
])
def test_logins_from_the_password_tool(locked, login, will, code):
    service, _, _ = locked
    client = RawClient()
    user, password = login or (None, None)
    will = will and (will, b"bye", 0, False)
    assert client.connect(unique("login"), username=user, password=password, will=will) == (False, code)
    if code:
        assert client.closed()
    else:
        client.disconnect()
    for secret in LOGINS.values():
        assert secret not in service.log_bytes().decode(errors="replace")


def test_an_app_is_confined_to_its_own_topics(locked):
    service, peers, (tablet, phone) = locked
    tablet.drain()
    phone.drain()
    # Its own: a change is echoed to the other app, a request answered to it.
    tablet.publish("/client/tablet/dataChange/_ch2/_output/mute", "1")
    assert phone.next_message() == ("/dm/phone/dataChange/_ch2/_output/mute", '{"Value":"1"}')
    request = {"ResponseTopic": "s1", "Para": [{"ModuleName": "ch2", "SubModuleName": "output", "ParaName": "mute"}]}
    # Another app's: dropped (acknowledged all the same), so the value stays.
    refusals = count(service, REFUSED_PUBLISH)
    tablet.publish("/client/phone/dataChange/_ch2/_output/mute", "0")
    wait_count(service, REFUSED_PUBLISH, refusals + 1)
    tablet.publish("/client/tablet/statusRequest/", json.dumps(request))
    topic, payload = tablet.next_message()
    assert topic == "/dm/tablet/statusResponse/s1"
    assert json.loads(payload)["Para"][0]["Value"] == "1"

    raw = RawClient()
    assert raw.connect(unique("tablet"), username="tablet", password=LOGINS["tablet"]) == (False, 0)
    assert raw.subscribe([("/dm/tablet/#", 1), ("/dm/phone/#", 1), ("/client/tablet/#", 0), ("/dm/+/x", 2),
                          ("$SYS/broker/connection/clients/+", 0)]) == [1, 0x80, 0x80, 0x80, 0]
    raw.disconnect()


def test_refused_publications_are_acknowledged_and_logged_once_per_run(locked):
    service, peers, _ = locked
    raw = RawClient()
    who = unique("tablet")
    assert raw.connect(who, username="tablet", password=LOGINS["tablet"]) == (False, 0)
    lines = lambda: count(service, f"{REFUSED_PUBLISH} {who}")

    def allowed_and_through(pid):
        """An allowed command: it ends the run of refusals, and once it is at
        the UI application the refusals before it have been logged."""
        marker = unique("allowed")
        raw.publish("/client/tablet/command/_foo/_bar/baz", json.dumps({"Value": marker}).encode(), qos=1, pid=pid)
        peers.wait_frames(service, "the allowed command", lambda f: f["json"].get("Value") == marker,
                          "uiCommandPipe")

    raw.publish("/client/phone/command/_foo/_bar/baz", b"1", qos=1, pid=1)
    raw.publish("/client/phone/command/_foo/_bar/baz", b"2", qos=2, pid=2)
    raw.publish("/dm/phone/x", b"3", qos=0)
    allowed_and_through(3)
    assert lines() == 1
    raw.publish("/client/phone/command/_foo/_bar/baz", b"5", qos=1, pid=4)
    allowed_and_through(5)
    assert lines() == 2
    raw.disconnect()
    assert count(service, "The PUBREL PacketId is not found") == 0


def test_ui_application_reports_stay_pipe_only_for_an_app_with_rights(locked):
    service, peers, (tablet, _) = locked
    refusals = count(service, REFUSED_COMMAND)
    tablet.publish("/client/tablet/command/_system/_default/sysStat", "dspBoot")
    wait_count(service, REFUSED_COMMAND, refusals + 1)
    assert count(service, "Dsp boot attempt") == 0


# --- TLS ---------------------------------------------------------------------------------

def test_tls_listener_takes_clients_that_trust_its_certificate(broker_starter, tmp_path):
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
                    "-days", "2", "-subj", "/CN=mixer", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    config = {"port": "1883", "tlsPort": "8883", "tlsInfo": {"certFile": str(cert), "keyFile": str(key)}}
    service = broker_starter(args=["-c", "broker.json"], files={"broker.json": json.dumps(config)})
    service.wait_own_namespace()
    with network_namespace(service.proc.pid):
        service.wait_port(8883)
        trusting = paho.Client(client_id=unique("tls"))
        trusting.tls_set(ca_certs=str(cert))
        got = []
        trusting.on_connect = lambda c, u, f, rc: got.append(rc)
        trusting.connect("127.0.0.1", 8883)
        deadline = time.monotonic() + WAIT
        while not got and time.monotonic() < deadline:
            trusting.loop(timeout=0.1)
        assert got == [0]
        trusting.disconnect()

        stranger = paho.Client(client_id=unique("tls"))
        stranger.tls_set()  # the system's CAs only
        with pytest.raises(ssl.SSLCertVerificationError):
            stranger.connect("127.0.0.1", 8883)
