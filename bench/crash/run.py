#!/usr/bin/env python3
"""Crash consistency of the service's state files. For each kind of state
write the service is made to write that kind again and again and is killed
with SIGKILL at a random moment; after every kill each file must be whole,
holding content the service was asked to write (the old or the new one, never
torn, empty or missing once written), no temporary file may be left in a
place the service lists (the scene directory, the stick's music list), and
the service must start again from what is there, its state matching the
surviving file.

Kinds: autosave, shared (the shared tables under data/, seen through the dead
service's mount namespace), scene-save, scene-import, lib-save, lib-names,
recorder (the WAV file and its header: the header describes data that is on
disk, the data carries the engine's counters without gap, and no more than
one unfinished write lies beyond it), config (the configuration file is
only read: kills during start-up leave it as it was).

    sudo bench/crash/run.py [--kills 100] [--kind K ...]   (ZR56_BUILD_DIR, default build)

Prints one row per kind; exits non-zero when any file was torn, empty or
missing, a listed temporary file was left, a start failed, or the service
could not be made to write (a drive failed). What a file may hold is only
ever what the benchmark itself sent or placed there.
"""

import argparse
import importlib.util
import json
import os
import random
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))

from conftest import TMP, Service, lay_out_root  # noqa: E402
from media_harness import USB, Engine, counters, media_peers, plug_stick  # noqa: E402

BUILD = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build")).resolve()

# The whole-save check of the scene benchmark.
_spec = importlib.util.spec_from_file_location("scene_crash", REPO / "bench" / "scenes" / "crash_safety.py")
scene_crash = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(scene_crash)

FADER = "/_ch1/_output/fader"
GAIN = "/_ch1/_peq/peqHfGain"
LIB_NAME_KEY = "/_system/_peqLib/name1"
WRITES_PER_LIFE = 40
BASE_CONFIG = {"Console": True, "LogFile": True, "LogLevel": 2}


class Failure(Exception):
    pass


def command(topic, value):
    return f'uiCommand /client/crash/command{topic} {json.dumps({"Value": value}, separators=(",", ":"))}'


def send(service, lines):
    service.proc.stdin.write(("\n".join(lines) + "\n").encode())
    service.proc.stdin.flush()


def console_value(service, key):
    """The store's value of key, as the console shows it."""
    since = service.log_size()
    send(service, [f"getData {key}"])
    line = service.wait_for_log(f": Get data {key}", timeout=30, since=since)
    return line.split(f": Get data {key}", 1)[1][1:]


class Tally:
    def __init__(self):
        self.kills = self.torn = self.leftovers = self.failed_starts = self.failed_drives = 0
        self.contents = set()
        self.notes = []

    def problem(self, column, life, text):
        setattr(self, column, getattr(self, column) + 1)
        if len(self.notes) < 20:
            self.notes.append(f"life {life}: {text}")


def same_inode(path, inode):
    try:
        return os.stat(path).st_ino == inode
    except FileNotFoundError:
        return False


def whole_json(path):
    """The decoded file, or a text saying how it is not whole."""
    if not path.exists():
        return None, "missing"
    text = path.read_bytes()
    if not text:
        return None, "empty"
    try:
        return json.loads(text), None
    except ValueError:
        return None, f"torn: {text[:60]!r}...{text[-20:]!r}"


class Kind:
    """One kind of state write. Subclasses say how to make the service write
    it, which files to check, and how to see that a start took them up."""

    config = BASE_CONFIG
    env = None
    window = 0.5  # seconds within which the kill falls after the writes are asked for

    def __init__(self, root, work):
        self.root, self.work, self.tmp = root, work, root / TMP
        self.sent = set()
        self.written_once = False

    def prepare(self):
        pass

    def before_start(self):
        pass

    def drive(self, service, life):
        raise NotImplementedError

    def set_and_write(self, service, life, key, topic, value=""):
        """WRITES_PER_LIFE rounds of: a new value of key, then the command
        that writes it."""
        lines = []
        for k in range(WRITES_PER_LIFE):
            sent = f"-{life}.{k}"
            self.sent.add(sent)
            lines += [f"setData {key} {sent}", command(topic, value)]
        send(service, lines)

    def after_start(self, service):
        """Checks that the service took up the files there are; raises Failure."""

    def check(self, service, life, tally):
        raise NotImplementedError

    def attached(self, service):
        """Peers started with the service; stopped after the kill."""
        return []


