#!/usr/bin/env python3
"""End-to-end cost of a parameter change. The load generator
(change_latency.cpp) publishes fader changes as app1 at a fixed rate and times
their arrival at a second client: first through Debian's mosquitto, for what
a plain broker costs on this machine (--no-reference skips it); then straight
from the service's broker (app1's own publications); then as the service's
echo to app2, after the store, the DSP frame and the UI frames. The
DSP frames are counted at the DSP peer. Prints latency (p50, p99) and changes
per second for both, the service's processor use while busy, and while idle;
then connects ten apps (paho, each subscribed as a phone app is) and prints the
service's resident size once they are idle.

Then it searches for the service's capacity: the highest rate at which, in a
phase of a few seconds, every echo and every DSP frame arrives with a bounded
echo latency (the criterion is printed), doubling from 1000 changes/s and then
bisecting. Last it offers a multiple of that rate for 4 s and shows what the
service delivers while overloaded and after, and whether everything arrives
once the load stops.

    sudo bench/messaging/run.py [--rate 1000] [--seconds 5] [--apps 10]
        [--no-capacity] [--overload-factor 3] [--no-reference] [--keep]   (ZR56_BUILD_DIR, default build)
"""

import argparse
import resource
import shutil
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))

from broker_harness import network_namespace  # noqa: E402
from conftest import Service, lay_out_root  # noqa: E402
from pipe_peers import PipePeers  # noqa: E402

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "LogFile": True,
          "LogLevel": 1}
FADER_PAR = 1324
FADER_MARK = b'"json":{"Par":%d,' % FADER_PAR
ECHO_TOPIC = "/dm/bench2/dataChange/_ch1/_output/fader"


def tasks(pid):
    return list(Path(f"/proc/{pid}/task").iterdir())


def thread_cpu_seconds(pid):
    """Processor time of each of the process's threads, by thread id, with its
    name, from the scheduler's nanosecond accounting: the clock-tick figures of
    /proc/PID/stat sample a process that wakes in step with the generator, and
    can be far off."""
    figures = {}
    for task in tasks(pid):
        try:
            name = (task / "comm").read_text().strip()
            figures[task.name] = (name, int((task / "schedstat").read_text().split()[0]) / 1e9)
        except (FileNotFoundError, ProcessLookupError):
            pass
    return figures


def cpu_seconds(pid):
    """Processor time of all the process's threads."""
    return sum(seconds for _, seconds in thread_cpu_seconds(pid).values())


def busiest_threads(before, after, wall, count=4):
    """The threads that used the most processor time between two snapshots, as text."""
    used = sorted(((seconds - before.get(tid, (name, 0))[1], f"{name}[{tid}]")
                   for tid, (name, seconds) in after.items()), reverse=True)[:count]
    return ", ".join(f"{name} {100 * seconds / wall:.0f} %" for seconds, name in used if seconds > 0)


def idle_figures(pid, seconds):
    """Processor time in nanoseconds and thread wake-ups of the whole process
    over a quiet window."""
    def wakeups():
        count = 0
        for task in tasks(pid):
            try:
                for line in (task / "status").read_text().splitlines():
                    if "ctxt_switches:" in line:
                        count += int(line.split()[1])
            except (FileNotFoundError, ProcessLookupError):
                pass
        return count
    cpu0, w0 = cpu_seconds(pid), wakeups()
    time.sleep(seconds)
    cpu1, w1 = cpu_seconds(pid), wakeups()
    return round((cpu1 - cpu0) * 1e9), w1 - w0


