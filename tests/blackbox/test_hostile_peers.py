"""Peers on the show network that send what no app should: each plays one
cheap hostile or buggy thing against the real service, and afterwards a
well-behaved app still gets its status reply within a second while the
service's resident size has grown by less than GROWTH_BOUND."""

import json
import os
import queue
import socket
import threading
import time
import uuid
import zipfile

import paho.mqtt.client as paho
import pytest

from broker_harness import connect_packet, network_namespace, publish_packet
from conftest import TMP
from pipe_peers import PipePeers
from proc_stats import rss_bytes
from test_broker_slow_subscriber import sanitizer_build
from test_scenes import lay_out_usb_root

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True,
          "LogFile": True, "LogLevel": 2}
# Resident growth allowed per attack: the service's idle size is about 11 MiB,
# and each attack below would take it to hundreds of MiB or more unbounded.
GROWTH_BOUND = 32 * 1024 * 1024
ANSWER_WITHIN = 1.0
WAIT = 60.0
NAME_KEY = "/_ch1/_ui/name"
MARK_KEY = "/_ch2/_ui/name"  # the flooder's markers


class Peer:
    """One MQTT client on the show network; the well-behaved app and the attackers alike."""

    def __init__(self, client_id, watches=()):
        self.id = client_id
        self.replies = queue.Queue()
        self.arrivals = []  # (topic, payload) in the order the broker delivered them
        self.client = paho.Client(client_id=client_id, clean_session=True)
        self.client.max_queued_messages_set(0)

        def on_message(client, userdata, message):
            self.arrivals.append((message.topic, message.payload))
            self.replies.put((message.topic, message.payload))

        self.client.on_message = on_message
        subscribed = queue.Queue()
        self.client.on_subscribe = lambda *a: subscribed.put(True)
        self.client.connect("127.0.0.1", 1883, keepalive=60)
        self.client.loop_start()
        for topic in [f"/dm/{client_id}/statusResponse/+", *watches]:
            self.client.subscribe(topic, qos=1)
            subscribed.get(timeout=WAIT)

    def send(self, topic, payload, qos=0):
        return self.client.publish(topic, payload, qos=qos)

    def command(self, key, value):
        return self.send(f"/client/{self.id}/command{key}", json.dumps({"Value": value}))

    def change(self, key, value):
        return self.send(f"/client/{self.id}/dataChange{key}", json.dumps({"Value": value}))

    def status(self, key, timeout):
        """The stored value of a data key, by a status request; None without a reply in time."""
        _, module, sub, para = key.split("/")
        topic = uuid.uuid4().hex
        self.send(f"/client/{self.id}/statusRequest/", json.dumps({"ResponseTopic": topic, "Para": [
            {"ModuleName": module[1:], "SubModuleName": sub[1:], "ParaName": para}]}), qos=1)
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            try:
                got, payload = self.replies.get(timeout=left)
            except queue.Empty:
                break
            if got.endswith("/" + topic):
                return json.loads(payload)["Para"][0]["Value"]
        return None

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def limits_for(build_dir):
    """The answer time and resident growth a build can be held to: sanitizer
    builds run several times slower and keep freed memory aside, so their
    resident size follows the flood whatever the service holds."""
    if sanitizer_build(build_dir):
        return ANSWER_WITHIN * 20, None
    return ANSWER_WITHIN, GROWTH_BOUND


def assert_bounded(service, before, bound):
    grown = rss_bytes(service.proc.pid) - before
    if bound is not None:
        assert grown < bound, f"the service grew by {grown >> 20} MiB"


class Mixer:
    def __init__(self, service, good, build_dir):
        self.service, self.good = service, good
        self.answer_within, self.growth_bound = limits_for(build_dir)

    @property
    def usb(self):
        return self.service.view / "mnt" / "usbhost1"

    def lines_with(self, text):
        return [line for line in self.service.log_lines() if text in line]

    def after_attack(self, attacker, before):
        """The attacker's own last request marks the end of its flood; then the
        well-behaved app must be answered at once and the growth stay bounded."""
        assert self.service.wait_for("the attack handled", lambda: attacker.status(NAME_KEY, 5) is not None,
                                     timeout=WAIT * 3) is not None
        answered = self.good.status("/_system/_default/sampleRate", self.answer_within)
        assert answered == "48", "the well-behaved app got no answer in time"
        assert_bounded(self.service, before, self.growth_bound)