class AutoSave(Kind):
    window = 1.5

    def drive(self, service, life):
        self.set_and_write(service, life, FADER, "/_system/_default/shutdown")

    def check(self, service, life, tally):
        path = self.tmp / "autoSave"
        content, problem = whole_json(path)
        if problem == "missing" and not self.written_once:
            return
        if problem:
            return tally.problem("torn", life, f"autoSave {problem}")
        self.written_once = True
        if content.get(FADER) not in self.sent:
            tally.problem("torn", life, f"autoSave holds {content.get(FADER)!r}, never sent")
        tally.contents.add(content.get(FADER))
        for leftover in self.tmp.glob("autoSave?*"):
            tally.notes.append(f"life {life}: unlisted leftover {leftover.name}")

    def after_start(self, service):
        content, problem = whole_json(self.tmp / "autoSave")
        if content is None:
            return
        shown = console_value(service, FADER)
        if shown != content[FADER]:
            raise Failure(f"started with {FADER} {shown!r}, the auto-save holds {content[FADER]!r}")


class SharedTables(Kind):
    """The tables live in a tmpfs of the service's own mount namespace: a
    process kept in that namespace lets the check see them after the kill."""

    window = 1.0
    TABLES = ("map", "uiMap", "recallMap", "dspMap", "defaultValue", "routeValue")

    holder = None

    def drive(self, service, life):
        self.holder = subprocess.Popen(["nsenter", "-t", str(service.proc.pid), "-m", "sleep", "600"],
                                       start_new_session=True)
        namespace = os.stat(f"/proc/{service.proc.pid}/ns/mnt").st_ino
        service.wait_for("the namespace holder", lambda: same_inode(f"/proc/{self.holder.pid}/ns/mnt", namespace),
                         timeout=10)
        self.set_and_write(service, life, FADER, "/_system/_default/syncData")

    starts = 0

    def before_start(self):
        # Start-up copies the auto-save into data/default: a value placed here
        # is what that first write must hold.
        self.starts += 1
        placed = f"-{self.starts}.75"
        self.sent.add(placed)
        saved = {"/_system/_default/dataVersion": "1.0", FADER: placed}
        saved |= {f"/_ch{c}/_input/name": f"s{self.starts}c{c}" for c in range(1, 17)}
        (self.tmp / "autoSave").write_text(json.dumps(saved))

    def after_start(self, service):
        shown = console_value(service, FADER)
        if shown != f"-{self.starts}.75":
            raise Failure(f"started with {FADER} {shown!r}, the auto-save holds -{self.starts}.75")

    def check(self, service, life, tally):
        if self.holder is None:
            return
        try:
            data = Path(f"/proc/{self.holder.pid}/root") / self.root.relative_to("/") / TMP / "data"
            for name in ("default", *self.TABLES):
                content, problem = whole_json(data / name)
                if problem:
                    tally.problem("torn", life, f"data/{name} {problem}")
                elif name == "default":
                    if content.get(FADER) not in self.sent:
                        tally.problem("torn", life, f"data/default holds {content.get(FADER)!r}, never sent")
                    tally.contents.add(content.get(FADER))
            for leftover in data.glob("*.tmp"):
                tally.notes.append(f"life {life}: unlisted leftover data/{leftover.name}")
        finally:
            self.holder.kill()
            self.holder.wait()
            self.holder = None


