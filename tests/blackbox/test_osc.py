"""The OSC gateway end to end: liblo as the show-control tool, a paho app,
zr56sim as the DSP and the UI application. Sets reach the DSP and the apps,
the apps' changes reach OSC subscribers, and the conveniences (toggle, step,
fade, scene recall), the leases, the coalescing, the meters and the
allow-list behave as a tool relies on."""

import collections
import json
import struct
import subprocess
import time

import pytest

from conftest import TMP, compact_json, lay_out_root
from fader_law import fader_db
from osc_peer import GATEWAY, OscPeer, osc_message, osc_string, raw_replies, raw_socket
from test_messaging import App, running_mixer

MIXER = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "LogFile": True, "LogLevel": 3,
         "OscEnable": True,
         "OscAllow": [{"cidr": "127.0.0.0/8", "access": "control"}, {"cidr": "127.0.0.2", "access": "read"}]}
# Listed by file name: "A-cue" is scene 1.
SCENES = {
    "A-cue": {"/_ch5/_output/mute": "1", "/_ch6/_output/mute": "1", "/_ch7/_output/fader": "-5",
              "/_ch8/_output/fader": "-30"},
    "B-cue": {"/_ch5/_output/mute": "0", "/_ch7/_output/fader": "-40"},
}
FADER_PAR = 1324  # channel 1's fader on the DSP


def level_text(db):
    """A level as the service writes it: single precision, four decimals."""
    return f"{struct.unpack('>f', struct.pack('>f', db))[0]:.4f}"


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("osc") / "root")
    for name, values in SCENES.items():
        path = root / TMP / "scene" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(compact_json({"/_system/_default/dataVersion": "1.0", **values}))
    for service, peers, apps in running_mixer(build_dir, module_starter, root, MIXER,
                                              lambda: [App("app1", ["/dm/app1/dataChange/+/+/+"])]):
        service.wait_for_log("OSC gateway listening on UDP port 10023")
        yield service, peers, apps[0]


@pytest.fixture
def osc(mixer):
    peer = OscPeer()
    yield peer
    peer.send("/unsubscribe")
    peer.free()


def value_of(osc, key):
    path, args = osc.ask(key)
    assert path == key, args
    return args


def dsp_frames_until(mixer, what, marker, since):
    service, peers, _ = mixer
    before, _ = peers.frames_before(service, what, marker, "dspCmdPipe", since)
    return before


def test_a_set_reaches_the_dsp_and_an_apps_echo(mixer, osc):
    service, peers, app = mixer
    app.drain()
    since = len(peers.frames("dspCmdPipe"))
    osc.send("/_ch1/_output/mute", 1)
    dsp_frames_until(mixer, "the mute on the DSP pipe", lambda f: f["json"] == {"Par": 1322, "Value": 1}, since)
    assert app.next_message() == ("/dm/app1/dataChange/_ch1/_output/mute", '{"Value":"1"}')

    # A float is a position on the fader law: 0.5 is position 512 of 0..1023.
    osc.send("/_ch1/_output/fader", 0.5)
    text = level_text(fader_db(512))
    dsp_frames_until(mixer, "the fader on the DSP pipe",
                     lambda f: f["json"]["Par"] == FADER_PAR and abs(f["json"]["Value"] - float(text)) < 1e-9, since)
    assert app.next_message() == ("/dm/app1/dataChange/_ch1/_output/fader", json.dumps({"Value": text}, separators=(",", ":")))
    assert value_of(osc, "/_ch1/_output/fader") == (pytest.approx(512 / 1023), text)


def test_an_apps_change_reaches_an_osc_subscriber(mixer, osc):
    _, _, app = mixer
    assert osc.ask("/subscribe", "/_ch2/#", reply="/subscribed") == ("/subscribed", ("/_ch2/#", 10))
    app.publish("/client/app1/dataChange/_ch2/_output/mute", json.dumps({"Value": "1"}))
    app.publish("/client/app1/dataChange/_ch3/_output/mute", json.dumps({"Value": "1"}))
    app.publish("/client/app1/dataChange/_ch2/_output/fader", json.dumps({"Value": "-10"}))
    assert osc.wait("ch2's fader", lambda m: m[0] == "/_ch2/_output/fader")[1] == (
        pytest.approx(fader_position(-10)), "-10")
    seen = [m for m in osc.drain() + [(p, a) for _, p, a, _ in osc.messages] if m[0].startswith("/_ch")]
    assert ("/_ch2/_output/mute", (1,)) in seen
    assert not [m for m in seen if m[0].startswith("/_ch3")]  # outside the filter


