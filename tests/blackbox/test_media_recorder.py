"""The WAV recorder end to end: the simulated media engine writes counted PCM
into recordData, the service records it onto a simulated stick."""

import json
import re

import pytest

from broker_harness import network_namespace
from conftest import lay_out_root
from media_harness import (BLOCK, CONFIG, FRAMES_PER_BLOCK, HALF_BLOCKS, LOW_SPACE, RECORD_MIN_SIZE, USB, Engine,
                           assert_counts_from, in_recorded_order, media_peers, mount_small_stick, plug_stick,
                           read_wav, recordings)
from test_messaging import App

NAME = re.compile(r"rec_\d{4}-\d{4}-\d{6}(_\d+)?\.wav")


def start_mixer(build_dir, starter, root, env=None):
    plug_stick(root)
    service = starter(root, config=CONFIG, env=env).wait_started()
    peers = media_peers(build_dir, root)
    service.wait_for_log("Mqtt client subscribed")
    return service, peers


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("rec") / "root")
    service, peers = start_mixer(build_dir, module_starter, root)
    try:
        yield service, Engine(service, peers)
    finally:
        peers.stop()


@pytest.fixture
def own_mixer(build_dir, start_service, tmp_path):
    """own_mixer(env=None, songs=()) -> (service, engine): a mixer of the test's own."""
    started = []

    def start(env=None, songs=()):
        root = lay_out_root(build_dir, tmp_path / "root")
        for name in songs:
            (root / USB / name).write_bytes(b"\0" * 300000)
        service, peers = start_mixer(build_dir, start_service, root, env)
        started.append(peers)
        return service, Engine(service, peers)

    yield start
    for peers in started:
        peers.stop()


def new_recording(service, before):
    files = [f for f in recordings(service) if f not in before]
    assert len(files) == 1, files
    assert NAME.fullmatch(files[0].name)
    return files[0]


def test_real_time_recording_equals_the_pcm_sent(mixer):
    service, engine = mixer
    before = recordings(service)
    engine.configure(rate=1, limit=70)  # about 3.3 s at the real rate
    engine.record(stop=False)
    engine.wait_sent(70)
    engine.stop()
    path = new_recording(service, before)
    (channels, width, rate), nframes, frames = read_wav(path)
    assert (channels, width, rate) == (2, 2, 44100)
    assert nframes == 70 * FRAMES_PER_BLOCK
    assert_counts_from(frames, 0)
    assert [c for c in service.calls() if c.split()[0] == "sync"]
    # The rescan after the stop lists the new recording.
    engine.peers.command("/_recorder/_music/musicList", "", "after-rec")
    reply = engine.peers.wait_frames(service, "music list", lambda f: f["json"].get("ResponseID") == "after-rec",
                                     "uiResponsePipe")[0]
    assert path.name in [m["Name"] for m in json.loads(reply["json"]["Payload"])["Musics"]]


# Blocks received before the stop: none, one, exactly one half, mid-second
# half, the whole buffer, and one block into the reused first half.
@pytest.mark.parametrize("blocks", [0, 1, HALF_BLOCKS, HALF_BLOCKS + 128, 2 * HALF_BLOCKS, 2 * HALF_BLOCKS + 1])
def test_stop_writes_exactly_what_was_received(mixer, blocks):
    service, engine = mixer
    before = recordings(service)
    engine.configure(rate=0, limit=blocks)
    engine.record(stop=False)
    engine.wait_sent(blocks)
    engine.stop()
    path = new_recording(service, before)
    assert path.stat().st_size == 44 + blocks * BLOCK
    _, nframes, frames = read_wav(path)
    assert nframes == blocks * FRAMES_PER_BLOCK
    assert_counts_from(frames, 0)
    service.wait_console_value("/_recorder/_stat/record", "idle")


def test_rec_while_recording_keeps_the_running_file_and_idle_blocks_are_dropped(mixer):
    service, engine = mixer
    before = recordings(service)
    engine.configure(rate=0, limit=10)
    engine.record(stop=False)
    engine.wait_sent(10)
    engine.set_mark()
    # A second start only repeats the state; the engine is not told to start again.
    engine.peers.command("/_recorder/_transport/rec", "")
    engine.wait_command("state sent again", Submodule="stat", Para="record", Value="recording")
    assert not [c for c in engine.commands() if c.get("Para") == "rec"]
    engine.stop()
    path = new_recording(service, before)
    _, nframes, frames = read_wav(path)
    assert nframes == 10 * FRAMES_PER_BLOCK
    assert_counts_from(frames, 0)

    # While idle a stop touches no file, and stray blocks are read and dropped.
    engine.peers.send_ok({"cmd": "media", "rate": 0, "limit": 5})
    size = path.stat().st_size
    engine.stop()
    assert recordings(service) == sorted(before + [path])
    assert path.stat().st_size == size


# A file takes whole blocks until it holds the split size; a recording that
# ends on a split opens no empty file.
@pytest.mark.parametrize("split,blocks", [(3 * 1024 * 1024 + 4100, 1000), (2 * 1024 * 1024, 512)],
                         ids=["not a multiple of the block", "recording of exactly two files"])
