"""The music player end to end: the list from the simulated stick, the
transport commands to the media engine, its answers, the replies."""

import json

import pytest

from broker_harness import network_namespace
from conftest import lay_out_root
from media_harness import CONFIG, USB, Engine, media_peers, plug_stick
from test_messaging import App

SONGS = {"b.mp3": 300000, "a.wav": 300000, "sub/c.flac": 300000, "zz/d.mp3": 300000,
         "song.MP3": 300000, "exact.mp3": 204800, "small.wav": 1000}
LISTED = ["a.wav", "b.mp3", "c.flac", "d.mp3"]


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("play") / "root")
    for name, size in SONGS.items():
        path = root / USB / name
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)
    (root / USB / "link.mp3").symlink_to(root / USB / "a.wav")
    plug_stick(root)
    service = module_starter(root, config=CONFIG).wait_started()
    peers = media_peers(build_dir, root)
    service.wait_for_log("Mqtt client subscribed")
    try:
        with network_namespace(service.proc.pid):
            app = App("pl1", ["/dm/pl1/response/+", "/dm/pl1/command/+/+/+"])
            engine = Engine(service, peers)
            engine.set_mark()
            peers.command("/_system/_default/uiReady", "")
            engine.wait_command("list changed", Submodule="music", Para="sync")
            yield service, engine, app
            app.close()
    finally:
        peers.stop()


def command(app, key, value="", reply=""):
    payload = json.dumps({"ResponseTopic": reply, "Value": value}) if reply else value
    app.publish(f"/client/{app.id}/command{key}", payload)


def music_list(app, reply):
    app.drain()
    command(app, "/_recorder/_music/musicList", reply=reply)
    topic, payload = app.next_message()
    assert topic == f"/dm/pl1/response/{reply}"
    return json.loads(payload)


def test_list_order_and_filter_and_the_pipe_reply(mixer):
    service, engine, app = mixer
    listed = music_list(app, "m1")
    assert listed == {"Musics": [{"FilePath": "", "Name": n} for n in LISTED]}
    engine.peers.command("/_recorder/_music/musicList", "", "r9")
    frames = engine.peers.wait_frames(service, "pipe reply", lambda f: f["json"].get("ResponseID") == "r9",
                                      "uiResponsePipe")
    assert json.loads(frames[0]["json"]["Payload"]) == listed


def test_transport_and_the_engine_answers(mixer):
    service, engine, app = mixer
    command(app, "/_recorder/_transport/mode", "loopAll")
    engine.set_mark()
    command(app, "/_recorder/_music/current", "2")
    engine.wait_command("song selected", Client="pl1", Submodule="music", Para="current",
                        Value="/mnt/usbhost1/sub/c.flac")
    command(app, "/_recorder/_transport/play")
    engine.wait_command("playing", Client="pl1", Submodule="stat", Para="play", Value="playing")
    service.wait_console_value("/_recorder/_stat/play", "playing")

    # The engine reports progress: forwarded with the song in front.
    sync = engine.wait_command("time sync", Client="dm", Submodule="stat", Para="timeSync")
    assert sync["Value"].startswith("/2")

    engine.set_mark()
    engine.peers.send_ok({"cmd": "complete"})
    engine.wait_command("next song", Client="android", Submodule="transport", Para="play", Value="3")
    engine.wait_command("its path", Client="dm", Submodule="music", Para="current", Value="/mnt/usbhost1/zz/d.mp3")
    engine.set_mark()
    command(app, "/_recorder/_transport/next")  # loopAll wraps to the first song
    engine.wait_command("wrapped", Submodule="transport", Para="play", Value="0")
    command(app, "/_recorder/_transport/pause")
    engine.wait_command("paused", Submodule="stat", Para="play", Value="pause")
    engine.set_mark()
    command(app, "/_recorder/_transport/fwd", "5")  # only while playing
    command(app, "/_recorder/_transport/seek", "42")
    engine.wait_command("seek", Para="seek", Value="42")
    assert not [c for c in engine.commands() if c.get("Para") == "fwd"]
    command(app, "/_recorder/_transport/stop")
    engine.wait_command("stopped", Submodule="stat", Para="play", Value="idle")