def fader_position(db):
    return next((p for p in range(1024) if fader_db(p) >= db), 1023) / 1023


def test_query_toggle_and_step(mixer, osc):
    service, peers, _ = mixer
    osc.send("/_ch4/_output/mute", "0")
    assert value_of(osc, "/_ch4/_output/mute") == (0,)
    # A toggle answers with the state it caused.
    osc.send("/_ch4/_output/mute", "toggle")
    assert osc.wait("the toggled state", lambda m: m[0] == "/_ch4/_output/mute")[1] == (1,)
    assert value_of(osc, "/_ch4/_output/mute") == (1,)
    osc.send("/_ch4/_output/mute", "toggle")
    assert osc.wait("the toggled state", lambda m: m[0] == "/_ch4/_output/mute")[1] == (0,)

    osc.send("/_ch4/_output/fader", "-20")
    assert value_of(osc, "/_ch4/_output/fader")[1] == "-20"
    osc.send("/step", "/_ch4/_output/fader", 3.0)
    up = float(value_of(osc, "/_ch4/_output/fader")[1])
    assert -17.0 <= up < -16.0
    assert any(abs(up - fader_db(p)) < 1e-3 for p in range(1024))  # on the fader law
    osc.send("/step", "/_ch4/_output/fader", -100.0)
    assert value_of(osc, "/_ch4/_output/fader")[1] == "-76.0000"
    assert osc.ask("/step", "/_ch4/_output/mute", 1.0)[0] == "/error"


def fader_levels(peers, since):
    return [f["json"]["Value"] for f in peers.frames("dspCmdPipe")[since:] if f["json"]["Par"] == FADER_PAR]


def test_a_fade_moves_in_steps_and_a_scene_recall_cancels_it(mixer, osc):
    service, peers, _ = mixer
    osc.send("/_ch1/_output/fader", "-60")
    assert value_of(osc, "/_ch1/_output/fader")[1] == "-60"
    since = len(peers.frames("dspCmdPipe"))
    osc.send("/fade", "/_ch1/_output/fader", "0", 1.0)
    service.wait_for("the fade's end", lambda: value_of(osc, "/_ch1/_output/fader")[1] == "0.0000", timeout=10)
    levels = fader_levels(peers, since)
    assert len(levels) >= 10 and levels == sorted(levels) and levels[-1] == 0.0

    # A long fade of a level the scene does not hold, then a scene recall:
    # the fade stops where it was.
    osc.send("/_ch8/_output/fader", "-50")
    osc.send("/_ch13/_output/fader", "-70")
    assert value_of(osc, "/_ch13/_output/fader")[1] == "-70"
    osc.send("/fade", "/_ch13/_output/fader", 1.0, 30.0)
    service.wait_for("the fade under way", lambda: float(value_of(osc, "/_ch13/_output/fader")[1]) > -70, timeout=10)
    osc.send("/scene", "A-cue")
    service.wait_for("the recall", lambda: value_of(osc, "/_ch8/_output/fader")[1] == "-30", timeout=10)
    stopped = value_of(osc, "/_ch13/_output/fader")[1]
    osc.pump(0.5)
    assert value_of(osc, "/_ch13/_output/fader")[1] == stopped
    assert float(stopped) < 0

    # The key's next change from anywhere also ends a fade.
    osc.send("/fade", "/_ch8/_output/fader", 1.0, 30.0)
    service.wait_for("the fade under way", lambda: float(value_of(osc, "/_ch8/_output/fader")[1]) > -30, timeout=10)
    mixer[2].publish("/client/app1/dataChange/_ch8/_output/fader", json.dumps({"Value": "-12"}))
    service.wait_for("the app's level", lambda: value_of(osc, "/_ch8/_output/fader")[1] == "-12", timeout=10)
    osc.pump(0.5)
    assert value_of(osc, "/_ch8/_output/fader")[1] == "-12"


def test_scene_recall_by_name_and_number_sends_each_key_once(mixer, osc):
    osc.ask("/subscribe", reply="/subscribed")
    osc.send("/_system/_scene/load", "B-cue")  # the command row as an app sends it
    osc.wait("scene B's level", lambda m: m[0] == "/_ch7/_output/fader" and m[1][1] == "-40")
    osc.drain(0.5)
    osc.send("/scene", 1)  # A-cue, the first of the list
    got = osc.pump(1.5)
    counts = collections.Counter(path for path, _ in got if path.startswith("/_ch"))
    assert counts == {key: 1 for key in SCENES["A-cue"]}
    assert dict(got)["/_ch8/_output/fader"][1] == "-30"
    assert osc.ask("/scene", "no-such-scene")[0] == "/error"
    assert osc.ask("/_ch1/_output/mutee", 1) == ("/error", ("/_ch1/_output/mutee", "unknown key"))
    assert osc.ask("/scene", 99)[0] == "/error"


