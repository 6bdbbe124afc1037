#!/usr/bin/env python3
"""Soak: the whole mixer under a show's load for a number of minutes.

- 20 MQTT apps changing parameters at a musician's pace (one change every
  0.5 to 2 s each) and 2 apps at 200 changes/s, each on keys of its own;
- the simulated surface moving faders (2 moves/s) and pressing mute buttons;
- 50 meter WebSocket clients (the meter benchmark's client);
- 3 pages of the browser console in Chromium;
- a scene saved and loaded every minute;
- the media engine recording in real time, the split size lowered so that
  the recording crosses splits.

Every app change must come back exactly once per echoed UI key to a watcher
app subscribed to every data change, and must reach the DSP exactly once;
every surface move and button press must reach the DSP exactly once. The
service's resident size, threads and open descriptors, and the writes of
the auto-save file so far, are printed every minute; at the end the recording's counters are checked frame by frame
across its files.

    sudo bench/soak/soak.py --minutes M [--split-seconds 60]   (ZR56_BUILD_DIR, default build)

Exits non-zero when anything was lost or doubled, a page or meter client
failed, or the recording has a gap.
"""

import argparse
import collections
import json
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import paho.mqtt.client as paho
import pytest

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))

from broker_harness import network_namespace  # noqa: E402
from browser_page import BrowserPage, NetworkNamespace  # noqa: E402
from conftest import TMP, Service, lay_out_root  # noqa: E402
from fader_law import fader_db  # noqa: E402
from media_harness import (CONFIG as MEDIA_CONFIG, FRAMES_PER_BLOCK, Engine, assert_counts_from,  # noqa: E402
                           in_recorded_order, media_peers, plug_stick, read_wav, recordings)
from serial_peers import SerialPeers  # noqa: E402
from test_web_console import open_console  # noqa: E402

BUILD = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build")).resolve()
CONFIG = MEDIA_CONFIG | {"ControlBoardEnable": True, "LogLevel": 2, "Console": True}
SLOW_APPS, FAST_APPS, FAST_RATE = 20, 2, 200
METER_CLIENTS, PAGES = 50, 3
WATCHER = "soakwatch"
LEVEL_TOLERANCE = 0.0015  # the service's fader table rounds the law


# One strip per slow app, none of them a fader or mute the surface moves
# (ch1 to ch8 on its first layer), nor a key of the fast apps.
SLOW_STRIPS = [f"ch{n}" for n in range(9, 17)] + ["st1", "st2"] + [f"bus{n}" for n in range(1, 8)] + ["ch1", "ch2",
                                                                                                      "ch3"]


def slow_keys(n):
    module = SLOW_STRIPS[n]
    keys = [f"/_{module}/_peq/peqHfGain", f"/_{module}/_peq/peqLfGain"]
    if module.startswith("ch") and int(module[2:]) > 8:
        keys.append(f"/_{module}/_output/fader")
    return keys


FAST_KEYS = [["/_masterlr/_output/fader"], ["/_bus8/_peq/peqHfGain", "/_bus8/_peq/peqLfGain"]]


class Ledger:
    """What was sent, and what came back: echoes by (UI key, value), DSP frames
    by parameter number."""

    def __init__(self, echo_keys, dsp_par):
        self.echo_keys, self.dsp_par = echo_keys, dsp_par
        self.lock = threading.Lock()
        self.sent = {}  # value -> data key
        self.dsp_expected = collections.Counter()
        self.dsp_values = collections.defaultdict(collections.Counter)  # par -> value -> times
        self.when = {}  # (par, value) -> when it was set
        self.scene_rounds = []
        self.echoes = collections.Counter()  # (ui key, value) -> times received
        self.foreign_echoes = 0

    def sent_change(self, key, value):
        with self.lock:
            self.sent[value] = key
            self.dsp_expected[self.dsp_par[key]] += 1

    def expect_dsp(self, par, value=None):
        with self.lock:
            self.dsp_expected[par] += 1
            if value is not None:
                self.dsp_values[par][round(value, 3)] += 1
                self.when[(par, round(value, 3))] = time.monotonic()

    def take_echoes(self, echoes):
        with self.lock:
            self.echoes = echoes

    def echo_totals(self):
        with self.lock:
            lost = dup = expected = 0
            wanted = set()
            for value, key in self.sent.items():
                for u in self.echo_keys[key]:
                    wanted.add((u, value))
                    got = self.echoes.get((u, value), 0)
                    expected += 1
                    lost += got == 0
                    dup += max(0, got - 1)
            foreign = sum(c for k, c in self.echoes.items() if k not in wanted and k[1] in self.sent)
            return expected, sum(self.echoes.values()), lost, dup, foreign

    def lost_by_key(self):
        with self.lock:
            lost = collections.Counter()
            for value, key in self.sent.items():
                for u in self.echo_keys[key]:
                    if (u, value) not in self.echoes:
                        lost[u] += 1
            return lost


