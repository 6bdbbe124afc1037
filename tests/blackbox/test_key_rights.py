"""Rights on keys and commands per person, with logins on and the example
rights file: a musician changes only their own mix, a guest only looks, reads
are filtered, a client ID stays with its user, and a bus's sends can be kept
safe from a scene recall."""

import itertools
import json
import shutil
from pathlib import Path

import pytest

from broker_harness import PUBLISH, RawClient, publish_packet, unique, write_password_file
from conftest import lay_out_root
from test_messaging import App, running_mixer

MIXER = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "LogFile": True, "LogLevel": 3}
EXAMPLE_RIGHTS = Path(__file__).resolve().parents[2] / "docs/broker/rights"
LOGINS = {"engineer": "desk pass", "musician2": "m2 pass", "guest": "look only", "ch1reader": "c1"}
# A user of this test only: reads channel 1 and nothing else.
CH1_READER = "\nuser ch1reader\nkey read /_ch1/#\n"
REFUSED = "Refused, no right:"
OWN_SEND = "/_ch3/_send/sendBus2Gain"
# Values of the musician's own send that tell one marker from the last.
MARKERS = itertools.cycle(str(-40 - n) for n in range(30))


def login(user):
    return (user, LOGINS[user])


@pytest.fixture(scope="module")
def band(build_dir, module_starter, tmp_path_factory):
    work = tmp_path_factory.mktemp("rights")
    passwords = work / "passwords"
    write_password_file(passwords, LOGINS)
    shutil.copy(EXAMPLE_RIGHTS, work / "rights")
    with open(work / "rights", "a") as rights:
        rights.write(CH1_READER)
    config = work / "broker.json"
    config.write_text(json.dumps({"port": "1883", "wsPort": "1888", "wsPath": "/ws", "passwordFile": str(passwords),
                                  "rightsFile": str(work / "rights"), "allowAnonymous": True}))
    root = lay_out_root(build_dir, work / "root")
    starter = lambda root, config=None: module_starter(root, config=config, args=["-c", str(work / "broker.json")])
    every_change = lambda who: [f"/dm/{who}/dataChange/+/+/+", f"/dm/{who}/command/+/+/+"]
    yield from running_mixer(build_dir, starter, root, MIXER, lambda: [
        App("desk", every_change("desk"), login=login("engineer")),
        App("phone2", every_change("phone2"), login=login("musician2")),
        App("visitor", every_change("visitor"), login=login("guest")),
        App("c1", every_change("c1") + ["/dm/c1/dataResponse/+"], login=login("ch1reader"))])


def stored(app, key):
    _, module, submodule, para = key.split("/")
    reply = unique("s")
    app.publish(f"/client/{app.id}/statusRequest/", json.dumps({"ResponseTopic": reply, "Para": [
        {"ModuleName": module[1:], "SubModuleName": submodule[1:], "ParaName": para}]}))
    while True:
        topic, payload = app.next_message()
        if topic == f"/dm/{app.id}/statusResponse/{reply}":
            return json.loads(payload)["Para"][0]["Value"]


def refusals(service):
    return sum(REFUSED in line for line in service.log_lines())


def dsp_pars(frames):
    return [f["json"]["Par"] for f in frames]


def send_marker(service, peers, app, since):
    """An allowed change of the musician's after the refused ones: the frames
    on the DSP pipe before its frame are what the refused ones gave."""
    value = next(MARKERS)
    app.publish(f"/client/{app.id}/dataChange{OWN_SEND}", json.dumps({"Value": value}))
    before, _ = peers.frames_before(service, "the musician's own send", lambda f: f["json"]["Value"] == float(value),
                                    "dspCmdPipe", since)
    return before