def test_a_burst_of_changes_reaches_a_subscriber_as_its_latest_value(mixer, osc):
    osc.ask("/subscribe", "/_ch12/#", reply="/subscribed")
    osc.drain(0.3)
    sock = raw_socket()
    sets = [osc_message("/_ch12/_output/fader", str(-60 + n)) for n in range(40)]
    sock.sendto(bundle(*sets), GATEWAY)
    sock.close()
    got = [a for p, a in osc.pump(1.0) if p == "/_ch12/_output/fader"]
    # Forty changes as fast as the service takes them (a few milliseconds, or
    # longer under a sanitizer): the latest value every 20 ms, not each change.
    assert 1 <= len(got) <= 10
    assert got[-1][1] == "-21"


def test_a_lease_lapses_after_ten_seconds_without_renewal(mixer, osc):
    service, _, app = mixer
    mark = service.log_mark()
    osc.send("/subscribe", "/_ch9/#")
    osc.wait("the subscription", lambda m: m[0] == "/subscribed")
    beats = [m for m in osc.pump(3.0) if m[0] == "/heartbeat"]
    assert 2 <= len(beats) <= 4
    service.wait_for_log("OSC subscription lapsed", timeout=15, since=mark)
    osc.drain(0.2)
    app.publish("/client/app1/dataChange/_ch9/_output/mute", json.dumps({"Value": "1"}))
    assert not osc.pump(2.0)  # no change, no heartbeat


def test_meters_come_as_one_blob_per_frame_at_the_chosen_rate(mixer):
    # A raw socket: liblo's Python binding reads a blob up to its first zero byte.
    sock = raw_socket()
    sock.sendto(osc_message("/subscribe", "/_ch16/_output/mute"), GATEWAY)
    sock.sendto(osc_message("/meters", 25), GATEWAY)
    sock.sendto(osc_message("/meters", 5), GATEWAY)
    replies = raw_replies(sock, 3.0)
    assert osc_message("/error", "/meters", "one argument: frames per second 0..20") in replies
    frames = [r for r in replies if r.startswith(osc_string("/meters"))]
    assert 13 <= len(frames) <= 17
    # The floor (-72 dB) everywhere: the simulated DSP sends no meters here.
    assert set(frames) == {osc_string("/meters") + osc_string(",b") + struct.pack(">i", 100) + b"\xb8" * 100}
    sock.sendto(osc_message("/meters", 0), GATEWAY)
    raw_replies(sock, 0.3)
    assert not [r for r in raw_replies(sock, 1.0) if r.startswith(osc_string("/meters"))]
    sock.sendto(osc_message("/unsubscribe"), GATEWAY)
    sock.close()


def unmuted_at(mixer, osc, channel, level):
    """Channel unmuted at a level, both on the DSP pipe; the index after them there."""
    service, peers, _ = mixer
    start = len(peers.frames("dspCmdPipe"))
    osc.send(f"/_ch{channel}/_output/mute", 0)
    osc.send(f"/_ch{channel}/_output/fader", str(level))
    _, since = peers.frames_before(service, "the level on the DSP pipe", lambda f: f["json"]["Value"] == level,
                                   "dspCmdPipe", start)
    return since


def test_a_read_only_source_may_read_but_not_set(mixer, osc):
    _, peers, _ = mixer
    since = unmuted_at(mixer, osc, 10, -8)
    reader = raw_socket("127.0.0.2")
    reader.sendto(osc_message("/_ch10/_output/mute", 1), GATEWAY)
    reader.sendto(osc_message("/_ch10/_output/mute"), GATEWAY)
    replies = raw_replies(reader, 1.0)
    assert osc_message("/error", "/_ch10/_output/mute", "read-only source") in replies
    assert osc_message("/_ch10/_output/mute", 0) in replies
    assert value_of(osc, "/_ch10/_output/mute") == (0,)
    assert not [f for f in peers.frames("dspCmdPipe")[since:] if f["json"]["Par"] % 65536 == 1322]
    reader.close()


def bundle(*elements, depth_tag=b"#bundle\0"):
    out = depth_tag + b"\0" * 7 + b"\1"
    for e in elements:
        out += struct.pack(">i", len(e)) + e
    return out