class SceneSave(Kind):
    window = 1.5

    def drive(self, service, life):
        self.set_and_write(service, life, FADER, "/_system/_scene/save", "Crash")

    def check(self, service, life, tally):
        seen = {"x"} if self.written_once else set()
        problem = scene_crash.check(self.tmp / "scene" / "Crash", FADER, self.sent | {"0"}, seen)
        if problem:
            return tally.problem("torn", life, f"scene Crash {problem}")
        if (self.tmp / "scene" / "Crash").exists():
            self.written_once = True
            tally.contents.add(json.loads((self.tmp / "scene" / "Crash").read_text())[FADER])
        for stray in (self.tmp / "scene").iterdir():
            if stray.name != "Crash":
                tally.problem("leftovers", life, f"listed leftover scene/{stray.name}")

    def after_start(self, service):
        path = self.tmp / "scene" / "Crash"
        if not path.exists():
            return
        expected = json.loads(path.read_text())[FADER]
        send(service, [command("/_system/_scene/load", "Crash")])
        service.wait_console_value(FADER, expected, timeout=30)


class SceneImport(Kind):
    """A pack of many scenes on the stick, imported again and again; every
    import adds each scene under a free name, so the scene directory grows."""

    window = 2.0
    PACK = "SceneExport_2026-0101-000000"
    SCENES = 8

    def prepare(self):
        plug_stick(self.root)
        (self.root / USB).mkdir(parents=True, exist_ok=True)
        store = {f"/_ch{c}/_output/fader": f"-{c}.5" for c in range(1, 17)}
        store["/_system/_default/dataVersion"] = "1.0"
        # Near the size limit, so that a good part of an import is copying.
        for c in range(1, 17):
            store[f"/_ch{c}/_input/name"] = "n" * 190000
        self.scene_bytes = {}
        with zipfile.ZipFile(self.root / USB / self.PACK, "w", zipfile.ZIP_DEFLATED) as z:
            for n in range(self.SCENES):
                content = dict(store, **{FADER: f"-{n}.25"})
                data = json.dumps(content, separators=(",", ":"), sort_keys=True).encode()
                self.scene_bytes[f"Imp{n}"] = data
                z.writestr(zipfile.ZipInfo(f"data/local/tmp/scene/Imp{n}"), data)
        self.whole = {data: name for name, data in self.scene_bytes.items()}

    def drive(self, service, life):
        send(service, [command("/_system/_scene/import", self.PACK)] * 30)

    def check(self, service, life, tally):
        scenes = self.tmp / "scene"
        if not scenes.exists():
            return
        for path in scenes.iterdir():
            data = path.read_bytes()
            if data in self.whole:
                tally.contents.add(self.whole[data])
                continue
            if not data:
                tally.problem("torn", life, f"scene/{path.name} empty")
            else:
                tally.problem("torn", life, f"scene/{path.name} torn ({len(data)} bytes)")
            path.unlink()  # counted once

    def after_start(self, service):
        # The list the service built at start holds every scene on disk.
        scenes = sorted(p.name for p in (self.tmp / "scene").iterdir()) if (self.tmp / "scene").exists() else []
        if not scenes:
            return
        name = random.choice(scenes)
        data = (self.tmp / "scene" / name).read_bytes()
        if data not in self.whole:
            raise Failure(f"scene/{name} is none of the pack's scenes")
        expected = json.loads(self.scene_bytes[self.whole[data]])[FADER]
        send(service, [command("/_system/_scene/load", name)])
        service.wait_console_value(FADER, expected, timeout=30)


class LibSave(Kind):
    window = 1.0

    def drive(self, service, life):
        self.set_and_write(service, life, GAIN, "/_system/_peqLib/save", "/ch1/1")

    def check(self, service, life, tally):
        path = self.tmp / "lib" / "peqLib0"
        seen = {"x"} if self.written_once else set()
        problem = scene_crash.check(path, "/_peq/peqHfGain", self.sent | {"0", "0.0"}, seen)
        if problem:
            return tally.problem("torn", life, f"lib/peqLib0 {problem}")
        if not path.exists():
            return
        self.written_once = True
        tally.contents.add(json.loads(path.read_text())["/_peq/peqHfGain"])
        for leftover in (self.tmp / "lib").glob("*.tmp"):
            tally.notes.append(f"life {life}: unlisted leftover lib/{leftover.name}")

    def after_start(self, service):
        if not (self.tmp / "lib" / "peqLib0").exists():
            return
        expected = json.loads((self.tmp / "lib" / "peqLib0").read_text())["/_peq/peqHfGain"]
        send(service, [command("/_system/_peqLib/load", "/ch1/1")])
        service.wait_console_value(GAIN, expected, timeout=30)