def echoed_ui_keys(ui_map, key):
    """The UI keys on which a change of key is echoed to other apps."""
    keys = [k for k in ui_map.get(key, "").split("|") if k]
    return [k for k in keys if "Tiny" not in k and "/_send/sendLRGain" not in k] or [key]


class DspCounter:
    """Reads the DSP peer's record on from where it stopped; counts frames by parameter."""

    def __init__(self, peers, watched):
        self.peers, self.offset, self.watched = peers, 0, watched
        self.lock = threading.RLock()
        self.counts = collections.Counter()
        self.recalls = 0  # scene loads announced to the UI application
        self.values = collections.defaultdict(collections.Counter)  # watched par -> value -> times

    def update(self):
        with self.lock:
            return self._update()

    def _update(self):
        with open(self.peers.record_path, "rb") as f:
            f.seek(self.offset)
            chunk = f.read()
        end = chunk.rfind(b"\n") + 1
        self.offset += end
        for line in chunk[:end].splitlines():
            if b'"pipe":"uiCommandPipe"' in line and b'"Para":"/syncData"' in line:
                self.recalls += 1
            if b'"pipe":"dspCmdPipe"' in line:
                frame = json.loads(line).get("json") or {}
                if "Par" in frame:
                    self.counts[frame["Par"]] += 1
                    if frame["Par"] in self.watched:
                        self.values[frame["Par"]][round(frame["Value"], 3)] += 1
        return sum(self.counts.values())


def subscribe_and_wait(client, topic, timeout=30):
    """Subscribes and returns once the broker has acknowledged it: echoes of
    the first changes would otherwise count as lost."""
    acks = {}  # message id -> granted QoS; the SUBACK may come before subscribe() returns
    arrived = threading.Condition()

    def on_subscribe(client, userdata, mid, qos):
        with arrived:
            acks[mid] = list(qos)
            arrived.notify_all()

    client.on_subscribe = on_subscribe
    result, mid = client.subscribe(topic, qos=1)
    with arrived:
        if result != paho.MQTT_ERR_SUCCESS or not arrived.wait_for(lambda: mid in acks, timeout):
            sys.exit(f"no SUBACK for {topic} within {timeout} s")
    if any(q not in (0, 1) for q in acks[mid]):
        sys.exit(f"subscription to {topic} refused: {acks[mid]}")


class EchoWatcher:
    """The app subscribed to every data change, in a process of its own: among
    the load's threads it would lag behind the echoes, and the broker drops
    the oldest held messages of a client that does not keep up, which would
    show as lost echoes. Started inside the service's network namespace."""

    def __init__(self):
        context = multiprocessing.get_context("fork")
        self.count = context.Value("q", 0)
        self.ready, self.stop = context.Event(), context.Event()
        self.results = context.Queue()
        self.process = context.Process(target=self._watch, daemon=True)
        self.process.start()
        if not self.ready.wait(60):
            self.close()
            sys.exit("the echo watcher did not subscribe within 60 s")

    def _watch(self):
        echoes = collections.Counter()  # (ui key, value) -> times received
        prefix = f"/dm/{WATCHER}/dataChange"

        def on_echo(client, userdata, message):
            if message.topic.startswith(prefix):
                echoes[(message.topic[len(prefix):], json.loads(message.payload)["Value"])] += 1
                with self.count.get_lock():
                    self.count.value += 1

        client = make_client(WATCHER, on_echo)
        # The service matches "+" segments, not "#".
        subscribe_and_wait(client, f"/dm/{WATCHER}/dataChange/+/+/+")
        self.ready.set()
        self.stop.wait()
        client.loop_stop()
        client.disconnect()
        self.results.put(echoes)

    def received(self):
        return self.count.value

    def collect(self):
        """Stops watching; every echo received, by (UI key, value)."""
        self.stop.set()
        echoes = self.results.get(timeout=60)
        self.process.join(30)
        return echoes

    def close(self):
        self.stop.set()
        if self.process.is_alive():
            self.process.join(10)
        if self.process.is_alive():
            self.process.kill()
            self.process.join()


