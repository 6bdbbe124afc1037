"""Scenes, scene packs on the USB stick and preset libraries, end to end: an
app sends the "/_system/_scene/..." and library commands over MQTT while
zr56sim plays the DSP process and the UI application on the pipes."""

import io
import json
import os
import random
import re
import subprocess
import time
import zipfile

import pytest

from conftest import TMP, compact_json
from test_messaging import App, running_mixer

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "Console": True,
          "LogFile": True, "LogLevel": 3}
APP = "app9"
SCENE_DIR = "/data/local/tmp/scene/"
FADER = "/_ch2/_output/fader"


def lay_out_usb_root(build_dir, root):
    """A simulated board whose mount table shows a stick at mnt/usbhost1."""
    root.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(build_dir / "zr56sim"), "--root", str(root), "--usb"], check=True, timeout=60)
    return root


def make_app():
    return [App(APP, ["/dm/app9/response/+", "/dm/app9/command/#", "/dm/app9/dataChange/_ch7/+/+"])]


class Mixer:
    """The running service, its pipe peers and one app, with the scene commands."""

    def __init__(self, service, peers, app):
        self.service, self.peers, self.app = service, peers, app
        self.replies = 0

    @property
    def scene_dir(self):
        return self.service.tmp / "scene"

    @property
    def usb(self):
        return self.service.view / "mnt" / "usbhost1"

    def command(self, key, value=""):
        self.app.publish(f"/client/{APP}/command{key}", json.dumps({"Value": value}))

    def change(self, key, value):
        self.app.publish(f"/client/{APP}/dataChange{key}", json.dumps({"Value": value}))

    def ask(self, key, value=""):
        """A command with a reply topic; returns the reply payload."""
        self.replies += 1
        topic = f"r{self.replies}"
        self.app.publish(f"/client/{APP}/command{key}", json.dumps({"ResponseTopic": topic, "Value": value}))
        return self.service.wait_for(f"the reply to {key}", lambda: self._take(f"/dm/{APP}/response/{topic}"))

    def scenes(self):
        listed = json.loads(self.ask("/_system/_scene/get"))["Scenes"] or []
        return [s["Name"] for s in listed]

    def wait_scenes(self, expected):
        return self.service.wait_for(f"the scene list {expected}", lambda: self.scenes() == expected or None)

    def ui_messages(self):
        return [json.loads(p)["Value"] for t, p in self._seen if t == f"/dm/{APP}/command/_system/_ui/msg"]

    def wait_ui_message(self, start):
        """The first UI message that starts with start."""
        return self.service.wait_for(f"UI message {start!r}", lambda: self._drain() or next(
            (text for text in self.ui_messages() if text.startswith(start)), None))

    def stick(self, state):
        """The UI application's stick notice, handled once its echo reaches the app: the
        pipe and MQTT are read by different tasks, so a command sent sooner can overtake it."""
        self._seen.clear()
        self.peers.command("/_system/_ui/usb", state)
        topic = f"/dm/{APP}/command/_system/_ui/usb"
        self.service.wait_for(f"the stick {state}", lambda: self._drain() or any(
            t == topic and json.loads(p)["Value"] == state for t, p in self._seen))
        self._seen.clear()

    def ui_commands(self, para):
        return [f["json"] for f in self.peers.frames("uiCommandPipe") if f["json"].get("Para") == para]

    def value(self, key, value):
        self.service.wait_console_value(key, value)

    def _drain(self):
        while not self.app.received.empty():
            self._seen.append(self.app.received.get())
        return None

    def _take(self, topic):
        self._drain()
        for i, (t, p) in enumerate(self._seen):
            if t == topic:
                del self._seen[i]
                return p
        return None

    _seen = []


def start_mixer(build_dir, starter, root):
    for service, peers, (app,) in running_mixer(build_dir, starter, root, CONFIG, make_app):
        yield Mixer(service, peers, app)


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_usb_root(build_dir, tmp_path_factory.mktemp("scene") / "root")
    lib = root / TMP / "lib"
    lib.mkdir(parents=True, exist_ok=True)
    (lib / "peqLib5").write_text("{not json")
    (lib / "peqLib6").write_text('{"/_peq/peqHfGain":5,"/_peq/peqLfGain":"3"}')
    yield from start_mixer(build_dir, module_starter, root)


def new_scenes(m, *names):
    """Scenes of these names at the top of the list, in this order, from the current store."""
    for name in reversed(names):
        m.command("/_system/_scene/new")
        m.service.wait_for("the new scene", lambda: "new" in m.scenes())
        m.command("/_system/_scene/rename", json.dumps({"Scene": "new", "Rename": name}))
        m.service.wait_for(f"scene {name}", lambda: m.scenes()[0] == name)