def running_mixer(build_dir, starter, root, good_watches=()):
    service = starter(root, config=CONFIG).wait_started()
    peers = PipePeers(build_dir, root, root.parent, peers="dsp,ui", meter_hz=0)
    service.wait_for_log("Mqtt client subscribed")
    try:
        with network_namespace(service.proc.pid):
            good = Peer("good", good_watches)
            yield Mixer(service, good, build_dir)
            good.close()
    finally:
        peers.stop()


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    yield from running_mixer(build_dir, module_starter,
                             lay_out_usb_root(build_dir, tmp_path_factory.mktemp("hostile") / "root"))


@pytest.fixture
def watching_mixer(build_dir, start_service, tmp_path):
    """A mixer of its own, whose well-behaved app also follows the changes on
    MARK_KEY: no earlier attack's hold-back episode runs on in it."""
    yield from running_mixer(build_dir, start_service, lay_out_usb_root(build_dir, tmp_path / "root"),
                             [f"/dm/good/dataChange{MARK_KEY}"])


# --- the attacks -------------------------------------------------------------------


def long_values(m, evil):
    """Values of 512 KiB for a name: refused, nothing stored."""
    evil.change(NAME_KEY, "Kick")
    m.service.wait_for("the short name", lambda: evil.status(NAME_KEY, 5) == "Kick")
    for _ in range(40):
        evil.change(NAME_KEY, "v" * (1 << 19))
    yield
    assert evil.status(NAME_KEY, WAIT) == "Kick"
    assert 1 <= len(m.lines_with("bytes refused:")) <= 2


def one_value_asked_for_many_times(m, evil):
    """The longest value a name may have, named thousands of times per request."""
    evil.change(NAME_KEY, "n" * 4000)
    m.service.wait_for("the long name", lambda: evil.status(NAME_KEY, 5) == "n" * 4000)
    entry = {"ModuleName": "ch1", "SubModuleName": "ui", "ParaName": "name"}
    request = json.dumps({"ResponseTopic": "big", "Para": [entry] * 3000})
    for _ in range(200):
        evil.send(f"/client/{evil.id}/statusRequest/", request)
    yield
    assert 1 <= len(m.lines_with("reply larger than bound")) <= 2


def made_up_command_keys(m, evil):
    """Commands under module names no table knows: at most a bounded number is
    kept, and none of them reaches a scene."""
    for i in range(20000):
        evil.command(f"/_bogus{i}/_x/y", "v" * 40)
    yield
    assert len(m.lines_with("keys no table names")) == 1
    evil.command("/_system/_scene/save", "Probe")
    scene = m.service.tmp / "scene" / "Probe"
    m.service.wait_for("the scene", scene.exists)
    saved = m.service.wait_for("the whole scene", lambda: _json_or_none(scene))
    assert not [k for k in saved if k.startswith("/_bogus")]


def reply_topic_too_long(m, evil):
    """A reply topic MQTT cannot encode."""
    request = json.dumps({"ResponseTopic": "t" * 70000, "Para": [
        {"ModuleName": "system", "SubModuleName": "default", "ParaName": "sampleRate"}]})
    for _ in range(20):
        evil.send(f"/client/{evil.id}/statusRequest/", request)
    yield
    assert 1 <= len(m.lines_with("reply topic too long")) <= 2


def fifo_as_scene_pack(m, evil):
    """A FIFO on the stick under a pack name: opened without waiting, refused."""
    os.mkfifo(m.usb / "SceneExport_fifo")
    evil.command("/_system/_scene/import", "SceneExport_fifo")
    yield
    m.service.wait_for_log("SceneExport_fifo: not a regular file")


