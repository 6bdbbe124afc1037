#!/usr/bin/env python3
"""The recorder under load. The simulator's media engine writes counted PCM
into recordData while the service records it onto the simulated stick:

1. real time for --minutes (default 10): processor use of the service while
   recording (goal below 3 % of one core), its resident memory sampled every
   10 s (goal: flat), and the engine's longest blocked pipe write (goal below
   100 ms);
2. faster than real time (--fast-rate, default 8x) through a split (the split
   size lowered with the test setting), the longest blocked write again.

Every recorded file is checked frame by frame: the counters run on without a
gap or repeat across the files of a recording.

    sudo bench/recorder/run.py [--minutes 10] [--fast-rate 8]   (ZR56_BUILD_DIR, default build)
"""

import argparse
import json
import os
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))

from conftest import TMP, Service, lay_out_root  # noqa: E402
from media_harness import (CONFIG, FRAMES_PER_BLOCK, Engine, assert_counts_from, in_recorded_order,  # noqa: E402
                           media_peers, plug_stick, read_wav, recordings)
from proc_stats import cpu_seconds, rss_bytes  # noqa: E402

BUILD = Path(os.environ.get("ZR56_BUILD_DIR", REPO / "build"))


def service_pid(service):
    """The service itself, below the unshare and sh wrappers."""
    for _ in range(100):
        for task in Path("/proc").iterdir():
            if task.name.isdigit():
                try:
                    if (task / "comm").read_text().strip() == "zr56service" and \
                            os.getsid(int(task.name)) == service.proc.pid:
                        return int(task.name)
                except (FileNotFoundError, ProcessLookupError):
                    pass
        time.sleep(0.1)
    raise RuntimeError("no zr56service process")


def check_files(service, before, expected_frames):
    files = [f for f in recordings(service) if f not in before]
    parts = in_recorded_order(read_wav(f) for f in files)
    first = 0
    for _, _, frames in parts:
        first += assert_counts_from(frames, first)
    assert first == expected_frames, (first, expected_frames)
    return len(files)


def run(minutes, fast_rate, split_bytes):
    with tempfile.TemporaryDirectory() as tmp:
        root = lay_out_root(BUILD, Path(tmp) / "root")
        plug_stick(root)
        config = CONFIG | {"LogLevel": 1, "Console": False}
        (root / TMP / "config.json").write_text(json.dumps(config))
        service = Service(BUILD, root, Path(tmp), env={"ZR56_TEST_RECORD_SPLIT_SIZE": str(split_bytes)})
        peers = None
        try:
            service.wait_started()
            pid = service_pid(service)
            peers = media_peers(BUILD, root)
            engine = Engine(service, peers)

            seconds = minutes * 60
            blocks = int(seconds * 176400 / 8192)
            engine.configure(rate=1, limit=blocks)
            before = recordings(service)
            cpu0, t0 = cpu_seconds(pid), time.monotonic()
            engine.record(stop=False)
            rss = []
            while engine.stats()["sentBlocks"] < blocks:
                rss.append(rss_bytes(pid) // 1024)
                time.sleep(10)
            engine.wait_sent(blocks)
            cpu1, t1 = cpu_seconds(pid), time.monotonic()
            real_max = engine.stats()["maxWriteMs"]
            engine.stop()
            print(f"real time: {seconds:.0f} s of audio", flush=True)
            print(f"  service processor use while recording: {100 * (cpu1 - cpu0) / (t1 - t0):.2f} % of one core")
            print(f"  resident memory (KiB) every 10 s: first {rss[0]}, last {rss[-1]}, max {max(rss)}, min {min(rss)}")
            print(f"  longest blocked pipe write: {real_max:.2f} ms", flush=True)
            files = check_files(service, before, blocks * FRAMES_PER_BLOCK)
            print(f"  {files} file(s), counters complete", flush=True)

            fast_blocks = 3 * split_bytes // 8192 + 100
            engine.configure(rate=fast_rate, limit=fast_blocks)
            before = recordings(service)
            t0 = time.monotonic()
            engine.record(stop=False)
            engine.wait_sent(fast_blocks)
            t1 = time.monotonic()
            fast_max = engine.stats()["maxWriteMs"]
            engine.stop()
            audio = fast_blocks * 8192 / 176400
            print(f"{fast_rate}x real time: {audio:.0f} s of audio in {t1 - t0:.1f} s "
                  f"(split every {split_bytes} bytes)")
            print(f"  longest blocked pipe write: {fast_max:.2f} ms", flush=True)
            files = check_files(service, before, fast_blocks * FRAMES_PER_BLOCK)
            print(f"  {files} files, counters continue across the splits")
        finally:
            if peers:
                peers.stop()
            service.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--fast-rate", type=float, default=8)
    parser.add_argument("--split-bytes", type=int, default=32 * 1024 * 1024)
    args = parser.parse_args()
    run(args.minutes, args.fast_rate, args.split_bytes)


if __name__ == "__main__":
    main()
