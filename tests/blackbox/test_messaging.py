"""Apps, the service's own MQTT client, the data-change pipeline and the value
requests, end to end: two paho apps talk to the embedded broker while zr56sim
plays the DSP process and the UI application on the pipes."""

import json
import queue
import time
import urllib.request

import paho.mqtt.client as paho
import pytest

from broker_harness import network_namespace
from conftest import lay_out_root
from pipe_peers import PipePeers

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True,
          "LogFile": True, "LogLevel": 3}
WAIT = 30.0
MARK = "mark"  # response topics of marker requests


class App:
    """A UI app: one paho client that records what it receives. Each app also
    hears the service's answers to its own marker requests."""

    marks = 0

    def __init__(self, client_id, subscriptions=(), login=None):
        self.id = client_id
        self.received = queue.Queue()
        self.client = paho.Client(client_id=client_id, clean_session=True)
        if login:
            self.client.username_pw_set(*login)
        self.client.on_message = lambda c, u, m: self.received.put((m.topic, m.payload.decode()))
        self.subacks = queue.Queue()
        self.client.on_subscribe = lambda *a: self.subacks.put(True)
        self.client.connect("127.0.0.1", 1883, keepalive=30)
        self.client.loop_start()
        for topic in [*subscriptions, f"/dm/{client_id}/statusResponse/+"]:
            self.subscribe(topic)

    def subscribe(self, topic):
        """Subscribes and waits for the SUBACK."""
        self.client.subscribe(topic, qos=2)
        self.subacks.get(timeout=WAIT)

    def _mark_topic(self, name):
        return f"/dm/{self.id}/statusResponse/{MARK}{name}"

    def publish(self, topic, payload):
        self.client.publish(topic, payload, qos=2).wait_for_publish()

    def next_message(self, timeout=WAIT):
        """The next message, stray marker answers left out."""
        deadline = time.monotonic() + timeout
        while True:
            message = self.received.get(timeout=max(0.0, deadline - time.monotonic()))
            if not message[0].startswith(self._mark_topic("")):
                return message

    def drain(self):
        """What the app receives before the service answers a status request
        sent now. The service handles the app's messages in order and the broker
        keeps their order, so what did not come before the answer does not come
        at all. Asked again while the service's client is away; stray answers
        to earlier asks are left out."""
        App.marks += 1
        mine = self._mark_topic(App.marks)
        request = json.dumps({"ResponseTopic": f"{MARK}{App.marks}", "Para": [
            {"ModuleName": "system", "SubModuleName": "default", "ParaName": "sampleRate"}]})
        out = []
        deadline = time.monotonic() + WAIT
        while True:
            self.publish(f"/client/{self.id}/statusRequest/", request)
            asked = time.monotonic()
            while time.monotonic() - asked < 5.0:
                try:
                    topic, payload = self.received.get(timeout=0.1)
                except queue.Empty:
                    continue
                if topic == mine:
                    return out
                if not topic.startswith(self._mark_topic("")):
                    out.append((topic, payload))
            assert time.monotonic() < deadline, f"no answer to {self.id}'s marker request"

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def repeat_until_received(receiver, send, topic):
    """Repeats send(n) until receiver gets topic (subscriptions are asynchronous);
    returns that message's payload."""
    deadline = time.monotonic() + WAIT
    n = 0
    while True:
        n += 1
        send(n)
        try:
            got, payload = receiver.next_message(timeout=1.0)
            if got == topic:
                return payload
        except queue.Empty:
            pass
        assert time.monotonic() < deadline, f"nothing on {topic}"


def running_mixer(build_dir, starter, root, config, make_apps):
    """A started service with its pipe peers and apps; yields (service, peers, apps)."""
    service = starter(root, config=config).wait_started()
    peers = PipePeers(build_dir, root, root.parent, peers="dsp,ui", meter_hz=0)
    service.wait_for_log("Mqtt client subscribed")
    try:
        with network_namespace(service.proc.pid):
            apps = make_apps()
            yield service, peers, apps
            for app in apps:
                app.close()
    finally:
        peers.stop()


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("msg") / "root")
    yield from running_mixer(build_dir, module_starter, root, CONFIG, lambda: [
        App("app1", ["/dm/app1/dataChange/_ch1/+/+"]), App("app2", ["/dm/app2/dataChange/_ch1/_input/+", "/dm/app2/dataChange/_ch1/_output/+",
                                  "/dm/app2/dataResponse/+", "/dm/app2/statusResponse/+"])])


