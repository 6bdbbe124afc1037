"""zr56sim playing the control-surface and bridge firmware on pseudo-terminals
under a board root (see sim/serial_peers.h). Start it before the service: the
service opens the ports at start-up."""

import json

from pipe_peers import SimPeers


class SerialPeers(SimPeers):
    def __init__(self, build_dir, root, workdir):
        super().__init__(build_dir, root, workdir, "surface,bridge")
        ready = self._reply(30)
        assert ready == {"reply": "ready"}, ready
        self._offset = 0
        self._records = []

    def ok(self, command):
        reply = self.send(command)
        assert reply.get("reply") == "ok", f"zr56sim refused {command}: {reply}"
        return reply

    def press(self, button):
        return self.ok({"cmd": "press", "button": button})

    def release(self, button):
        return self.ok({"cmd": "release", "button": button})

    def tap(self, button):
        return self.ok({"cmd": "tap", "button": button})

    def fader(self, fader, pos):
        return self.ok({"cmd": "fader", "fader": fader, "pos": pos})

    def fader_release(self, fader):
        return self.ok({"cmd": "fader-release", "fader": fader})

    def encoder(self, steps, fine=False):
        return self.ok({"cmd": "encoder", "steps": steps, "fine": fine})

    def reply_mode(self, mode):
        return self.ok({"cmd": "reply", "mode": mode})

    def stats(self):
        return self.ok({"cmd": "stats"})

    # --- what the service sent -----------------------------------------------------

    def records(self, kind=None, peer=None):
        """Recorded lines (dicts) so far; read on from where the last call stopped."""
        with open(self.record_path, "rb") as f:
            f.seek(self._offset)
            chunk = f.read()
        complete = chunk.rfind(b"\n") + 1
        self._offset += complete
        self._records += [json.loads(line) for line in chunk[:complete].splitlines() if line.strip()]
        return [r for r in self._records if (kind is None or r["kind"] == kind) and (peer is None or r["peer"] == peer)]

    def states(self):
        return self.records("state", "surface")

    def mark(self):
        """Number of state frames so far, to look only at later ones."""
        return len(self.states())

    def wait_state(self, service, what, predicate, since=0, timeout=30.0):
        """The first state frame after `since` that satisfies predicate."""
        return service.wait_for(what, lambda: next((s for s in self.states()[since:] if predicate(s)), None), timeout)

    def wait_frames(self, service, count, since=None):
        """Waits until count more state frames have come; returns them."""
        start = self.mark() if since is None else since
        return service.wait_for(f"{count} state frames", lambda: self.states()[start:start + count]
                                if len(self.states()) >= start + count else None)