# --- scene store ---------------------------------------------------------------


def test_save_writes_the_whole_store_compact_and_sorted(mixer):
    m = mixer
    m.change(FADER, "-12")
    m.value(FADER, "-12")
    m.command("/_system/_scene/save", "S1")
    path = m.scene_dir / "S1"
    m.service.wait_for("the scene file", path.exists)
    text = path.read_text()
    saved = json.loads(text)
    assert text == compact_json(saved)
    assert saved[FADER] == "-12"
    assert saved["/_system/_default/dataVersion"] == "1.0"
    assert oct(path.stat().st_mode & 0o777) == "0o666"
    m.wait_ui_message("Save scene to S1")
    assert "S1" not in m.scenes()  # saving does not list
    assert not list((m.service.tmp / "sceneWork").iterdir())


def test_load_recalls_through_the_shared_file_and_locks_until_synced(mixer):
    m = mixer
    m.change(FADER, "-20")
    m.value(FADER, "-20")
    new_scenes(m, "L1")
    scene_bytes = (m.scene_dir / "L1").read_bytes()
    m.change(FADER, "4")
    m.value(FADER, "4")
    # Counted once the simulated DSP has recorded that change's frame: the
    # service wrote it before it answered the value, the recording may lag.
    par = m.service.table("dspMap")[FADER]
    m.peers.wait_frames(m.service, "the DSP frame of the fader at 4",
                        lambda f: f["json"].get("Par") == par and f["json"].get("Value") == 4, "dspCmdPipe")
    dsp_before = len(m.peers.frames("dspCmdPipe"))

    m.command("/_system/_scene/load", "L1")
    m.service.wait_for("the sync record", lambda: m.ui_commands("/syncData"))
    assert m.ui_commands("/syncData")[-1] == {"Client": "/dm", "Module": "/_system", "Submodule": "/_default",
                                              "Para": "/syncData", "Value": "Load scene from L1"}
    m.value(FADER, "-20")
    assert m.service.table_path("default").read_bytes() == scene_bytes
    assert json.loads(m.ask("/_system/_scene/getCurrent"))["Value"] == "L1"
    m.wait_ui_message("Load scene from L1")
    assert m.ui_commands("lock") and not m.ui_commands("unLock")
    # The DSP learns the scene from the shared file, not frame by frame.
    m.peers.send({"cmd": "ping"})
    assert len(m.peers.frames("dspCmdPipe")) == dsp_before

    m.peers.command("/_system/_default/syncDataFinish", "")
    m.service.wait_for("the unlock", lambda: m.ui_commands("unLock"))


LOAD_FAILURES = [
    ("missing", None, "Scene file invalid"),
    ("old", compact_json({"/_system/_default/dataVersion": "0.9", FADER: "-3"}), "Scene file version too low"),
    ("noversion", compact_json({FADER: "-3"}), "Scene file version too low"),
    ("torn", compact_json({"/_system/_default/dataVersion": "1.0", FADER: "-3"})[:30], "Scene file invalid"),
    ("oversized", compact_json({"/_system/_default/dataVersion": "1.0", FADER: "-3", "/pad": "x" * (4 << 20)}),
     "Scene file invalid"),
    ("number", '{"/_system/_default/dataVersion":"1.0","/_ch2/_output/fader":-3}', "Scene file invalid"),
    ("null", '{"/_system/_default/dataVersion":"1.0","/_ch2/_output/fader":null}', "Scene file invalid"),
    ("nested", '{"/_system/_default/dataVersion":"1.0","/_ch2/_output/fader":{"a":"b"}}', "Scene file invalid"),
]


def test_load_failures_change_nothing_but_the_message(mixer):
    m = mixer
    m.change(FADER, "1")
    m.value(FADER, "1")
    m.command("/_system/_default/softSync")  # the shared file now holds the store
    m.service.wait_for("the shared file", lambda: m.service.table("default")[FADER] == "1")
    shared = m.service.table_path("default").read_bytes()
    locks = len(m.ui_commands("lock"))
    for name, content, message in LOAD_FAILURES:
        if content is not None:
            (m.scene_dir / name).write_text(content)
        m._seen.clear()
        m.command("/_system/_scene/load", name)
        m.wait_ui_message(message)
        assert "Load scene from " + name not in m.ui_messages(), name
        m.value(FADER, "1")
        assert m.service.table_path("default").read_bytes() == shared, name
        assert len(m.ui_commands("lock")) == locks, name
    (m.scene_dir / "adir").mkdir()
    m._seen.clear()
    m.command("/_system/_scene/load", "adir")
    m.wait_ui_message("Scene file invalid")