def test_media_engine_reports_come_only_from_the_ui_applications_pipe(mixer):
    service, engine, app = mixer
    command(app, "/_recorder/_transport/mode", "loopAll")
    command(app, "/_recorder/_music/current", "0")
    command(app, "/_recorder/_transport/play")
    engine.wait_command("playing", Client="pl1", Submodule="stat", Para="play", Value="playing")
    refused = sum("only the UI application sends it" in line for line in service.log_lines())
    engine.set_mark()
    # An app poses as the media engine: the song does not end, the position is not faked.
    command(app, "/_recorder/_stat/complete")
    command(app, "/_recorder/_stat/timeSync", "4242")
    command(app, "/_recorder/_transport/seek", "marker")
    engine.wait_command("marker", Para="seek", Value="marker")
    assert [c for c in engine.commands() if c.get("Para") in ("play", "current") or "4242" in c.get("Value", "")] == []
    service.wait_console_value("/_recorder/_stat/play", "playing")
    service.wait_for("both refusals logged", lambda: sum(
        "only the UI application sends it" in line for line in service.log_lines()) == refused + 2)

    # The engine on its pipe still ends the song: the next one starts.
    engine.peers.send_ok({"cmd": "complete"})
    engine.wait_command("next song", Client="android", Submodule="transport", Para="play", Value="1")
    command(app, "/_recorder/_transport/stop")
    engine.wait_command("stopped", Submodule="stat", Para="play", Value="idle")


@pytest.mark.parametrize("value", ["-1", "4", "abc"])
def test_selecting_outside_the_list(mixer, value):
    service, engine, app = mixer
    engine.set_mark()
    command(app, "/_recorder/_music/current", value)
    command(app, "/_recorder/_transport/seek", "marker")
    engine.wait_command("marker", Para="seek", Value="marker")
    current = [c for c in engine.commands() if c.get("Para") == "current"]
    assert current == ([{"Client": "pl1", "Module": "recorder", "Submodule": "music", "Para": "current",
                         "Value": "/mnt/usbhost1/a.wav"}] if value == "abc" else [])


def test_mode_applied_is_published(mixer):
    service, engine, app = mixer
    app.drain()
    command(app, "/_recorder/_transport/mode", "shuffle")
    engine.wait_command("mode applied", Client="dm", Submodule="transport", Para="mode", Value="shuffle")
    topics = [t for t, p in app.drain()]
    assert "/dm/pl1/command/_recorder/_transport/mode" in topics


def test_empty_stick_and_no_stick(mixer):
    service, engine, app = mixer
    root = service.root
    moved = root.parent / "moved"
    (root / USB).rename(moved)
    (root / USB).mkdir()
    try:
        engine.set_mark()
        engine.peers.command("/_system/_ui/usb", "mounted")
        engine.wait_command("list changed", Submodule="music", Para="sync")
        assert music_list(app, "m2") == {"Musics": []}
        command(app, "/_recorder/_transport/mode", "loopAll")
        engine.set_mark()
        engine.peers.send_ok({"cmd": "complete"})  # nothing to play: ends, no fault
        engine.wait_command("idle", Submodule="stat", Para="play", Value="idle")
        command(app, "/_recorder/_transport/next")
        engine.wait_command("idle again", Client="pl1", Submodule="stat", Para="play", Value="idle")

        engine.set_mark()
        engine.peers.command("/_system/_ui/usb", "removed")
        engine.wait_command("list emptied", Submodule="music", Para="sync")
        command(app, "/_recorder/_transport/play")
        engine.wait_command("no stick", Para="msg", Value="No USB drive mounted")
    finally:
        (root / USB).rmdir()
        moved.rename(root / USB)
        engine.peers.command("/_system/_ui/usb", "mounted")
        service.check_alive()
