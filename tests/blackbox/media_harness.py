"""A mixer with the simulated media engine and a simulated USB stick.

The stick is the board root's mnt/usbhost1 with its mount-table line; a test
that needs a small stick mounts a size-limited tmpfs there inside the
service's own mount namespace. Recorded frames carry a running counter
(frame k holds k as a 32-bit little-endian number), so a file can be checked
frame by frame.
"""

import array
import subprocess
import wave

from pipe_peers import PipePeers

USB = "mnt/usbhost1"
MOUNTS = "proc/self/mounts"
STICK_LINE = "/dev/sda1 /mnt/usbhost1 vfat rw,relatime,fmask=0000,dmask=0000 0 0\n"
BLOCK = 8192
FRAMES_PER_BLOCK = BLOCK // 4
HALF_BLOCKS = 256
RECORD_MIN_SIZE = 317520000
LOW_SPACE = "USB storage remain size is less then 30 mins recording"
CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "Console": True,
          "LogFile": True, "LogLevel": 3}


def plug_stick(root, plugged=True):
    """The mount table with or without the stick's line."""
    table = root / MOUNTS
    lines = [line for line in table.read_text().splitlines(keepends=True) if "/mnt/usbhost1 " not in line]
    table.write_text("".join(lines) + (STICK_LINE if plugged else ""))


def mount_small_stick(service, size):
    """A tmpfs of size bytes as the stick, seen by the service only."""
    target = str(service.root / USB)
    subprocess.run(["nsenter", "-t", str(service.proc.pid), "-m", "sh", "-c",
                    f"umount {target} 2>/dev/null; mount -t tmpfs -o size={size} stick {target}"], check=True)


def media_peers(build_dir, root):
    return PipePeers(build_dir, root, root.parent, peers="dsp,ui,media", meter_hz=0)


class Engine:
    """The media engine of the simulator, and what the service sent it."""

    def __init__(self, service, peers):
        self.service, self.peers = service, peers
        self.mark = 0

    def configure(self, rate=0, limit=-1):
        self.peers.send_ok({"cmd": "media", "rate": rate, "limit": limit, "reset-max": True})

    def stats(self):
        return self.peers.send_ok({"cmd": "media-stats"})["media"]

    def set_mark(self):
        """Later waits only look at frames the service writes from now on."""
        self.peers.send_ok({"cmd": "ping"})
        self.mark = max([f.get("seq", 0) for f in self.peers.frames("uiCommandPipe")], default=0)

    def commands(self):
        return [f["json"] for f in self.peers.frames("uiCommandPipe") if f.get("seq", 0) > self.mark]

    def wait_command(self, what, **fields):
        def found():
            self.peers.send_ok({"cmd": "ping"})
            return [c for c in self.commands() if all(c.get(k) == v for k, v in fields.items())]
        return self.service.wait_for(what, found, timeout=60)[0]

    def wait_sent(self, blocks):
        """The engine wrote blocks and the service has read them all."""
        self.service.wait_for(f"{blocks} blocks sent and read", lambda: (
            lambda s: s["sentBlocks"] == blocks and s["pending"] == 0)(self.stats()), timeout=120)

    def record(self, stop=True):
        """rec, then (optionally) stopRec, from the UI application; returns after the
        stopped state once the file is complete."""
        self.set_mark()
        self.peers.command("/_recorder/_transport/rec", "")
        self.wait_command("recording started", Submodule="stat", Para="record", Value="recording")
        if stop:
            self.stop()

    def stop(self):
        self.set_mark()
        self.peers.command("/_recorder/_transport/stopRec", "")
        self.wait_command("recording stopped", Submodule="stat", Para="record", Value="idle")


def recordings(service):
    return sorted((service.view / USB).glob("rec_*.wav"))


def read_wav(path):
    with wave.open(str(path), "rb") as w:
        params = (w.getnchannels(), w.getsampwidth(), w.getframerate())
        frames = w.readframes(w.getnframes())
        return params, w.getnframes(), frames


def counters(frames):
    values = array.array("I")
    values.frombytes(frames)
    return values


def in_recorded_order(parts):
    """read_wav results of the files of one recording, by their first counter."""
    return sorted(parts, key=lambda part: int.from_bytes(part[2][:4], "little"))


def assert_counts_from(frames, first):
    """The frames carry first, first+1, ... without gap or repeat."""
    values = counters(frames)
    expected = array.array("I", range(first, first + len(values)))
    if values != expected:
        bad = next(i for i in range(len(values)) if values[i] != expected[i])
        raise AssertionError(f"frame {bad} holds {values[bad]}, expected {expected[bad]}")
    return len(values)