def test_list_operations(mixer):
    m = mixer
    m.command("/_system/_scene/new")
    m.command("/_system/_scene/new")
    m.service.wait_for("two new scenes", lambda: m.scenes()[:2] == ["new1", "new"] or None)
    m.command("/_system/_scene/delete", "new1")
    m.command("/_system/_scene/delete", "new")
    m.service.wait_for("the deletes", lambda: "new" not in m.scenes() and "new1" not in m.scenes())
    assert not (m.scene_dir / "new").exists()

    new_scenes(m, "C", "B", "A")
    rest = m.scenes()[3:]
    assert m.scenes()[:3] == ["C", "B", "A"]
    m.command("/_system/_scene/copy", "B")
    m.wait_scenes(["C", "B", "BCopy", "A"] + rest)
    assert (m.scene_dir / "BCopy").read_bytes() == (m.scene_dir / "B").read_bytes()
    m.command("/_system/_scene/copy", "B")  # BCopy exists: nothing
    m.command("/_system/_scene/up", "BCopy")
    m.wait_scenes(["C", "BCopy", "B", "A"] + rest)
    m.command("/_system/_scene/down", "C")
    m.wait_scenes(["BCopy", "C", "B", "A"] + rest)
    m.command("/_system/_scene/up", "BCopy")  # first already
    m.command("/_system/_scene/down", "B")
    m.wait_scenes(["BCopy", "C", "A", "B"] + rest)

    a_bytes = (m.scene_dir / "A").read_bytes()
    m.command("/_system/_scene/rename", json.dumps({"Scene": "A", "Rename": "C"}))
    m.wait_scenes(["BCopy", "C", "B"] + rest)
    assert (m.scene_dir / "C").read_bytes() == a_bytes and not (m.scene_dir / "A").exists()
    m.command("/_system/_scene/rename", json.dumps({"scene": "ghost", "rename": "B"}))  # unlisted: nothing
    m.command("/_system/_scene/delete", "BCopy")
    m.wait_scenes(["C", "B"] + rest)
    assert (m.scene_dir / "B").exists() and not (m.scene_dir / "BCopy").exists()
    syncs = [p for t, p in m._seen if t == f"/dm/{APP}/command/_system/_scene/sync"]
    assert syncs


@pytest.mark.parametrize("name", ["", ".", "..", "../autoSave", "a/b", "x" * 256])
def test_refused_names_touch_nothing(mixer, name):
    m = mixer
    before = sorted(p.name for p in m.scene_dir.iterdir())
    auto_save = (m.service.tmp / "autoSave").exists()
    listed = m.scenes()
    for para in ("save", "delete", "copy", "up", "down"):
        m.command(f"/_system/_scene/{para}", name)
    m.command("/_system/_scene/rename", json.dumps({"Scene": listed[0], "Rename": name}))
    m.command("/_system/_scene/rename", json.dumps({"Scene": name, "Rename": listed[0]}))
    m.command("/_system/_scene/load", name)
    assert m.scenes() == listed
    assert sorted(p.name for p in m.scene_dir.iterdir()) == before
    assert (m.service.tmp / "autoSave").exists() == auto_save


def test_list_order_after_a_restart_is_by_name(build_dir, start_service, tmp_path):
    root = lay_out_usb_root(build_dir, tmp_path / "root")
    for m in start_mixer(build_dir, start_service, root):
        new_scenes(m, "b", "c", "a")
        m.command("/_system/_scene/down", "b")
        m.wait_scenes(["c", "b", "a"])
        (m.scene_dir / "sub").mkdir()
        m.service.stop()
        start_service.running.remove(m.service)
    (root / TMP / "serviceLog").unlink()  # so the next start is waited for afresh
    for m in start_mixer(build_dir, start_service, root):
        assert m.scenes() == ["a", "b", "c"]


# --- scene packs ---------------------------------------------------------------


def saved_scene(m):
    """The bytes of a scene saved from the current store (not listed)."""
    path = m.scene_dir / "Saved"
    if not path.exists():
        m.command("/_system/_scene/save", "Saved")
        m.service.wait_for("the saved scene", path.exists)
    return path.read_bytes()


def pack_names(m):
    return json.loads(m.ask("/_system/_scene/getPack"))["Packs"] or []


def import_pack(m, name, expect):
    m.command("/_system/_scene/import", name)
    m.service.wait_for(f"the import of {name}", lambda: set(expect) <= set(m.scenes()) or None)


