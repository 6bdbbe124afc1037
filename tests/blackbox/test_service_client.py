"""The service's own client "dm" as the other clients see it: attached inside
the embedded broker, it is still an ordinary client that the management
interface can drop and that comes back with its subscriptions; a UI
application that stops reading its pipes stalls neither the DSP nor the apps;
with the embedded broker disabled, the network client works with another
broker (Debian's mosquitto) on the port."""

import json
import subprocess
import time
import urllib.request

import pytest

from broker_harness import network_namespace
from conftest import lay_out_root
from netns import connect_in
from pipe_peers import PipePeers
from test_messaging import WAIT, App, repeat_until_received, running_mixer

# Info, not debug: thousands of changes at debug level fill the bounded log
# several times over and move the lines these tests look for out of it.
CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True,
          "LogFile": True, "LogLevel": 2}
FADERS = ["/_ch1/_output/fader", "/_ch2/_output/fader", "/_ch3/_output/fader", "/_ch4/_output/fader"]


def fader_par(key):
    channel = int(key.split("/")[1][3:])
    return (channel - 1) * 65536 + 1324


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("dm") / "root")
    yield from running_mixer(build_dir, module_starter, root, CONFIG, lambda: [
        App("app1"), App("app2", ["/dm/app2/dataChange/+/+/+"]),
        App("watcher", ["$SYS/broker/connection/clients/dm"])])


def echo_round_trip(app1, app2):
    repeat_until_received(
        app2, lambda n: app1.publish("/client/app1/dataChange/_ch5/_output/fader", json.dumps({"Value": f"-{n}"})),
        "/dm/app2/dataChange/_ch5/_output/fader")


def test_management_delete_drops_dm_and_it_attaches_again(mixer):
    service, peers, (app1, app2, watcher) = mixer
    echo_round_trip(app1, app2)
    watcher.drain()
    request = urllib.request.Request("http://127.0.0.1:8080/api/v1/connections/dm", method="DELETE")
    with urllib.request.urlopen(request, timeout=WAIT) as response:
        assert response.status == 200
    notices = [watcher.next_message(), watcher.next_message()]
    assert [t for t, _ in notices] == ["$SYS/broker/connection/clients/dm"] * 2
    assert [json.loads(p)["online"] for _, p in notices] == [False, True]
    assert all(json.loads(p)["clientID"] == "dm" for _, p in notices)
    # Back with all four filters: data changes, commands, value and status requests.
    app2.drain()
    echo_round_trip(app1, app2)
    app2.client.subscribe("/dm/app2/statusResponse/+", qos=2)
    status_request = json.dumps({"ResponseTopic": "s9", "Para": [
        {"ModuleName": "ch5", "SubModuleName": "output", "ParaName": "mute"}]})
    repeat_until_received(app2, lambda n: app2.publish("/client/app2/statusRequest/", status_request),
                          "/dm/app2/statusResponse/s9")
    app1.publish("/client/app1/command/_foo/_bar/baz", "7")
    peers.wait_frames(service, "command forwarded after the re-attachment",
                      lambda f: f["json"].get("Module") == "foo" and f["json"].get("Value") == "7", "uiCommandPipe")


def test_stalled_ui_application_stalls_neither_dsp_nor_apps(mixer):
    service, peers, (app1, app2, _) = mixer
    app2.drain()
    dsp_before = len(peers.frames("dspCmdPipe"))
    assert peers.send({"cmd": "ui-read", "on": False})["reply"] == "ok"
    # Far more frames than the pipe buffer and the backlog hold together.
    count = 3000
    values = [(FADERS[i % 4], f"-{i % 70}.25") for i in range(count)]
    app1.client.max_inflight_messages_set(0)
    infos = [app1.client.publish(f"/client/app1/dataChange{key}", json.dumps({"Value": value}), qos=2)
             for key, value in values]
    for info in infos:
        info.wait_for_publish(timeout=WAIT)

    echoes = [app2.next_message() for _ in range(count)]
    assert [(t.removeprefix("/dm/app2/dataChange"), json.loads(p)["Value"]) for t, p in echoes] == values
    dsp = service.wait_for("every change on the DSP pipe",
                           lambda: (f := peers.frames("dspCmdPipe")[dsp_before:]) and len(f) >= count and f)
    assert [(f["json"]["Par"], f["json"]["Value"]) for f in dsp] == [(fader_par(k), float(v)) for k, v in values]
    service.wait_for_log("UI application does not read uiDataChangePipe")

    assert peers.send({"cmd": "ui-read", "on": True})["reply"] == "ok"
    service.wait_for_log("UI application reads again uiDataChangePipe")
    peers.send({"cmd": "ping"})
    last = {}
    for frame in peers.frames("uiDataChangePipe"):
        j = frame["json"]
        last[j["Module"] + j["Submodule"] + j["Para"]] = j["Value"]
    for key in FADERS:
        final = [v for k, v in values if k == key][-1]
        assert last[key] == final, key
        assert last[key.replace("_output", "_outputTiny")] == final, key
    overflow_lines = [line for line in service.log_lines() if "UI application does not read" in line]
    assert len(overflow_lines) == 1, "one log line per episode"