class LibNames(Kind):
    window = 1.0

    def drive(self, service, life):
        lines = []
        for k in range(WRITES_PER_LIFE):
            value = f"n{life}x{k}"
            self.sent.add(value)
            lines.append(command("/_system/_peqLib/name1", value))
        send(service, lines)

    def check(self, service, life, tally):
        content, problem = whole_json(self.tmp / "libName")
        if problem:
            return tally.problem("torn", life, f"libName {problem}")
        name = lib_name(content)
        if name == "" and not self.written_once:
            return  # the empty name of a fresh board, before any sent one was kept
        if name not in self.sent:
            return tally.problem("torn", life, f"libName holds {name!r}, never sent")
        self.written_once = True
        tally.contents.add(name)

    def after_start(self, service):
        content, _ = whole_json(self.tmp / "libName")
        if "Read lib name file err" in "\n".join(service.log_lines()):
            raise Failure("the library-name file was refused at start")
        shown = console_value(service, LIB_NAME_KEY)
        if content is not None and shown != lib_name(content):
            raise Failure(f"started with name {shown!r}, the file holds {lib_name(content)!r}")


def lib_name(content):
    """The first PEQ library name of a libName file, or None when it has none."""
    names = content.get("PeqLib") if isinstance(content, dict) else None
    return names[0] if isinstance(names, list) and names else None


class Recorder(Kind):
    """Recording at 20 times real time with a small split size, so that kills
    fall into PCM writes, header updates and splits."""

    config = BASE_CONFIG | {"DspBoardEnable": True}
    env = {"ZR56_TEST_RECORD_SPLIT_SIZE": str(6 * 1024 * 1024)}
    window = 3.0
    HALF = 2097152

    def prepare(self):
        plug_stick(self.root)

    def before_start(self):
        self.before = set(recordings_on_disk(self.root))

    def attached(self, service):
        self.peers = media_peers(BUILD, self.root)
        return [self.peers]

    def drive(self, service, life):
        engine = Engine(service, self.peers)
        engine.configure(rate=20)
        engine.record(stop=False)

    def check(self, service, life, tally):
        files = [f for f in recordings_on_disk(self.root) if f not in self.before]
        parts = []
        for f in files:
            problem, frames = check_wav(f, self.HALF)
            if problem:
                tally.problem("torn", life, f"{f.name}: {problem}")
            elif frames:
                parts.append(frames)
        parts.sort(key=lambda v: v[0])
        expected = 0
        for values in parts:
            if values[0] != expected or values[-1] != expected + len(values) - 1:
                tally.problem("torn", life, f"counters run from {values[0]}, expected {expected}")
                break
            expected += len(values)
        else:
            if expected:
                tally.contents.add(expected)  # frames of the engine's count, on disk without gap
        for old in self.before:  # checked after the last kill, and the service started with them
            old.unlink()


def recordings_on_disk(root):
    return sorted((root / USB).glob("rec_*.wav"))


def check_wav(path, half):
    """How the file's header fails to describe data on disk, and the counters
    of the data it describes."""
    raw = path.read_bytes()
    if len(raw) < 44:
        return f"{len(raw)} bytes, no header", None
    ids = (raw[0:4], raw[8:12], raw[12:16], raw[36:40])
    if ids != (b"RIFF", b"WAVE", b"fmt ", b"data"):
        return f"header ids {ids}", None
    fmt = [int.from_bytes(raw[a:b], "little") for a, b in ((16, 20), (20, 22), (22, 24), (24, 28), (28, 32),
                                                           (32, 34), (34, 36))]
    if fmt != [16, 1, 2, 44100, 176400, 4, 16]:
        return f"format fields {fmt}", None
    chunk, data = int.from_bytes(raw[4:8], "little"), int.from_bytes(raw[40:44], "little")
    on_disk = len(raw) - 44
    if chunk != 36 + data:
        return f"ChunkSize {chunk} against data size {data}", None
    if data > on_disk:
        return f"header counts {data} data bytes, {on_disk} on disk", None
    if on_disk - data > half:
        return f"{on_disk - data} bytes beyond the header's count", None
    values = counters(raw[44:44 + data - data % 4])
    if values and list(values) != list(range(values[0], values[0] + len(values))):
        return "counters with a gap or repeat", None
    return None, values