def test_a_musician_changes_their_own_send(band):
    service, peers, (desk, phone2, visitor, _) = band
    for app in (desk, phone2, visitor):
        app.drain()
    phone2.publish(f"/client/phone2/dataChange{OWN_SEND}", json.dumps({"Value": "-12.5"}))
    peers.wait_frames(service, "the send on the DSP pipe", lambda f: f["json"]["Value"] == -12.5, "dspCmdPipe")
    assert desk.next_message() == (f"/dm/desk/dataChange{OWN_SEND}", '{"Value":"-12.5"}')
    assert visitor.next_message() == (f"/dm/visitor/dataChange{OWN_SEND}", '{"Value":"-12.5"}')
    assert stored(desk, OWN_SEND) == "-12.5"


# What a musician on bus 2 may not do: (kind, key, value).
MUSICIAN_REFUSED = [
    ("dataChange", "/_masterlr/_output/fader", "-30"),
    ("dataChange", "/_ch1/_output/mute", "1"),
    ("dataChange", "/_ch3/_send/sendBus3Gain", "-20"),
    ("dataChange", "/_bus1/_output/fader", "-20"),
    ("command", "/_system/_scene/load", "S1"),
    ("command", "/_system/_ui/copy", "ch1"),
    ("command", "/_system/_ui/paste", "ch2"),
]


def snapped_back_over_websocket(key, value):
    """The same user through the WebSocket door, under a client ID of its own:
    what comes back on its echo topic for a refused change."""
    raw = RawClient("ws")
    who = unique("ws2")
    assert raw.connect(who, username="musician2", password=LOGINS["musician2"]) == (False, 0)
    assert raw.subscribe([(f"/dm/{who}/dataChange/#", 0)]) == [0]
    raw.send(publish_packet(f"/client/{who}/dataChange{key}", json.dumps({"Value": value}).encode(), qos=0))
    topic, _, payload = raw.expect(PUBLISH).publish()
    raw.disconnect()
    return topic, payload.decode()


@pytest.mark.parametrize("kind, key, value", MUSICIAN_REFUSED + [
    ("websocket", k, v) for kind, k, v in MUSICIAN_REFUSED if kind == "dataChange"])
def test_a_musician_is_refused_elsewhere_and_nothing_moves(band, kind, key, value):
    service, peers, (desk, phone2, visitor, _) = band
    before_value = stored(desk, key) if kind != "command" else None
    for app in (desk, phone2, visitor):
        app.drain()
    dsp_since, ui_since = len(peers.frames("dspCmdPipe")), len(peers.frames("uiCommandPipe"))
    data_since = len(peers.frames("uiDataChangePipe"))
    lines = refusals(service)
    echo = json.dumps({"Value": before_value}, separators=(",", ":"))
    if kind == "websocket":
        topic, payload = snapped_back_over_websocket(key, value)
        assert topic.endswith(f"/dataChange{key}") and payload == echo
    else:
        phone2.publish(f"/client/phone2/{kind}{key}", json.dumps({"Value": value}))
    assert dsp_pars(send_marker(service, peers, phone2, dsp_since)) == []
    # Nor does the UI application hear of it.
    para = key.rsplit("/", 1)[1]
    assert [f for f in peers.frames("uiCommandPipe")[ui_since:] if f["json"].get("Para") == para] == []
    assert [f["json"]["Uikey"] for f in peers.frames("uiDataChangePipe")[data_since:]
            if f["json"]["Uikey"] != OWN_SEND] == []
    # The others hear only the allowed change.
    assert [t for t, _ in desk.drain()] == [f"/dm/desk/dataChange{OWN_SEND}"]
    assert [t for t, _ in visitor.drain()] == [f"/dm/visitor/dataChange{OWN_SEND}"]
    if kind != "command":
        assert stored(desk, key) == before_value
    if kind == "dataChange":
        # The sender's control snaps back to the value that stands.
        assert (f"/dm/phone2/dataChange{key}", echo) in phone2.drain()
    assert refusals(service) <= lines + 1


GUEST_WRITES = [
    ("dataChange", "/_ch5/_send/sendBus2Gain", "-5"),
    ("dataChange", "/_masterlr/_output/mute", "1"),
    ("command", "/_system/_scene/save", "G1"),
]