def reference_broker_phase(build, numbers, args, work):
    """The same generator through Debian's mosquitto, one hop from app1 to a
    second app: what a plain broker costs on this machine at this rate."""
    mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
    if not os.path.exists(mosquitto):
        print("reference broker: mosquitto not installed, skipped")
        return
    conf = work / "mosquitto.conf"
    conf.write_text("listener 18830 127.0.0.1\nallow_anonymous true\n")
    proc = subprocess.Popen([mosquitto, "-c", str(conf)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        run_phase(build, proc.pid, numbers, "reference broker (mosquitto, app1 to a second app)", "bench3",
                  "/client/bench1/dataChange/_ch1/_output/fader", args, address="127.0.0.1:18830", what="broker")
    finally:
        proc.terminate()
        proc.wait()


class ChangeNumbers:
    """Each run of the generator numbers its changes after the last run's, so
    a late echo of one run never counts for the next."""

    def __init__(self):
        self.next = 0

    def take(self, count):
        first = self.next
        self.next += count
        return first


def run_generator(build, numbers, receiver_id, topic, rate, seconds, wait=30, trace=None, address="127.0.0.1:1883"):
    """One generator run; its figures (numbers) and its own processor time."""
    first = numbers.take(int(rate * seconds))
    env = dict(os.environ)
    if trace:
        env["ZR56_BENCH_TRACE"] = str(trace)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run([str(build / "zr56_bench_changes"), address, receiver_id, topic,
                          str(rate), str(seconds), str(wait), str(first)],
                         capture_output=True, text=True, timeout=seconds + wait + 120, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if out.returncode != 0:
        sys.exit(f"load generator failed: {out.stderr.strip()}")
    figures = {key: float(value) for key, value in (item.split("=") for item in out.stdout.split())}
    figures["cpu_s"] = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return figures


def run_phase(build, pid, numbers, label, receiver_id, topic, args, address="127.0.0.1:1883", what="service"):
    cpu0, wall0 = cpu_seconds(pid), time.perf_counter()
    figures = run_generator(build, numbers, receiver_id, topic, args.rate, args.seconds, address=address)
    wall, cpu = time.perf_counter() - wall0, cpu_seconds(pid) - cpu0
    print(f"{label}: received {figures['received']:.0f}/{figures['sent']:.0f}, latency p50 {figures['p50_ms']:.2f} ms, "
          f"p99 {figures['p99_ms']:.2f} ms, {figures['per_s']:.0f} changes/s; {what} CPU {100 * cpu / wall:.1f} % "
          f"({1e6 * cpu / max(figures['received'], 1):.0f} µs per change)")
    return int(figures["sent"])


class DspFrameCounter:
    """Counts the fader frames the DSP peer has recorded, reading only what the
    record gained since the last count."""

    def __init__(self, peers):
        self.peers = peers
        self.offset = 0
        self.count = 0

    def update(self):
        self.peers.send({"cmd": "ping"})  # the peer drains its pipes before it answers
        with open(self.peers.record_path, "rb") as record:
            record.seek(self.offset)
            data = record.read()
        end = data.rfind(b"\n") + 1
        for line in data[:end].splitlines():
            if b'"pipe":"dspCmdPipe"' in line and FADER_MARK in line:
                self.count += 1
        self.offset += end
        return self.count

    def wait_for(self, target, timeout, quiet=None):
        """The count once it reaches target, or after timeout, or (with quiet)
        once it has not grown for quiet seconds."""
        deadline = time.monotonic() + timeout
        last, still_since = -1, time.monotonic()
        while True:
            count = self.update()
            now = time.monotonic()
            if count >= target or now >= deadline:
                return count
            if count != last:
                last, still_since = count, now
            elif quiet is not None and now - still_since >= quiet:
                return count
            time.sleep(0.2)


def resident_kib(pid):
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        name, _, value = line.partition(":")
        if name in ("VmRSS", "RssAnon", "RssFile"):
            fields[name] = int(value.split()[0])
    return fields


def idle_resident_with_apps(pid, count):
    """Resident size with count idle apps connected, each subscribed to its own
    echoes and answers as the phone app is."""
    import paho.mqtt.client as paho
    apps = []
    for n in range(count):
        app = paho.Client(client_id=f"rssapp{n}", clean_session=True)
        app.connect("127.0.0.1", 1883, keepalive=30)
        app.loop_start()
        app.subscribe([(f"/dm/rssapp{n}/#", 2), ("$SYS/broker/connection/clients/+", 0)])
        apps.append(app)
    time.sleep(5)
    figures = resident_kib(pid)
    for app in apps:
        app.loop_stop()
        app.disconnect()
    return figures


# A rate is sustained when, in a phase of --capacity-seconds, every echo and
# every DSP frame arrives, the echoes' p99 stays within this bound, and the
# service never holds app1's changes back (its socket full, or all QoS 2 ids
# in flight) for longer than this.
SUSTAINED_P99_MS = 100
SUSTAINED_PUSHBACK_MS = 100


class Load:
    """Runs the generator against the service (app1 to app2's echo) and
    measures what each run cost and delivered."""

    def __init__(self, build, pid, peers_pid, numbers, dsp):
        self.build, self.pid, self.peers_pid, self.numbers, self.dsp = build, pid, peers_pid, numbers, dsp

    def run(self, rate, seconds, wait, dsp_wait, dsp_quiet=None, trace=None, watch_memory=False):
        dsp0 = self.dsp.update()
        peak = ResidentPeak(self.pid) if watch_memory else None
        threads0 = thread_cpu_seconds(self.pid)
        cpu0, peers0, wall0 = cpu_seconds(self.pid), cpu_seconds(self.peers_pid), time.perf_counter()
        figures = run_generator(self.build, self.numbers, "bench2", ECHO_TOPIC, rate, seconds, wait, trace)
        wall = time.perf_counter() - wall0
        figures["threads"] = busiest_threads(threads0, thread_cpu_seconds(self.pid), wall)
        figures["service_cpu"] = 100 * (cpu_seconds(self.pid) - cpu0) / wall
        figures["peers_cpu"] = 100 * (cpu_seconds(self.peers_pid) - peers0) / wall
        figures["generator_cpu"] = 100 * figures["cpu_s"] / wall
        dsp_wait0 = time.monotonic()
        figures["dsp"] = self.dsp.wait_for(dsp0 + figures["sent"], dsp_wait, dsp_quiet) - dsp0
        figures["dsp_wait_s"] = time.monotonic() - dsp_wait0
        if peak:
            figures["peak_kib"] = peak.stop()
        return figures


class ResidentPeak:
    """The largest resident size of a process while it is watched."""

    def __init__(self, pid):
        self.pid, self.peak, self.done = pid, 0, threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.done.is_set():
            try:
                self.peak = max(self.peak, resident_kib(self.pid)["VmRSS"])
            except (FileNotFoundError, ProcessLookupError):
                return
            self.done.wait(0.05)

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.peak


def sustained(figures):
    sent = figures["sent"]
    return (figures["received"] == sent and figures["dsp"] == sent and figures["dup"] == 0 and figures["bad_acks"] == 0
            and figures["p99_ms"] < SUSTAINED_P99_MS and figures["pushback_ms"] < SUSTAINED_PUSHBACK_MS)


def find_capacity(load, args):
    """Doubles the rate from --capacity-start while it is sustained, then
    bisects between the last sustained and the first failed rate. On a shared
    machine a stall of the whole system can spoil one step, so a rate counts
    as not sustained only when a second try fails too."""
    print(f"capacity: each step {args.capacity_seconds:g} s at QoS 2; sustained = every echo and every DSP frame "
          f"arrives, echo p99 < {SUSTAINED_P99_MS} ms and app1 never held back by the service for "
          f"{SUSTAINED_PUSHBACK_MS} ms or more; a failed step is tried once more (load average {load_average()})")

    def attempt(rate):
        f = load.run(rate, args.capacity_seconds, wait=10, dsp_wait=30, dsp_quiet=3)
        ok = sustained(f)
        print(f"  {rate:7.0f}/s: echoes {f['received']:.0f}/{f['sent']:.0f}, DSP frames {f['dsp']:.0f}, "
              f"p50 {f['p50_ms']:.2f} ms, p99 {f['p99_ms']:.2f} ms, held back {f['pushback_ms']:.0f} ms, "
              f"writes {f['behind_ms']:.0f} ms late; CPU service {f['service_cpu']:.0f} %, "
              f"pipe peers {f['peers_cpu']:.0f} %, generator {f['generator_cpu']:.0f} % "
              f"-> {'sustained' if ok else 'not sustained'}")
        return ok

    def step(rate):
        return attempt(rate) or attempt(rate)

    good, bad = 0, None
    rate = args.capacity_start
    while rate <= args.capacity_max:
        if not step(rate):
            bad = rate
            break
        good = rate
        rate *= 2
    if bad is not None and good > 0:
        for _ in range(args.capacity_bisections):
            if bad - good <= good / 16:
                break
            middle = round((good + bad) / 2, -2)
            if step(middle):
                good = middle
            else:
                bad = middle
    if good == 0:
        print(f"capacity: not even {args.capacity_start:.0f} changes/s is sustained (load average {load_average()})")
    else:
        above = f"not sustained at {bad:.0f}/s" if bad is not None else "the highest rate tried"
        print(f"capacity: {good:.0f} changes/s sustained ({above}; load average {load_average()})")
    return good


def load_average():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def overload(load, rate, args, work):
    """Offers rate for 4 s and shows how the service carries it."""
    seconds, wait = 4, 30
    idle_kib = resident_kib(load.pid)["VmRSS"]
    trace = work / "overload.trace"
    print(f"overload: {rate:.0f} changes/s offered for {seconds} s at QoS 2 "
          f"({args.overload_factor:g} x the sustained rate; load average {load_average()})")
    f = load.run(rate, seconds, wait=wait, dsp_wait=wait, trace=trace, watch_memory=True)
    after_s = f["last_arrival_s"] - f["send_s"]
    late = f["received"] - f["received_during"]
    print(f"  app1 wrote {f['sent']:.0f} changes in {f['send_s']:.1f} s (held back by the service for "
          f"{f['pushback_ms']:.0f} ms at the longest, {f['max_inflight']:.0f} QoS 2 ids in flight at most)")
    print(f"  echoes/s by second: {' '.join(str(n) for n in arrivals_by_second(trace))}")
    print(f"  echoes delivered {f['received_during'] / f['send_s']:.0f}/s while loaded"
          + (f", {late / after_s:.0f}/s after the load stopped" if late > 0 and after_s > 0 else ""))
    if f["received"] == f["sent"]:
        print(f"  all {f['sent']:.0f} echoes arrived, the last {max(after_s, 0):.1f} s after app1's last write "
              f"({f['dup']:.0f} twice, {f['reordered']:.0f} out of order)")
    else:
        print(f"  NOT all echoes arrived: {f['received']:.0f} of {f['sent']:.0f} within {wait} s after the last write")
    dsp_ok = "all" if f["dsp"] == f["sent"] else "NOT all"
    print(f"  DSP frames {f['dsp']:.0f} of {f['sent']:.0f} ({dsp_ok}, "
          f"{f['dsp_wait_s']:.1f} s after the generator finished)")
    print(f"  service: resident {idle_kib / 1024:.1f} MiB before, {f['peak_kib'] / 1024:.1f} MiB at most; "
          f"largest backlog {f['max_backlog']:.0f} changes written by app1 and not yet echoed; "
          f"CPU service {f['service_cpu']:.0f} %, pipe peers {f['peers_cpu']:.0f} %, "
          f"generator {f['generator_cpu']:.0f} %")
    print(f"  busiest service threads: {f['threads']}")


def arrivals_by_second(trace):
    """Echoes that arrived in each second of a run, from the generator's trace."""
    counts = {}
    for line in Path(trace).read_text().splitlines():
        second = int(float(line.split()[2]))
        counts[second] = counts.get(second, 0) + 1
    return [counts.get(second, 0) for second in range(max(counts) + 1)] if counts else []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=float, default=1000)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--apps", type=int, default=10)
    parser.add_argument("--capacity", action=argparse.BooleanOptionalAction, default=True,
                        help="search for the highest sustained rate")
    parser.add_argument("--capacity-start", type=float, default=1000)
    parser.add_argument("--capacity-max", type=float, default=256000)
    parser.add_argument("--capacity-seconds", type=float, default=3)
    parser.add_argument("--capacity-bisections", type=int, default=3)
    parser.add_argument("--overload-factor", type=float, default=3,
                        help="offer this multiple of the sustained rate for 4 s (0: skip)")
    parser.add_argument("--reference", action=argparse.BooleanOptionalAction, default=True,
                        help="run the same load through Debian's mosquitto first, for comparison")
    parser.add_argument("--keep", action="store_true",
                        help="keep the work directory (service log, recorded frames, traces)")
    args = parser.parse_args()
    build = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build")).resolve()

    work = Path(tempfile.mkdtemp(prefix="zr56bench"))
    root = lay_out_root(build, work / "root")
    (root / "data/local/tmp").mkdir(parents=True, exist_ok=True)
    (root / "data/local/tmp/config.json").write_text(json.dumps(CONFIG))
    service = Service(build, root, work)
    peers = PipePeers(build, root, work, peers="dsp,ui", meter_hz=0)
    try:
        service.wait_started()
        time.sleep(1.0)  # the client subscribes after start-up (not logged at this level)
        pid = service.proc.pid  # exec'd by the namespace shell: same pid
        numbers = ChangeNumbers()
        dsp = DspFrameCounter(peers)
        print(f"{args.rate:.0f} changes/s for {args.seconds:.0f} s per phase")
        with network_namespace(pid):
            if args.reference:
                reference_broker_phase(build, numbers, args, work)
            sent = run_phase(build, pid, numbers, "broker alone (app1 to a second app)", "bench3",
                             "/client/bench1/dataChange/_ch1/_output/fader", args)
            # The service handled the first phase's changes too: let it finish
            # them, or the second phase would start behind their backlog.
            time.sleep(2)
            sent += run_phase(build, pid, numbers, "through the service (app1 to app2's echo)", "bench2",
                              ECHO_TOPIC, args)
        time.sleep(2)  # let the last acknowledgements settle
        idle_seconds = 10
        idle_ns, wakeups = idle_figures(pid, idle_seconds)
        dsp_frames = dsp.update()
        print(f"DSP frames {dsp_frames} of {sent}; while idle for {idle_seconds} s the service used "
              f"{idle_ns / 1e6:.2f} ms of processor time ({100 * idle_ns / 1e9 / idle_seconds:.4f} %) "
              f"and its threads woke {wakeups} times")
        if args.apps > 0:
            with network_namespace(pid):
                rss = idle_resident_with_apps(pid, args.apps)
            print(f"resident with {args.apps} idle apps: {rss['VmRSS'] / 1024:.1f} MiB "
                  f"({rss['RssAnon'] / 1024:.1f} MiB anonymous, {rss['RssFile'] / 1024:.1f} MiB file)")
        if args.capacity:
            load = Load(build, pid, peers.proc.pid, numbers, dsp)
            with network_namespace(pid):
                capacity = find_capacity(load, args)
                if capacity > 0 and args.overload_factor > 0:
                    time.sleep(2)
                    overload(load, capacity * args.overload_factor, args, work)
    finally:
        peers.stop()
        service.stop()
        # The recorded frames of a capacity search run to hundreds of MiB.
        if args.keep:
            print(f"work directory: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