MUTE_ON = osc_message("/_ch11/_output/mute", 1)
MALFORMED = [
    ("empty", b""),
    ("not four-aligned", MUTE_ON[:-1]),
    ("no type tag comma", MUTE_ON.replace(b",i", b"xi")),
    ("unknown type", MUTE_ON.replace(b",i", b",q")),
    ("argument missing", MUTE_ON[:-4]),
    ("blob longer than the datagram", osc_message("/_ch11/_output/mute")[:-4] + b",b\0\0" + struct.pack(">i", 1 << 30)),
    ("string not terminated", b"/_ch11/_output/mute!"),
    ("bundle element past the end", bundle(MUTE_ON)[:-4]),
    ("bundles three deep", bundle(bundle(bundle(MUTE_ON)))),
    ("a good message before a bad one", bundle(MUTE_ON, b"/x\0\0,q\0\0")),
    ("longer than the receive buffer", osc_message("/_ch11/_output/mute", "x" * 9000)),
    ("pattern in two levels", osc_message("/_ch*/_output/*", 1)),
    ("toggle of a level", osc_message("/_ch11/_output/fader", "toggle")),
    ("int for a level", osc_message("/_ch11/_output/fader", 1)),
    ("unknown key", osc_message("/_ch99/_output/mute", 1)),
    ("two arguments", osc_message("/_ch11/_output/mute", 1, 1)),
]


def test_malformed_datagrams_change_nothing_and_the_gateway_serves_on(mixer, osc):
    service, peers, _ = mixer
    since = unmuted_at(mixer, osc, 11, -7)
    sock = raw_socket()
    for what, datagram in MALFORMED:
        sock.sendto(datagram, GATEWAY)
    raw_replies(sock, 0.5)
    sock.close()
    assert value_of(osc, "/_ch11/_output/mute") == (0,)
    assert value_of(osc, "/_ch11/_output/fader")[1] == "-7"
    # (a scene's sync may still re-send the insert chains meanwhile)
    assert [f for f in peers.frames("dspCmdPipe")[since:] if f["json"]["Par"] % 65536 in (1322, 1324)] == []
    # Still serving: an empty bundle is valid and does nothing, a set works.
    sock = raw_socket()
    sock.sendto(bundle(), GATEWAY)
    sock.close()
    osc.send("/_ch11/_output/mute", 1)
    assert value_of(osc, "/_ch11/_output/mute") == (1,)
    service.check_alive("after the malformed datagrams")


def test_the_readmes_oscsend_lines_work(mixer, osc):
    """liblo's command-line tool as a second independent peer."""
    before = value_of(osc, "/_ch1/_output/mute")[0]
    for line in (["/_ch1/_output/mute", "s", "toggle"], ["/_ch2/_output/fader", "f", "0.738"],
                 ["/fade", "sfi", "/_ch3/_output/fader", "0.0", "1"]):
        subprocess.run(["oscsend", *map(str, GATEWAY), *line], check=True, timeout=10)
    assert value_of(osc, "/_ch1/_output/mute") == (1 - before,)
    assert value_of(osc, "/_ch2/_output/fader")[1] == "0.0042"
    mixer[0].wait_for("the fade's end", lambda: value_of(osc, "/_ch3/_output/fader")[1] == "-76.0000", timeout=10)


def addresses_in(datagram):
    """The addresses of the messages of one datagram, bundles opened."""
    if not datagram.startswith(b"#bundle\0"):
        return [datagram[:datagram.index(b"\0")].decode()]
    out, at = [], 16
    while at < len(datagram):
        size = struct.unpack(">i", datagram[at:at + 4])[0]
        out += addresses_in(datagram[at + 4:at + 4 + size])
        at += 4 + size
    return out


def test_a_dump_sends_every_key_once_paced(mixer):
    sock = raw_socket()
    sock.sendto(osc_message("/dump"), GATEWAY)
    arrivals = []
    while not arrivals or not arrivals[-1][1].startswith(osc_string("/dump/done")):
        arrivals.append((time.monotonic(), sock.recv(65536)))
    sock.close()
    done = struct.unpack(">i", arrivals[-1][1][-4:])[0]
    keys = [a for _, d in arrivals[:-1] for a in addresses_in(d)]
    assert len(keys) == len(set(keys)) == done > 2000
    assert "/_ch1/_output/fader" in keys
    assert all(len(d) <= 1200 for _, d in arrivals)
    # 40 datagrams per 20 ms at most: a whole store takes several ticks.
    assert arrivals[-1][0] - arrivals[0][0] >= 0.02 * (len(arrivals) // 40 - 1)
    assert len(arrivals) > 80