@pytest.mark.parametrize("kind, key, value", GUEST_WRITES)
def test_a_guest_only_looks(band, kind, key, value):
    service, peers, (desk, phone2, visitor, _) = band
    before_value = stored(visitor, key)  # the guest's requests are answered
    desk.drain()
    dsp_since = len(peers.frames("dspCmdPipe"))
    visitor.publish(f"/client/visitor/{kind}{key}", json.dumps({"Value": value}))
    assert dsp_pars(send_marker(service, peers, phone2, dsp_since)) == []
    assert [t for t, _ in desk.drain()] == [f"/dm/desk/dataChange{OWN_SEND}"]
    assert stored(desk, key) == before_value
    if kind == "command":
        assert not (service.tmp / "scene/G1").exists()


def test_reads_are_filtered_by_right(band):
    service, peers, (desk, _, _, c1) = band
    everything = [("ch1", "output", "fader"), ("ch2", "output", "fader"), ("masterlr", "output", "mute"),
                  ("ch1", "input", "mute"), ("system", "default", "sampleRate")]
    c1.publish("/client/c1/dataRequest/", json.dumps({"ResponseTopic": "all", "Para": [
        {"ModuleName": m, "SubModuleName": s, "ParaName": p} for m, s, p in everything]}))
    topic, payload = c1.next_message()
    assert topic == "/dm/c1/dataResponse/all"
    assert [(e["ModuleName"], e["ParaName"]) for e in json.loads(payload)["Para"]] == [("ch1", "fader"), ("ch1", "mute")]
    # Echoes too: only of what it may read.
    c1.drain()
    desk.publish("/client/desk/dataChange/_ch2/_output/mute", "1")
    desk.publish("/client/desk/dataChange/_ch1/_output/mute", "1")
    assert c1.next_message() == ("/dm/c1/dataChange/_ch1/_output/mute", '{"Value":"1"}')
    assert [t for t, _ in c1.drain() if "_ch2" in t] == []


def test_a_refusal_is_logged_once_per_user_and_episode(band):
    service, peers, (_, phone2, _, c1) = band
    lines = refusals(service)
    for value in ("1", "0", "1"):
        c1.publish("/client/c1/dataChange/_ch1/_output/mute", value)
    c1.drain()
    assert refusals(service) == lines + 1
    assert any(REFUSED in line and "user ch1reader" in line for line in service.log_lines())


def test_a_client_id_stays_with_its_user(band):
    who = unique("held")
    holder = RawClient()
    assert holder.connect(who, username="engineer", password=LOGINS["engineer"]) == (False, 0)
    for user in ("musician2", "guest"):
        intruder = RawClient()
        assert intruder.connect(who, username=user, password=LOGINS[user]) == (False, 2), user
        assert intruder.closed()
    # Its own user may take the ID over.
    again = RawClient()
    assert again.connect(who, username="engineer", password=LOGINS["engineer"]) == (False, 0)
    assert holder.closed()
    again.disconnect()


def test_sends_safe_keeps_a_bus_mix_through_a_scene_recall(band):
    service, peers, (desk, _, _, _) = band
    keys = {"/_ch4/_send/sendBus2Gain": ("-6", "-30"), "/_ch4/_send/sendBus1Gain": ("-7", "-31"),
            "/_ch4/_output/fader": ("-8", "-32")}
    for key, (scene_value, _) in keys.items():
        desk.publish(f"/client/desk/dataChange{key}", json.dumps({"Value": scene_value}))
    scene = unique("safe")
    desk.publish("/client/desk/command/_system/_scene/save", scene)
    service.wait_for("the scene file", (service.tmp / "scene" / scene).exists)
    for key, (_, live_value) in keys.items():
        desk.publish(f"/client/desk/dataChange{key}", json.dumps({"Value": live_value}))
    desk.publish("/client/desk/command/_system/_default/sendsSafeBus2", "1")
    try:
        desk.publish("/client/desk/command/_system/_scene/load", scene)
        service.wait_for("the recall", lambda: stored(desk, "/_ch4/_output/fader") == "-8")
        assert stored(desk, "/_ch4/_send/sendBus1Gain") == "-7"
        assert stored(desk, "/_ch4/_send/sendBus2Gain") == "-30"
        shared = json.loads(service.table_path("default").read_text())
        assert shared["/_ch4/_send/sendBus2Gain"] == "-30" and shared["/_ch4/_output/fader"] == "-8"
    finally:
        desk.publish("/client/desk/command/_system/_default/sendsSafeBus2", "0")