def write_zip(path, entries):
    """A pack written by Python's zipfile: entries are (name, bytes)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name), data)


def test_export_then_import_into_a_fresh_root(mixer, build_dir, start_service, tmp_path):
    m = mixer
    new_scenes(m, "PA", "PB")
    m.command("/_system/_default/timezoneOffset", "3600000")
    m.value("/_system/_default/timezoneOffset", "3600000")
    before = set(pack_names(m))
    m.command("/_system/_scene/export", json.dumps({"Scenes": ["PA", "PB", "../autoSave"]}))
    m.wait_ui_message("Exporting scenes to ")
    packs = m.service.wait_for("the pack", lambda: set(pack_names(m)) - before)
    (pack,) = packs
    stamp = time.strftime("%Y-%m%d-%H%M%S", time.gmtime(time.time() + 3600))
    assert re.fullmatch(r"SceneExport_\d{4}-\d{4}-\d{6}", pack) and abs(int(pack[-6:-4]) - int(stamp[-6:-4])) <= 1
    path = m.usb / pack
    m.service.wait_for("the archive", lambda: not (m.usb / (pack + ".tmp")).exists())
    assert subprocess.run(["unzip", "-t", str(path)], capture_output=True).returncode == 0
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None
        assert z.namelist() == [SCENE_DIR + "PA", SCENE_DIR + "PB"]
        assert z.read(SCENE_DIR + "PA") == (m.scene_dir / "PA").read_bytes()

    fresh = lay_out_usb_root(build_dir, tmp_path / "fresh")
    (fresh / "mnt/usbhost1" / pack).write_bytes(path.read_bytes())
    for other in start_mixer(build_dir, start_service, fresh):
        import_pack(other, pack, ["PA", "PB"])
        for name in ("PA", "PB"):
            assert (other.scene_dir / name).read_bytes() == (m.scene_dir / name).read_bytes()
        import_pack(other, pack, ["PA_copy", "PB_copy"])
        import_pack(other, pack, ["PA_copy1", "PB_copy1"])
        assert other.scenes() == ["PA", "PB", "PA_copy", "PB_copy", "PA_copy1", "PB_copy1"]
        assert not list((other.service.tmp / "sceneImport").iterdir())


def test_pack_made_by_python_imports(mixer):
    m = mixer
    scene = saved_scene(m)
    write_zip(m.usb / "SceneExport_py", [("Py1", scene), ("data/local/tmp/scene/Py2", scene)])
    import_pack(m, "SceneExport_py", ["Py1", "Py2"])
    assert (m.scene_dir / "Py2").read_bytes() == scene


def scene_files(m):
    return {p.name: p.read_bytes() for p in m.scene_dir.iterdir() if p.is_file()}


def damaged_pack(entries, bad):
    """A pack of entries and then bad, whose compressed bytes are damaged."""
    text = random.Random(1)
    whole = io.BytesIO()
    write_zip(whole, [*entries, (bad, bytes(text.choice(b"abcdefgh") for _ in range(30000)))])
    data = bytearray(whole.getvalue())
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
        info = z.getinfo(bad)
    middle = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra) + info.compress_size // 2
    data[middle:middle + 64] = b"\xff" * 64
    return bytes(data)


# A pack that is no archive imports nothing; one that breaks off in an entry
# keeps the entries before it (a taken name gets "_copy"), never the broken
# one; neither touches an existing scene or leaves anything staged.
@pytest.mark.parametrize("content", ["random", "damaged entry"])
def test_a_corrupt_pack_keeps_the_scenes_and_leaves_nothing_staged(mixer, content):
    m = mixer
    tag = content.split()[0]
    kept = f"Kept_{tag}"
    new_scenes(m, kept)
    if content == "random":
        data, added = os.urandom(4096), []
    else:
        data = damaged_pack([(kept, b'{"other":"1"}'), ("deep/dir/Other", b"{}")], f"Broken_{tag}")
        added = [kept + "_copy"]
    pack = f"SceneExport_bad_{tag}"
    (m.usb / pack).write_bytes(data)
    listed, files = m.scenes(), scene_files(m)
    since = m.service.log_size()
    m.command("/_system/_scene/import", pack)
    m.service.wait_for_log("Unzip scene pack error", since=since)
    assert m.scenes() == listed + added
    after = scene_files(m)
    assert {name: data for name, data in after.items() if name not in added} == files
    assert set(added) <= set(after)
    assert not list((m.service.tmp / "sceneImport").iterdir())


@pytest.mark.parametrize("bad", ["../x", "/../../x", "big"])
def test_archive_entries_that_leave_or_overflow_are_refused(mixer, bad):
    m = mixer
    tag = {"../x": "Dots", "/../../x": "Abs", "big": "Big"}[bad]
    data = bytes(9 << 20) if bad == "big" else b"{}"
    pack = f"SceneExport_{tag}"
    write_zip(m.usb / pack, [(f"Ok{tag}", b"{}"), (bad, data), (f"After{tag}", b"{}")])
    import_pack(m, pack, [f"Ok{tag}"])
    assert f"After{tag}" not in m.scenes()
    for outside in (m.service.tmp / "x", m.service.tmp.parent / "x", m.service.tmp / "scene" / "x"):
        assert not outside.exists()


def test_import_all_walks_the_stick(mixer):
    m = mixer
    scene = saved_scene(m)
    small = io.BytesIO()
    write_zip(small, [("Tiny", b"{}")])
    assert len(small.getvalue()) <= 1024
    (m.usb / "SceneExport_small").write_bytes(small.getvalue())
    (m.usb / "sub").mkdir()
    write_zip(m.usb / "sub" / "SceneExport_deep", [("Deep", scene)])
    (m.usb / "SceneExport_corrupt").write_bytes(os.urandom(4096))
    write_zip(m.usb / "other.zip", [("Other", scene)])
    m.command("/_system/_scene/importAll")
    m.service.wait_for("the deep pack", lambda: "Deep" in m.scenes())
    m.wait_ui_message("Importing scenes")
    assert "Tiny" not in m.scenes() and "Other" not in m.scenes()


def test_without_a_stick(mixer):
    m = mixer
    m.command("/_system/_scene/export", json.dumps({"Scenes": []}))
    m.wait_ui_message("No scene selected")
    m.stick("removed")
    m.command("/_system/_scene/export", json.dumps({"Scenes": ["S1"]}))
    m.wait_ui_message("No USB drive mounted")
    m.stick("mounted")


# --- preset libraries ---------------------------------------------------------


def test_library_save_and_load(mixer):
    m = mixer
    lib = m.service.tmp / "lib"
    for para, value in (("peqHfGain", "6"), ("peqLfGain", "-4.5"), ("peqBypass", "1")):
        m.change(f"/_ch3/_peq/{para}", value)
        m.value(f"/_ch3/_peq/{para}", value)
    m.command("/_system/_peqLib/save", "/ch3/5")
    m.service.wait_for("the slot file", lambda: (lib / "peqLib4").exists())
    text = (lib / "peqLib4").read_text()
    slot = json.loads(text)
    assert text == compact_json(slot) and len(slot) == 19
    assert slot["/_peq/peqHfGain"] == "6" and slot["/_peq/peqLfGain"] == "-4.5"

    m.peers.send({"cmd": "ping"})
    dsp_before = len(m.peers.frames("dspCmdPipe"))
    m._seen.clear()
    m.command("/_system/_peqLib/load", "/ch7/5")
    m.value("/_ch7/_peq/peqLfGain", "-4.5")
    frames = m.peers.wait_frames(m.service, "one DSP frame per key", lambda f: True, "dspCmdPipe",
                                 at_least=dsp_before + 19)
    assert len(frames) - dsp_before == 19
    def app_keys():
        m._drain()
        return {t.split("/dataChange")[1] for t, _ in m._seen if "/dataChange/_ch7/_peq/" in t}
    m.service.wait_for("an app change per key", lambda: len(app_keys()) == 19)

    m.command("/_system/_peqLib/name3", "Vocal")
    m.service.wait_for("the name file", lambda: json.loads((m.service.tmp / "libName").read_text())["PeqLib"][2] == "Vocal")


def test_library_refuses_bad_values_and_ignores_bad_files(mixer):
    m = mixer
    lib = m.service.tmp / "lib"
    m.peers.send({"cmd": "ping"})
    dsp_before = len(m.peers.frames("dspCmdPipe"))
    for value in ("/ch3/0", "/ch3/17", "/ch3/5/6", "/nosuch/2", "ch3/2"):
        m.command("/_system/_peqLib/save", value)
        m.command("/_system/_peqLib/load", value)
    m.command("/_system/_reverbLib/load", "/ch3/1")  # no reverb block on a channel
    # Slot 6 held junk (defaults stay), slot 7 a number (skipped) and a text.
    m.command("/_system/_peqLib/load", "/ch8/7")
    m.value("/_ch8/_peq/peqLfGain", "3")
    m.value("/_ch8/_peq/peqHfGain", "0")
    m.peers.send({"cmd": "ping"})
    assert len(m.peers.frames("dspCmdPipe")) - dsp_before == 19  # the one good load
    assert sorted(p.name for p in lib.iterdir() if not p.name.endswith(".tmp")) == ["peqLib4", "peqLib5", "peqLib6"]
