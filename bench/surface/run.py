#!/usr/bin/env python3
"""Cost of the control surface. The service runs with zr56sim playing the
surface and bridge firmware on pseudo-terminals and the DSP on its pipe.
Prints the service's processor use with the surface attached and idle, and
while a surface fader moves continuously, and the delay from a surface fader
move to the DSP frame that carries it (p50, p99).

    sudo bench/surface/run.py [--seconds 10] [--moves 200]   (ZR56_BUILD_DIR, default build)
"""

import argparse
import importlib.util
import json
import os
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))

from conftest import Service, lay_out_root  # noqa: E402
from pipe_peers import PipePeers  # noqa: E402
from serial_peers import SerialPeers  # noqa: E402

# The processor accounting of the messaging benchmark.
_spec = importlib.util.spec_from_file_location("messaging_bench", REPO / "bench" / "messaging" / "run.py")
messaging_bench = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(messaging_bench)

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True,
          "ControlBoardEnable": True, "LogFile": True, "LogLevel": 2}
FADER_PAR = 1324  # DSP parameter of channel 1's fader


def fader_law(position):
    j = float(position)
    db = -1.789e-15 * j ** 6 + 6.199e-12 * j ** 5 - 8.398e-9 * j ** 4 + 5.669e-6 * j ** 3 - 0.002059 * j * j
    return min(max(db + 0.4686 * j - 80.51, -76.0), 10.0)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p / 100 * len(values)))]


def cpu_percent(pid, seconds):
    ns, wakeups = messaging_bench.idle_figures(pid, seconds)
    return 100 * ns / 1e9 / seconds, wakeups / seconds


class DspFrames:
    """Reads the DSP peer's record on from where it stopped."""

    def __init__(self, path):
        self.path, self.offset = path, 0

    def new(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            chunk = f.read()
        end = chunk.rfind(b"\n") + 1
        self.offset += end
        return [json.loads(line) for line in chunk[:end].splitlines() if line.strip()]


def move_latencies(surface, dsp, moves):
    """Delay from each fader command to the DSP frame with its level."""
    frames = DspFrames(dsp.record_path)
    frames.new()
    delays = []
    for i in range(moves):
        position = 200 + (i * 37) % 600
        expected = fader_law(position)
        start = time.perf_counter()
        surface.fader(0, position)
        deadline = start + 2
        while time.perf_counter() < deadline:
            if any(f.get("json", {}).get("Par") == FADER_PAR and abs(f["json"]["Value"] - expected) < 1e-3
                   for f in frames.new()):
                delays.append((time.perf_counter() - start) * 1000)
                break
            time.sleep(0.0005)
        time.sleep(0.03)
    return delays


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--moves", type=int, default=200)
    args = parser.parse_args()
    build = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build"))

    with tempfile.TemporaryDirectory(prefix="zr56bench-") as tmp:
        root = lay_out_root(build, Path(tmp) / "root")
        (root / "data/local/tmp/config.json").write_text(json.dumps(CONFIG))
        surface = SerialPeers(build, root, Path(tmp))
        service = Service(build, root, Path(tmp))
        dsp = None
        try:
            service.wait_started()
            dsp = PipePeers(build, root, Path(tmp), peers="dsp,ui", meter_hz=0)
            service.wait_for_log("Mqtt client subscribed")
            dsp.command("/_system/_default/uiReady", "")  # as the UI application reports it
            time.sleep(2)

            idle, idle_wakeups = cpu_percent(service.proc.pid, args.seconds)
            print(f"surface attached, idle: service CPU {idle:.2f} % of one core, {idle_wakeups:.0f} wake-ups/s")

            surface.fader(0, 100)
            start = time.perf_counter()
            ns0 = sum_ns(service.proc.pid)
            step = 0
            while time.perf_counter() - start < args.seconds:
                surface.fader(0, 100 + (step * 7) % 900)
                step += 1
                time.sleep(0.01)
            busy = 100 * (sum_ns(service.proc.pid) - ns0) / 1e9 / (time.perf_counter() - start)
            surface.fader_release(0)
            print(f"one fader moving continuously ({step / args.seconds:.0f} moves/s): service CPU {busy:.2f} % of one core")

            time.sleep(0.5)
            delays = move_latencies(surface, dsp, args.moves)
            surface.fader_release(0)
            if not delays:
                sys.exit("no fader move reached the DSP")
            print(f"surface fader move to DSP frame: p50 {percentile(delays, 50):.1f} ms, "
                  f"p99 {percentile(delays, 99):.1f} ms, max {max(delays):.1f} ms ({len(delays)}/{args.moves} seen)")
            stats = surface.stats()
            slow = sorted(delays)[-8:]
            print("slowest moves (ms):", " ".join(f"{d:.1f}" for d in slow))
            print(f"state frames {stats['stateFrames']}, bad {stats['badStateFrames']}")
        finally:
            service.stop()
            if dsp:
                dsp.stop()
            surface.stop()


def sum_ns(pid):
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


if __name__ == "__main__":
    main()