def rights(app, rows=()):
    """The service's answer to the app's rights request naming these command rows."""
    app.subscribe(f"/dm/{app.id}/rightsResponse/+")
    reply = unique("r")
    app.publish(f"/client/{app.id}/rightsRequest/", json.dumps({"ResponseTopic": reply, "Para": [
        dict(zip(("ModuleName", "SubModuleName", "ParaName"), (p.lstrip("_") for p in row.split("/")[1:])))
        for row in rows]}))
    while True:
        topic, payload = app.next_message()
        if topic == f"/dm/{app.id}/rightsResponse/{reply}":
            return json.loads(payload)


SCENE_ROWS = ["/_system/_scene/load", "/_system/_ui/copy"]


def test_a_rights_request_answers_what_the_user_may_change(band):
    service, peers, (desk, phone2, visitor, _) = band
    engineer = rights(desk, SCENE_ROWS)
    assert (engineer["User"], engineer["Write"], engineer["Command"]) == ("engineer", ["#"], SCENE_ROWS)

    musician = rights(phone2, SCENE_ROWS)
    assert musician["User"] == "musician2" and musician["Command"] == []
    write = set(musician["Write"])
    own = {f"/_ch{n}/_send/sendBus2{p}" for n in range(1, 17) for p in ("", "Gain", "Pre")} | {
        f"/_st{n}/_send/sendBus2{p}" for n in (1, 2) for p in ("", "Gain", "Pre")}
    assert own | {"/_bus2/_output/fader", "/_bus2/_output/mute"} <= write
    # Nothing beyond: each key it lists the check lets through.
    assert not [k for k in write if not ("sendBus2" in k or k.startswith("/_bus2/_output"))]

    guest = rights(visitor, SCENE_ROWS)
    assert (guest["User"], guest["Write"], guest["Command"]) == ("guest", [], [])
    # With logins on, a client without one has the anonymous section only: nothing.
    anonymous = App(unique("anon").replace("-", ""))
    try:
        nobody = rights(anonymous, SCENE_ROWS)
        assert (nobody["User"], nobody["Write"], nobody["Command"]) == (None, [], [])
    finally:
        anonymous.close()


def test_with_logins_off_the_rights_file_is_ignored(build_dir, start_service, tmp_path):
    # The example file lets an anonymous client do nothing: enforced, it would
    # lock everyone out of a mixer that asks for no login.
    config = tmp_path / "broker.json"
    config.write_text(json.dumps({"port": "1883", "rightsFile": str(EXAMPLE_RIGHTS)}))
    root = lay_out_root(build_dir, tmp_path / "root")
    starter = lambda root, config=None: start_service(root, config=config, args=["-c", str(tmp_path / "broker.json")])
    for service, peers, (app,) in running_mixer(build_dir, starter, root, MIXER, lambda: [
            App("open", ["/dm/open/dataChange/+/+/+"])]):
        app.publish("/client/open/dataChange/_masterlr/_output/fader", json.dumps({"Value": "-21"}))
        assert stored(app, "/_masterlr/_output/fader") == "-21"
        app.publish("/client/open/command/_system/_scene/save", "open1")
        service.wait_for("the scene file", (service.tmp / "scene/open1").exists)
        assert refusals(service) == 0
        ignored = [line for line in service.log_lines() if "Rights file ignored while logins are off" in line]
        assert len(ignored) == 1 and str(EXAMPLE_RIGHTS) in ignored[0]