def links_at_the_export_temporary(m, evil):
    """Links planted at every temporary name the next exports can use, pointing
    at a file of the mixer: the export replaces the link, never writes through it."""
    victim = m.service.root / TMP / "libName"
    before = victim.read_bytes()
    now = int(time.time())
    planted = set()
    for t in range(now - 2, now + 30):
        name = "SceneExport_" + time.strftime("%Y-%m%d-%H%M%S", time.gmtime(t)) + ".tmp"
        os.symlink(victim, m.usb / name)
        planted.add(name)
    evil.command("/_system/_default/timezoneOffset", "0")
    evil.command("/_system/_scene/new", "")
    evil.command("/_system/_scene/export", json.dumps({"Scenes": ["new"]}))
    yield
    pack = m.service.wait_for("the pack", lambda: next(
        (p for p in m.usb.iterdir() if p.name.startswith("SceneExport_2") and not p.name.endswith(".tmp")), None))
    m.service.wait_for("the pack written", lambda: _zip_names(pack))
    # The export went through a planted name, and the link there is gone, not followed.
    used = pack.name + ".tmp"
    assert used in planted, f"the export's temporary {used} was none of the planted links"
    assert not (m.usb / used).is_symlink()
    assert victim.read_bytes() == before


def log_flood(m, evil):
    """Thousands of logged refusals: the log moves aside at its bound, never grows past it."""
    for i in range(3000):
        evil.change(f"/_ch1/_input/{'x' * 2000}{i}", "1")
    yield
    log = m.service.log_path
    m.service.wait_for("the log moved aside", (log.parent / "serviceLog.1").exists)
    assert log.stat().st_size <= 4 * 1024 * 1024 + 8192
    assert (log.parent / "serviceLog.1").stat().st_size <= 4 * 1024 * 1024 + 8192
    assert log.read_bytes()[:1] not in (b"\0", b"")


def _json_or_none(path):
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError):
        return None


def _zip_names(path):
    try:
        with zipfile.ZipFile(path) as z:
            return z.namelist() or None
    except (OSError, zipfile.BadZipFile):
        return None


# The log flood last: it moves the earlier lines aside.
ATTACKS = [long_values, one_value_asked_for_many_times, made_up_command_keys, reply_topic_too_long,
           fifo_as_scene_pack, links_at_the_export_temporary, log_flood]


@pytest.mark.parametrize("attack", ATTACKS, ids=[a.__name__ for a in ATTACKS])
def test_an_attacking_peer_leaves_the_service_answering_and_small(mixer, attack):
    m = mixer
    evil = Peer(f"evil{ATTACKS.index(attack)}")  # client IDs in topics are word characters
    try:
        before = rss_bytes(m.service.proc.pid)
        steps = attack(m, evil)
        next(steps)
        m.after_attack(evil, before)
        next(steps, None)
    finally:
        evil.close()
    m.service.check_alive()


# --- a flood while another app works ----------------------------------------------