def test_a_flood_beyond_capacity_is_held_back_and_every_change_arrives(mixer, build_dir):
    """The load generator publishes at QoS 2 far faster than the service
    dispatches; the broker holds the publisher back while the echoes keep
    flowing to the app that only acknowledges them."""
    service, peers, _ = mixer
    dsp_before = len(peers.frames("dspCmdPipe"))
    rate, seconds = 20000, 1
    with network_namespace(service.proc.pid):
        out = subprocess.run([str(build_dir / "zr56_bench_changes"), "127.0.0.1:1883", "flood2",
                              "/dm/flood2/dataChange/_ch1/_output/fader", str(rate), str(seconds), "240"],
                             capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    figures = dict(item.split("=") for item in out.stdout.split())
    sent = int(figures["sent"])
    assert sent == rate * seconds
    assert (int(figures["received"]), int(figures["dup"]), int(figures["reordered"])) == (sent, 0, 0)
    par = fader_par("/_ch1/_output/fader")
    service.wait_for("every flooded change on the DSP pipe", lambda: len(
        [f for f in peers.frames("dspCmdPipe")[dsp_before:] if f["json"]["Par"] == par]) >= sent, 120)


def run_mosquitto(namespace):
    """Debian's mosquitto on 127.0.0.1:1883, started through the namespace
    command given, once it listens."""
    proc = subprocess.Popen([*namespace, "sh", "-c", "ip link set lo up && exec mosquitto -p 1883"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + WAIT
    while True:  # until the namespace has its loopback up and mosquitto listens
        try:
            connect_in(proc.pid, 1883).close()
            return proc
        except OSError:
            assert time.monotonic() < deadline and proc.poll() is None, "mosquitto did not start"
            time.sleep(0.05)


def end(proc):
    proc.kill()
    proc.wait(timeout=10)


@pytest.fixture
def mosquitto(tmp_path):
    """mosquitto in a network namespace of its own."""
    proc = run_mosquitto(["unshare", "-n"])
    yield proc
    if proc.poll() is None:
        end(proc)


def mute_ch2_through(app, reply):
    """Mutes ch2 and asks for its value until the answer shows it muted: after
    a reconnection the service subscribes again in its own time, so an early
    change or request may find no subscriber."""
    change = json.dumps({"Value": "1"})
    request = json.dumps({"ResponseTopic": reply, "Para": [
        {"ModuleName": "ch2", "SubModuleName": "input", "ParaName": "mute"}]})

    def send(n):
        app.publish("/client/app1/dataChange/_ch2/_input/mute", change)
        app.publish("/client/app1/statusRequest/", request)

    deadline = time.monotonic() + WAIT
    while json.loads(repeat_until_received(app, send, f"/dm/app1/statusResponse/{reply}"))["Para"][0]["Value"] != "1":
        assert time.monotonic() < deadline, "ch2 never muted"


def test_network_client_with_the_embedded_broker_disabled(build_dir, start_service, tmp_path, mosquitto):
    root = lay_out_root(build_dir, tmp_path / "root")
    config = dict(CONFIG, MqttBrokerEnable=False)
    service = start_service(root, config=config, net_of=mosquitto.pid).wait_started()
    peers = None
    try:
        peers = PipePeers(build_dir, root, root.parent, peers="dsp,ui", meter_hz=0)
        service.wait_for_log("Mqtt client subscribed")
        with network_namespace(mosquitto.pid):
            # Without the embedded broker there is no client list, so no echoes;
            # changes and requests still travel through the other broker.
            app = App("app1", ["/dm/app1/statusResponse/+"])
            try:
                app.publish("/client/app1/dataChange/_ch2/_input/mute", json.dumps({"Value": "1"}))
                app.publish("/client/app1/statusRequest/", json.dumps({"ResponseTopic": "n1", "Para": [
                    {"ModuleName": "ch2", "SubModuleName": "input", "ParaName": "mute"}]}))
                topic, payload = app.next_message()
                assert topic == "/dm/app1/statusResponse/n1"
                assert json.loads(payload)["Para"][0]["Value"] == "1"
            finally:
                app.close()
        peers.wait_frames(service, "ch2 mute on the DSP pipe",
                          lambda f: f["json"] == {"Par": 65536 + 2, "Value": 1}, "dspCmdPipe")
    finally:
        if peers:
            peers.stop()


def test_network_client_comes_back_after_the_other_broker_restarts(build_dir, start_service, tmp_path, mosquitto):
    root = lay_out_root(build_dir, tmp_path / "root")
    service = start_service(root, config=dict(CONFIG, MqttBrokerEnable=False), net_of=mosquitto.pid).wait_started()
    service.wait_for_log("Mqtt client subscribed")
    end(mosquitto)
    since = service.log_size()
    # The service's network namespace outlives the first broker.
    restarted = run_mosquitto(["nsenter", f"--net=/proc/{service.proc.pid}/ns/net"])
    try:
        service.wait_for_log("Mqtt reconnected, subscribing again", since=since)
        with network_namespace(restarted.pid):
            app = App("app1", ["/dm/app1/statusResponse/+"])
            try:
                mute_ch2_through(app, "n2")
            finally:
                app.close()
    finally:
        end(restarted)