def test_split_continues_the_counters_in_a_new_file(own_mixer, split, blocks):
    service, engine = own_mixer(env={"ZR56_TEST_RECORD_SPLIT_SIZE": str(split)})
    engine.configure(rate=8, limit=blocks)
    engine.record(stop=False)
    engine.wait_sent(blocks)
    engine.stop()
    files = recordings(service)
    per_file = -(-split // BLOCK)
    expected = [per_file] * (blocks // per_file) + ([blocks % per_file] if blocks % per_file else [])
    parts = in_recorded_order(read_wav(f) for f in files)
    assert [nframes // FRAMES_PER_BLOCK for _, nframes, _ in parts] == expected
    assert sorted(f.stat().st_size for f in files) == sorted(44 + n * BLOCK for n in expected)
    first = 0
    for params, nframes, frames in parts:
        assert params == (2, 2, 44100)
        first += assert_counts_from(frames, first)
    assert first == blocks * FRAMES_PER_BLOCK
    assert all(NAME.fullmatch(f.name) for f in files)


def test_low_space_refuses_the_start_and_stops_a_recording(own_mixer):
    service, engine = own_mixer()
    with network_namespace(service.proc.pid):
        app = App("rec1", ["/dm/rec1/command/+/+/+"])
        mount_small_stick(service, RECORD_MIN_SIZE - 1024 * 1024)
        engine.set_mark()
        app.publish("/client/rec1/command/_recorder/_transport/rec", "")
        engine.wait_command("low-space message", Client="dm", Para="msg", Value=LOW_SPACE)
        engine.wait_command("idle state", Client="rec1", Submodule="stat", Para="record", Value="idle")
        assert not [c for c in engine.commands() if c.get("Para") == "rec"]
        topic, payload = app.next_message()
        assert topic == "/dm/rec1/command/_system/_ui/msg" and json.loads(payload)["Value"] == LOW_SPACE
        assert recordings(service) == []
        service.wait_console_value("/_recorder/_stat/record", "idle")

        # Room for a little over one half beyond the limit: the second half
        # written brings the space below it.
        mount_small_stick(service, RECORD_MIN_SIZE + 3 * 1024 * 1024)
        engine.configure(rate=0)
        engine.set_mark()
        app.publish("/client/rec1/command/_recorder/_transport/rec", "")
        engine.wait_command("low-space message", Client="dm", Para="msg", Value=LOW_SPACE)
        engine.wait_command("the engine told to stop", Para="stopRec", Module="recorder")
        engine.wait_command("stopped state", Client="rec1", Submodule="stat", Para="record", Value="idle")
        service.wait_for("the engine stopped", lambda: not engine.stats()["recording"])
        (path,) = recordings(service)
        _, nframes, frames = read_wav(path)
        assert nframes >= 2 * HALF_BLOCKS * FRAMES_PER_BLOCK
        assert_counts_from(frames, 0)
        service.wait_console_value("/_recorder/_stat/record", "idle")
        app.close()


def test_stick_pulled_while_recording_and_playing(own_mixer):
    service, engine = own_mixer(songs=["song.mp3"])
    peers = engine.peers
    engine.set_mark()
    peers.command("/_system/_ui/usb", "mounted")
    engine.wait_command("the current song", Submodule="music", Para="current", Value="/mnt/usbhost1/song.mp3")
    peers.command("/_recorder/_transport/play", "")
    engine.wait_command("playing", Submodule="stat", Para="play", Value="playing")
    engine.configure(rate=1)
    engine.record(stop=False)
    service.wait_for("some audio", lambda: engine.stats()["sentBlocks"] > 30)

    plug_stick(service.root, plugged=False)
    engine.set_mark()
    peers.command("/_system/_ui/usb", "removed")
    engine.wait_command("player stopped", Client="dm", Module="recorder", Submodule="transport", Para="stop")
    engine.wait_command("recorder told to stop", Client="dm", Submodule="transport", Para="stopRec")
    engine.wait_command("recorder reset", Submodule="stat", Para="reset")
    engine.wait_command("list emptied", Submodule="music", Para="sync")
    engine.wait_command("recording complete", Submodule="stat", Para="record", Value="idle")
    assert not [c for c in engine.commands() if c.get("Module") == "system" and c.get("Para") == "play"]
    order = [c["Para"] for c in engine.commands() if c["Para"] in ("stop", "stopRec", "reset", "sync")]
    assert order == ["stop", "stopRec", "reset", "sync"]
    (path,) = recordings(service)
    _, nframes, frames = read_wav(path)
    assert nframes > 0
    assert_counts_from(frames, 0)
    service.wait_console_value("/_recorder/_stat/play", "idle")

    engine.set_mark()
    peers.command("/_recorder/_transport/rec", "")
    engine.wait_command("no stick", Para="msg", Value="No USB drive mounted")
    service.wait_for("the engine stopped", lambda: not engine.stats()["recording"])


def test_sigkill_leaves_a_file_playable_up_to_the_last_half(own_mixer, start_service):
    service, engine = own_mixer()
    engine.configure(rate=0, limit=2 * HALF_BLOCKS + 100)
    engine.record(stop=False)
    engine.wait_sent(2 * HALF_BLOCKS + 100)
    (path,) = recordings(service)
    host_path = service.root / USB / path.name  # outlives the service's namespace
    # The header is rewritten after each half's data, so it is the last thing to wait for.
    service.wait_for("two halves written", lambda: read_wav(host_path)[1] == 2 * HALF_BLOCKS * FRAMES_PER_BLOCK)
    start_service.running.remove(service)  # killed on purpose
    service.stop()
    _, nframes, frames = read_wav(host_path)
    assert nframes == 2 * HALF_BLOCKS * FRAMES_PER_BLOCK
    assert_counts_from(frames, 0)