class Config(Kind):
    """Only read: kills at random moments of start-up leave it as it was."""

    kill_in_start = 1.0  # seconds from the launch within which the kill falls

    def prepare(self):
        self.original = (self.tmp / "config.json").read_bytes()

    def drive(self, service, life):
        pass

    def check(self, service, life, tally):
        now = (self.tmp / "config.json").read_bytes() if (self.tmp / "config.json").exists() else None
        if now != self.original:
            return tally.problem("torn", life, f"config.json changed: {now!r}")
        tally.contents.add(now)

    def after_start(self, service):
        console_value(service, FADER)  # the console runs: the configuration was taken up


KINDS = {"autosave": AutoSave, "shared": SharedTables, "scene-save": SceneSave, "scene-import": SceneImport,
         "lib-save": LibSave, "lib-names": LibNames, "recorder": Recorder, "config": Config}


def start(kind, work):
    (kind.tmp / "serviceLog").unlink(missing_ok=True)
    kind.before_start()
    service = Service(BUILD, kind.root, work, env=kind.env)
    try:
        service.wait_started(timeout=60)
        kind.after_start(service)
        return service, kind.attached(service), None
    except (pytest.fail.Exception, Failure, AssertionError) as failure:
        service.stop()
        return None, [], str(failure).splitlines()[0]


def run_kind(name, kills, seed):
    random.seed(seed)
    tally = Tally()
    with tempfile.TemporaryDirectory(prefix=f"zr56crash-{name}.") as tmp:
        work = Path(tmp)
        root = lay_out_root(BUILD, work / "root")
        kind = KINDS[name](root, work)
        (kind.tmp / "config.json").write_text(json.dumps(kind.config))
        kind.prepare()
        for life in range(kills + 1):
            if life < kills and getattr(kind, "kill_in_start", None):  # a kill during start-up
                service = Service(BUILD, kind.root, work, env=kind.env)
                time.sleep(random.uniform(0, kind.kill_in_start))
                service.stop()
                tally.kills += 1
                kind.check(service, life, tally)
            service, peers, failed = start(kind, work)
            if failed:
                tally.problem("failed_starts", life, f"start: {failed}")
                continue
            if getattr(kind, "kill_in_start", None):  # this start only checked the last kill
                service.stop()
                continue
            if life == kills:  # the last start only checks the last kill
                for p in peers:
                    p.stop()
                service.stop()
                break
            try:
                kind.drive(service, life)
                time.sleep(random.uniform(0, kind.window))
            except (pytest.fail.Exception, AssertionError) as failure:
                tally.problem("failed_drives", life, f"driving failed: {str(failure).splitlines()[0]}")
            service.stop()
            for p in peers:
                p.stop()
            tally.kills += 1
            kind.check(service, life, tally)
    return tally


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kills", type=int, default=100)
    parser.add_argument("--kind", action="append", choices=sorted(KINDS))
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()
    kinds = args.kind or list(KINDS)
    print(f"seed {args.seed}; {args.kills} kills per kind", flush=True)
    print(f"{'kind':14} {'kills':>5} {'torn/empty/missing':>18} {'leftovers':>9} {'failed starts':>13} "
          f"{'failed drives':>13} {'distinct states seen':>20} {'seconds':>7}", flush=True)
    bad = False
    for name in kinds:
        t0 = time.monotonic()
        t = run_kind(name, args.kills, args.seed)
        print(f"{name:14} {t.kills:5} {t.torn:18} {t.leftovers:9} {t.failed_starts:13} {t.failed_drives:13} "
              f"{len(t.contents):20} {time.monotonic() - t0:7.0f}", flush=True)
        for note in t.notes:
            print(f"    {note}", flush=True)
        bad |= bool(t.torn or t.leftovers or t.failed_starts or t.failed_drives)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