def make_client(client_id, on_message=None):
    client = paho.Client(client_id=client_id, clean_session=True)
    if on_message:
        client.on_message = on_message
    client.max_inflight_messages_set(100)
    client.max_queued_messages_set(0)
    client.connect("127.0.0.1", 1883, keepalive=30)
    client.loop_start()
    return client


class AppLoad(threading.Thread):
    """One app publishing changes of its keys at its pace until stopped."""

    def __init__(self, client_id, keys, ledger, stop, interval):
        super().__init__(daemon=True)
        self.id, self.keys, self.ledger, self.stop, self.interval = client_id, keys, ledger, stop, interval
        self.client = make_client(client_id)
        self.count = 0

    def run(self):
        due = time.monotonic()
        while not self.stop.is_set():
            key = self.keys[self.count % len(self.keys)]
            value = f"-{self.count % 60 + 1}.0:{self.id}:{self.count}"
            self.ledger.sent_change(key, value)
            self.client.publish(f"/client/{self.id}/dataChange{key}", json.dumps({"Value": value}), qos=2)
            self.count += 1
            due += self.interval()
            pause = due - time.monotonic()
            if pause > 0:
                self.stop.wait(pause)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


class SurfaceLoad(threading.Thread):
    """Fader moves on the first layer and mute presses, each held as a hand
    does until the DSP has it: the service polls the surface, and a reply
    that comes later than the poll allows is dropped, so a short touch on a
    starved machine may never be seen. Paused while a scene loads."""

    HOLD = 5.0  # seconds at the most; a change not at the DSP by then is lost

    def __init__(self, surface, ledger, dsp, dsp_par, stop, quiet):
        super().__init__(daemon=True)
        self.surface, self.ledger, self.dsp, self.dsp_par = surface, ledger, dsp, dsp_par
        self.stop, self.quiet = stop, quiet
        self.moves = self.taps = 0
        self.position = [0] * 8

    def run(self):
        step = 0
        while not self.stop.is_set():
            with self.quiet:
                strip = step % 8
                if step % 10 == 9:
                    par = self.dsp_par[f"/_ch{strip + 1}/_output/mute"]
                    self.ledger.expect_dsp(par)
                    before = self.frames(par)
                    self.surface.press(f"/mute/{strip + 1}")
                    self.hold(lambda: self.frames(par) > before)
                    self.surface.release(f"/mute/{strip + 1}")
                    self.taps += 1
                else:
                    old = self.position[strip]
                    new = 100 + (old + 37 * (step + 1)) % 800
                    if round(fader_db(new), 1) == round(fader_db(old), 1):
                        new = 100 + (new + 50) % 800
                    self.position[strip] = new
                    par, level = self.dsp_par[f"/_ch{strip + 1}/_output/fader"], fader_db(new)
                    self.ledger.expect_dsp(par, level)
                    self.surface.fader(strip, new)
                    self.hold(lambda: any(abs(v - level) < LEVEL_TOLERANCE for v in self.levels(par)))
                    self.surface.fader_release(strip)
                    self.moves += 1
            step += 1
            self.stop.wait(0.3)

    def frames(self, par):
        with self.dsp.lock:
            self.dsp.update()
            return self.dsp.counts[par]

    def levels(self, par):
        with self.dsp.lock:
            self.dsp.update()
            return list(self.dsp.values[par])

    def hold(self, arrived):
        deadline = time.monotonic() + self.HOLD
        while not arrived() and time.monotonic() < deadline:
            time.sleep(0.02)


def process_figures(pid):
    status = dict(line.split(":", 1) for line in Path(f"/proc/{pid}/status").read_text().splitlines() if ":" in line)
    return int(status["VmRSS"].split()[0]), int(status["Threads"]), len(os.listdir(f"/proc/{pid}/fd"))


