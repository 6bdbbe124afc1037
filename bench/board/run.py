#!/usr/bin/env python3
"""The board's build beside the native one: the binary's and the bundle's
sizes, and per start the service's start-up time (until " Service started")
and its resident size once idle, natively and under qemu-user emulation.
Each start has the broker, the MQTT client and the DSP link, with the native
zr56sim playing the DSP and the UI application.

Under emulation the resident size is the emulator's process, which holds the
service's memory plus the emulator's own (its translated code among it).

    sudo bench/board/run.py [--runs 3]   (after scripts/build.sh build and scripts/build-armhf.sh)
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))

from mixer_run import running_mixer  # noqa: E402
from proc_stats import rss_bytes  # noqa: E402

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "LogFile": True, "LogLevel": 2}
IDLE_SECONDS = 3.0


def one_start(native_build):
    with running_mixer(native_build, CONFIG, prefix="zr56board-", timeout=300) as service:
        time.sleep(IDLE_SECONDS)
        return service.start_seconds, rss_bytes(service.proc.pid) / (1024 * 1024)


def measure(label, native_build, runs, service_bin=None, emulator=None):
    os.environ.pop("ZR56_SERVICE_BIN", None)
    os.environ.pop("ZR56_SERVICE_EMULATOR", None)
    if service_bin:
        os.environ["ZR56_SERVICE_BIN"] = str(service_bin)
        os.environ["ZR56_SERVICE_EMULATOR"] = emulator
    results = [one_start(native_build) for _ in range(runs)]
    starts = [s for s, _ in results]
    rss = [r for _, r in results]
    print(f"| {label} | {statistics.median(starts):.2f} (max {max(starts):.2f}) | "
          f"{statistics.median(rss):.1f} (max {max(rss):.1f}) |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--native", default=str(REPO / "build"))
    parser.add_argument("--board", default=str(REPO / "build-armhf"))
    args = parser.parse_args()
    native, board = Path(args.native), Path(args.board)

    bundles = sorted(board.glob("zr56service-*-armhf.tar.gz"))
    print("| File | Bytes |\n|---|---|")
    # bundle/current is a link to the one bundle.
    stages = [d for d in (board / "bundle").glob("*") if d.is_dir() and not d.is_symlink()]
    for path in [native / "zr56service", board / "zr56service", *(d / "bin" / "zr56service" for d in stages), *bundles]:
        print(f"| {path.relative_to(REPO) if path.is_relative_to(REPO) else path} | {path.stat().st_size:,} |")
    for lib in (d / "lib" for d in stages):
        if lib.is_dir():
            files = [f for f in lib.iterdir() if f.is_file()]
            print(f"| {lib.relative_to(REPO) if lib.is_relative_to(REPO) else lib} ({len(files)} files) | "
                  f"{sum(f.stat().st_size for f in files):,} |")
    print()
    print(f"Start-up and idle resident size, {args.runs} starts each (median, max):\n")
    print("| Build | Start-up s | Resident MiB |\n|---|---|---|")
    measure("native (x86-64)", native, args.runs)
    measure("board (armhf) under qemu-arm-static", native, args.runs, board / "zr56service", "qemu-arm-static")


if __name__ == "__main__":
    main()