def test_app_change_reaches_store_dsp_ui_and_other_apps(mixer):
    service, peers, (app1, app2) = mixer
    dsp_since, ui_since = len(peers.frames("dspCmdPipe")), len(peers.frames("uiDataChangePipe"))
    app1.publish("/client/app1/dataChange/_ch1/_input/mute", "1")
    assert app2.next_message() == ("/dm/app2/dataChange/_ch1/_input/mute", '{"Value":"1"}')
    # A later change of app1's marks the end of what the mute gives on each pipe.
    app1.publish("/client/app1/dataChange/_ch1/_input/delayTime", json.dumps({"Value": "3"}))
    dsp, _ = peers.frames_before(service, "the delay frame after the mute", lambda f: f["json"]["Par"] == 9,
                                 "dspCmdPipe", dsp_since)
    assert [f["json"] for f in dsp] == [{"Par": 2, "Value": 1}]
    ui, _ = peers.frames_before(service, "the delay record after the mute",
                                lambda f: f["json"]["Uikey"] == "/_ch1/_input/delayTime", "uiDataChangePipe", ui_since)
    assert sorted(f["json"]["Submodule"] for f in ui) == ["/_input", "/_inputTiny"]
    assert all(f["json"]["Client"] == "/app1" and f["json"]["Uikey"] == "/_ch1/_input/mute" and
               f["json"]["Value"] == "1" for f in ui)
    # The sender, though subscribed to ch1's changes, never hears its own.
    assert app1.drain() == []
    assert [t for t, _ in app2.drain()] == ["/dm/app2/dataChange/_ch1/_input/delayTime"]

    app2.publish("/client/app2/statusRequest/",
                 json.dumps({"ResponseTopic": "s1", "Para": [{"ModuleName": "ch1", "SubModuleName": "input",
                                                              "ParaName": "mute"}]}))
    topic, payload = app2.next_message()
    assert topic == "/dm/app2/statusResponse/s1"
    assert json.loads(payload)["Para"][0]["Value"] == "1"


@pytest.mark.parametrize("key,value,par,dsp_value", [
    ("/_ch1/_output/fader", "-76", 1324, -100),
    ("/_ch1/_output/fader", "-75.9", 1324, -75.9),
    ("/_ch2/_peq/lowShelfType", "1", 65536 + 108, 1),
    ("/_ch2/_peq/highShelfType", "1", 65536 + 85, 2),
    ("/_ch3/_peq/lowShelfType", "0", 2 * 65536 + 108, 0),
    ("/_ch4/_input/delayTime", "lots", 3 * 65536 + 9, 0),
])
def test_values_become_scaled_dsp_commands(mixer, key, value, par, dsp_value):
    service, peers, (app1, _) = mixer
    app1.publish(f"/client/app1/dataChange{key}", json.dumps({"Value": value}))
    frames = peers.wait_frames(service, f"{key} on the DSP pipe",
                               lambda f: f["json"]["Par"] == par and f["json"]["Value"] == dsp_value, "dspCmdPipe")
    assert frames


def test_requests_answer_current_values(mixer):
    service, peers, (_, app2) = mixer
    app2.drain()
    app2.publish("/client/app2/dataRequest/", json.dumps({"ResponseTopic": "d1", "Para": [
        {"ModuleName": "ch1", "SubModuleName": "inputTiny", "ParaName": "mute"},
        {"ModuleName": "system", "SubModuleName": "default", "ParaName": "sampleRate"},
        {"ModuleName": "ch9", "SubModuleName": "output", "ParaName": "mute"}]}))
    topic, payload = app2.next_message()
    assert topic == "/dm/app2/dataResponse/d1"
    assert [e["Value"] for e in json.loads(payload)["Para"]] == ["1", "", "0"]

    app2.publish("/client/app2/statusRequest/", json.dumps({"ResponseTopic": "s2", "Para": [
        {"ModuleName": "system", "SubModuleName": "default", "ParaName": "sampleRate"}]}))
    assert app2.next_message() == ("/dm/app2/statusResponse/s2",
                                   '{"ResponseTopic":"s2","Para":[{"ModuleName":"system","SubModuleName":"default",'
                                   '"ParaName":"sampleRate","Value":"48"}]}')

    app2.subscribe("/dm/app2/dataResponse/")
    app2.publish("/client/app2/dataRequest/", "not json")
    assert app2.next_message() == ("/dm/app2/dataResponse/", '{"ResponseTopic":"","Para":null}')


def test_service_client_comes_back_after_the_broker_drops_it(mixer):
    service, peers, (app1, app2) = mixer
    request = urllib.request.Request("http://127.0.0.1:8080/api/v1/connections/dm", method="DELETE")
    with urllib.request.urlopen(request, timeout=WAIT) as response:
        assert response.status < 300
    service.wait_for_log("Mqtt reconnected, subscribing again")
    payload = repeat_until_received(
        app2, lambda n: app1.publish("/client/app1/dataChange/_ch1/_output/fader", json.dumps({"Value": f"-{n}"})),
        "/dm/app2/dataChange/_ch1/_output/fader")
    assert json.loads(payload)["Value"].startswith("-")


def test_a_burst_of_changes_is_echoed_whole_and_in_order(mixer):
    # The echoes outrun the publish queue: the service must keep receiving
    # while it waits to publish, never stall with both sides waiting.
    service, peers, (app1, app2) = mixer
    app2.drain()
    app1.client.max_inflight_messages_set(0)
    count = 3000
    infos = [app1.client.publish("/client/app1/dataChange/_ch1/_output/fader",
                                 json.dumps({"Value": f"-{i % 50}.5"}), qos=2) for i in range(count)]
    for info in infos:
        info.wait_for_publish(timeout=WAIT)
    echoes = [app2.next_message() for _ in range(count)]
    assert [json.loads(payload)["Value"] for _, payload in echoes] == [f"-{i % 50}.5" for i in range(count)]