class AutoSaveWrites(threading.Thread):
    """Counts the writes of the auto-save file (the flash wear of a show):
    each atomic write gives the name a new file."""

    def __init__(self, path, stop):
        super().__init__(daemon=True)
        self.path, self.stop, self.count, self.seen = path, stop, 0, None

    def run(self):
        while not self.stop.wait(0.5):
            try:
                st = self.path.stat()
            except FileNotFoundError:
                continue
            if (st.st_ino, st.st_mtime_ns) != self.seen:
                self.seen = (st.st_ino, st.st_mtime_ns)
                self.count += 1


MASTER_OUTPUT_PAR = 17956868  # enabled again once the UI application's recall has finished


def scene_round(service, peers, dsp, quiet):
    """Save, then load; once the load has told the UI application to recall,
    its answer that the recall has finished. The surface waits until the
    service has taken that answer (its input is locked while a scene loads)."""
    with quiet:
        dsp.update()
        recalls, enabled = dsp.recalls, dsp.counts[MASTER_OUTPUT_PAR]
        for para, value in (("save", "Soak"), ("load", "Soak")):
            line = f'uiCommand /client/soak/command/_system/_scene/{para} {{"Value":"{value}"}}\n'
            service.proc.stdin.write(line.encode())
            service.proc.stdin.flush()
        service.wait_for("the scene load", lambda: dsp.update() is not None and dsp.recalls > recalls, timeout=60)
        peers.command("/_system/_default/syncDataFinish", "")
        service.wait_for("the end of the scene recall",
                         lambda: dsp.update() is not None and dsp.counts[MASTER_OUTPUT_PAR] > enabled, timeout=60)


def settle(counter, what, seconds=5, timeout=120):
    """Waits until counter() has not changed for seconds."""
    last, since, deadline = None, time.monotonic(), time.monotonic() + timeout
    while time.monotonic() < deadline:
        now = counter()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= seconds:
            return now
        time.sleep(0.5)
    print(f"  {what} still moving after {timeout} s")
    return last


class LagLines:
    """The broker's lines about subscribers that do not keep up, gathered each
    minute: the log is moved aside as it grows, and only one older file is
    kept, so a read at the end would miss most of an hour."""

    def __init__(self, service):
        self.service = service
        self.mark = service.log_mark()
        self.lines = []

    def collect(self):
        # A line written in the instant between the read and the new mark is
        # missed: these lines explain losses, they do not decide the verdict.
        self.lines += [line for line in self.service.log_lines_since(self.mark) if "keep up" in line]
        self.mark = self.service.log_mark()
        return self.lines