def test_an_app_flooding_the_service_delays_only_itself(watching_mixer):
    """One app sends costly requests as fast as its socket takes them, each
    followed by a cheap change that marks its place. Once the service holds
    the flooder back, another app's requests are served in turn: each reply
    comes before the echo of the flooder's last marker sent before the request,
    however slow the machine."""
    m = watching_mixer
    flooder = Peer("flooder")
    flooder.change(NAME_KEY, "n" * 4000)
    m.service.wait_for("the long name", lambda: flooder.status(NAME_KEY, 5) == "n" * 4000)
    flooder.close()
    # Each request makes a reply of 1.6 MB (to nobody): milliseconds of the
    # service's time apiece, and a backlog of them takes seconds.
    request = publish_packet("/client/flooder/statusRequest/", json.dumps({"ResponseTopic": "r", "Para": [
        {"ModuleName": "ch1", "SubModuleName": "ui", "ParaName": "name"}] * 400}).encode())
    stop, markers_sent = threading.Event(), [0]
    conn = socket.create_connection(("127.0.0.1", 1883), timeout=WAIT)
    conn.sendall(connect_packet("flooder"))
    mark = m.service.log_mark()

    def flood():
        try:
            for n in range(1, 2001):
                if stop.is_set():
                    break
                conn.sendall(request + publish_packet(f"/client/flooder/dataChange{MARK_KEY}",
                                                      json.dumps({"Value": f"m{n}"}).encode()))
                markers_sent[0] = n
        except OSError:  # closed at the end
            pass

    def echo_index(value):
        return next((i for i, (topic, payload) in enumerate(m.good.arrivals)
                     if topic.endswith(MARK_KEY) and json.loads(payload)["Value"] == value), None)

    flooding = threading.Thread(target=flood, daemon=True)
    flooding.start()
    try:
        held = m.service.wait_for_log("publishes faster than it is served", since=mark, timeout=WAIT)
        assert " flooder " in held + " ", held
        rounds = []
        for _ in range(5):
            earlier = markers_sent[0]
            assert earlier > 0
            asked = len(m.good.arrivals)
            assert m.good.status("/_system/_default/sampleRate", WAIT) == "48"
            reply = next(i for i, (topic, _) in enumerate(m.good.arrivals)
                         if i >= asked and "/statusResponse/" in topic)
            rounds.append((reply, f"m{earlier}"))
        # Every marker is served in the end, after the replies of the rounds it came before.
        stop.set()
        flooding.join(WAIT)
        last = f"m{markers_sent[0]}"
        m.service.wait_for("the flood served", lambda: echo_index(last) is not None, timeout=WAIT * 3)
        for reply, earlier in rounds:
            assert reply < echo_index(earlier), f"the well-behaved app's reply came after the flooder's {earlier}"
    finally:
        stop.set()
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()
        flooding.join(WAIT)
    # Held back hundreds of times, logged once per episode, and only the flooder.
    held = [line for line in m.service.log_lines_since(mark) if "publishes faster than it is served" in line]
    assert held and all(" flooder " in line + " " for line in held), held
    m.service.check_alive()


# --- a DSP that stops reading ------------------------------------------------------


def test_a_dsp_that_stops_reading_holds_up_nothing_and_is_brought_back_in_step(build_dir, start_service, tmp_path):
    root = lay_out_usb_root(build_dir, tmp_path / "root")
    service = start_service(root, config=CONFIG).wait_started()
    # The test is the DSP: it opens its pipe and never reads.
    dsp = os.open(root / TMP / "Pipe" / "dspCmdPipe", os.O_RDONLY | os.O_NONBLOCK)
    peers = PipePeers(build_dir, root, root.parent, peers="ui", meter_hz=0)
    service.wait_for_log("Mqtt client subscribed")
    try:
        with network_namespace(service.proc.pid):
            good, app = Peer("good"), Peer("app")
            before = rss_bytes(service.proc.pid)
            n = 0
            while not [line for line in service.log_lines() if "DSP does not read" in line]:
                for _ in range(200):
                    n += 1
                    app.change(f"/_ch{n % 16 + 1}/_output/fader", str(-(n % 70)))
                service.check_alive()
                assert n < 200000, "the DSP pipe never filled"
            last = str(-((n + 7) % 70))
            app.change("/_ch5/_output/fader", "-33.5")
            app.change("/_ch6/_output/fader", last)
            service.wait_for("the last change stored", lambda: app.status("/_ch6/_output/fader", 5) == last)
            answer_within, growth_bound = limits_for(build_dir)
            assert good.status("/_system/_default/sampleRate", answer_within) == "48"
            assert_bounded(service, before, growth_bound)
            # The DSP reads again: it gets the latest value of what it missed.
            par = service.table("dspMap")["/_ch5/_output/fader"]
            data = bytearray()

            def caught_up():
                try:
                    while chunk := os.read(dsp, 65536):
                        data.extend(chunk)
                except BlockingIOError:
                    pass
                return f'"Par":{par},"Value":-33.5'.encode() in data and \
                    [line for line in service.log_lines() if "DSP reads again" in line]

            service.wait_for("the DSP back in step", caught_up)
            assert len([line for line in service.log_lines() if "DSP does not read" in line]) == 1
            good.close()
            app.close()
    finally:
        peers.stop()
        os.close(dsp)