def run(args):
    failures = []
    split_bytes = int(args.split_seconds * 176400) // 8192 * 8192
    with tempfile.TemporaryDirectory(prefix="zr56soak-") as tmp:
        work = Path(tmp)
        root = lay_out_root(BUILD, work / "root")
        plug_stick(root)
        (root / TMP / "config.json").write_text(json.dumps(CONFIG))
        net = NetworkNamespace()
        surface = SerialPeers(BUILD, root, work)
        service = Service(BUILD, root, work, env={"ZR56_TEST_RECORD_SPLIT_SIZE": str(split_bytes)}, net_of=net.pid)
        stop = threading.Event()
        apps, pages, peers, watcher, meters = [], [], None, None, None
        try:
            service.wait_started()
            lag = LagLines(service)
            pid = service.proc.pid
            assert Path(f"/proc/{pid}/comm").read_text().strip() == "zr56service"
            peers = media_peers(BUILD, root)
            service.wait_for_log("Mqtt client subscribed")
            peers.command("/_system/_default/uiReady", "")
            ui_map, dsp_map = service.table("uiMap"), service.table("dspMap")
            all_keys = [k for n in range(SLOW_APPS) for k in slow_keys(n)] + [k for ks in FAST_KEYS for k in ks]
            echo_keys = {k: echoed_ui_keys(ui_map, k) for k in all_keys}
            dsp_par = {k: v for k, v in dsp_map.items() if isinstance(v, int) and v >= 0}
            missing = [k for k in all_keys if k not in dsp_par]
            if missing:
                sys.exit(f"keys without a DSP parameter: {missing}")
            ledger = Ledger(echo_keys, dsp_par)
            surface_faders = {dsp_par[f"/_ch{n}/_output/fader"] for n in range(1, 9)}
            dsp = DspCounter(peers, surface_faders)
            dsp.update()

            with network_namespace(net.pid):
                watcher = EchoWatcher()
                for n in range(SLOW_APPS):
                    apps.append(AppLoad(f"soakapp{n}", slow_keys(n), ledger, stop, lambda: random.uniform(0.5, 2.0)))
                for n in range(FAST_APPS):
                    apps.append(AppLoad(f"soakfast{n}", FAST_KEYS[n], ledger, stop, lambda: 1 / FAST_RATE))

            for _ in range(PAGES):
                page = BrowserPage(net.pid, work)
                open_console(page)
                pages.append(page)

            engine = Engine(service, peers)
            engine.configure(rate=1)
            before = recordings(service)
            engine.record(stop=False)
            record_started = time.monotonic()

            meters = subprocess.Popen(
                ["nsenter", f"--net=/proc/{net.pid}/ns/net", str(BUILD / "zr56_bench_meter"), "--clients",
                 str(METER_CLIENTS), "--seconds", str(args.minutes * 60 + 20)], stdout=subprocess.PIPE, text=True)

            quiet = threading.Lock()
            surface_load = SurfaceLoad(surface, ledger, dsp, dsp_par, stop, quiet)
            for app in apps:
                app.start()
            surface_load.start()
            auto_saves = AutoSaveWrites(root / TMP / "autoSave", stop)
            auto_saves.start()

            print(f"{'minute':>6} {'RSS KiB':>8} {'threads':>7} {'fds':>5} {'changes':>8} {'echoes':>8} "
                  f"{'DSP frames':>10} {'pages online':>12} {'auto-saves':>10}", flush=True)
            start = time.monotonic()
            samples = []
            for minute in range(args.minutes + 1):
                target = start + minute * 60
                while time.monotonic() < target:
                    dsp.update()
                    time.sleep(min(2.0, max(0.0, target - time.monotonic())))
                if minute > 0:
                    ledger.scene_rounds.append(round(time.monotonic() - start, 1))
                    scene_round(service, peers, dsp, quiet)
                service.check_alive(f"in minute {minute}")
                lag.collect()
                figures = process_figures(pid)
                samples.append(figures)
                online = sum(p.eval("document.querySelector('#conn').dataset.state") == "online" for p in pages)
                echoes = watcher.received()
                print(f"{minute:6} {figures[0]:8} {figures[1]:7} {figures[2]:5} {len(ledger.sent):8} {echoes:8} "
                      f"{dsp.update():10} {online:12} {auto_saves.count:10}", flush=True)
            stop.set()
            for app in apps:
                app.join()
            surface_load.join()
            recorded_seconds = time.monotonic() - record_started
            # The engine stops producing first: a block still on its way when
            # the stop arrives is not part of the recording.
            # A stop that times out fails the recording only: the ledgers below
            # still give their verdicts.
            engine_stopped = False
            try:
                sent = engine.stats()["sentBlocks"] + 1
                engine.configure(rate=1, limit=sent)
                engine.wait_sent(sent)
                engine.stop()
                engine_stopped = True
            except (pytest.fail.Exception, AssertionError) as failure:
                failures.append(f"recording: the engine did not stop: {failure}")

            settle(watcher.received, "echoes")
            ledger.take_echoes(watcher.collect())
            settle(dsp.update, "DSP frames")
            # Each ledger keeps its own counts, and every count is a verdict.
            echo_expected, echo_got, echo_lost, echo_dup, echo_foreign = ledger.echo_totals()
            print(f"echoes: {echo_got} received, {echo_expected} expected, {echo_lost} lost, {echo_dup} twice or "
                  f"more, {echo_foreign} on unexpected keys")
            if echo_lost or echo_dup or echo_foreign:
                failures.append(f"echoes: {echo_lost} lost, {echo_dup} doubled, {echo_foreign} on unexpected keys")
            # A subscriber that lags loses its oldest held messages, with a log
            # line: a loss the watcher brought on itself shows there.
            lagging = lag.collect()
            dropped = sum(int(line.split()[-1]) for line in lagging
                          if f"dropped while it lagged: {WATCHER} " in line)
            print(f"  the broker logged {dropped} messages to the watcher dropped while it lagged"
                  + "".join(f"\n  broker: {line}" for line in lagging[:4]))
            app_pars = {dsp_par[k] for k in all_keys}
            mute_pars = {dsp_par[f"/_ch{n}/_output/mute"] for n in range(1, 9)}
            for source, pars in (("apps", app_pars), ("surface mutes", mute_pars)):
                want = sum(ledger.dsp_expected[p] for p in pars)
                frames_lost = sum(max(0, ledger.dsp_expected[p] - dsp.counts[p]) for p in pars)
                frames_extra = sum(max(0, dsp.counts[p] - ledger.dsp_expected[p]) for p in pars)
                print(f"DSP frames from {source}: {want} expected, {frames_lost} lost, {frames_extra} extra")
                if frames_lost or frames_extra:
                    failures.append(f"DSP frames from {source}: {frames_lost} lost, {frames_extra} extra")
            # Fader moves by their level: a held fader repeats its level, so
            # each level must arrive, and no level that no move set.
            want = levels_lost = levels_extra = 0
            odd = []
            near = lambda v, levels: any(abs(v - w) < LEVEL_TOLERANCE for w in levels)  # noqa: E731
            for p in surface_faders:
                expected, got = set(ledger.dsp_values[p]), set(dsp.values[p])
                want += len(expected)
                never = [v for v in expected if not near(v, got)]
                levels_lost += len(never)
                if never:
                    print(f"  levels of Par {p} that never arrived: {never[:5]}, set at "
                          f"{[round(ledger.when[(p, v)] - start, 1) for v in never[:5]]} s")
                unset = [v for v in got if not near(v, expected)]
                levels_extra += len(unset)
                odd += [(p, v) for v in unset][:3]
            print(f"  scene rounds at {ledger.scene_rounds} s")
            print(f"DSP levels from surface faders: {want} expected, {levels_lost} never arrived, {levels_extra} never "
                  f"set" + (f" (e.g. {odd[:6]})" if odd else ""))
            if levels_lost or levels_extra:
                failures.append(f"surface fader levels: {levels_lost} never arrived, {levels_extra} never set")
            if lost_echoes := ledger.lost_by_key():
                print(f"  echoes lost, by UI key: {lost_echoes.most_common(6)}")
            print(f"  (surface: {surface_load.moves} fader moves, {surface_load.taps} mute taps)")

            out, _ = meters.communicate(timeout=120)
            print(f"meter clients: {out.strip()}")
            if meters.returncode != 0:
                failures.append("meter clients failed")
            for n, page in enumerate(pages):
                errors = page.errors()
                if errors:
                    failures.append(f"page {n}: {errors[:3]}")

            files = [f for f in recordings(service) if f not in before] if engine_stopped else []
            parts = in_recorded_order(read_wav(f) for f in files)
            frames = 0
            try:
                assert engine_stopped, "not checked, the engine did not stop"
                for _, _, data in parts:
                    frames += assert_counts_from(data, frames)
                print(f"recording: {len(files)} files, {frames} frames ({frames / 44100:.0f} s of "
                      f"{recorded_seconds:.0f} s recorded), counters without gap or repeat")
                stats = engine.stats()
                if frames != stats["sentBlocks"] * FRAMES_PER_BLOCK:
                    failures.append(f"recording holds {frames} frames, engine sent {stats['sentBlocks']} blocks")
            except AssertionError as gap:
                failures.append(f"recording: {gap}")

            print(f"auto-save writes: {auto_saves.count} in {args.minutes} minutes")
            rss = [s[0] for s in samples[1:]] or [samples[0][0]]
            print(f"after the first minute: RSS {min(rss)}..{max(rss)} KiB, threads "
                  f"{min(s[1] for s in samples[1:] or samples)}..{max(s[1] for s in samples[1:] or samples)}, "
                  f"fds {min(s[2] for s in samples[1:] or samples)}..{max(s[2] for s in samples[1:] or samples)}")
        except (pytest.fail.Exception, AssertionError) as failure:
            failures.append(f"{type(failure).__name__}: {failure}")
        finally:
            stop.set()
            for app in apps:
                app.close()
            if watcher:
                watcher.close()
            for page in pages:
                page.close()
            if meters and meters.poll() is None:
                meters.kill()
                meters.wait()
            if peers:
                peers.stop()
            service.stop()
            surface.stop()
            net.close()
    for f in failures:
        print(f"FAILED: {f}")  # a timeout carries the service's log tail
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=int, default=60)
    parser.add_argument("--split-seconds", type=float, default=600,
                        help="audio per recording file (the service's own is an hour)")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
