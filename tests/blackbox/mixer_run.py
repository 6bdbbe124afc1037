"""One service in a fresh board root with zr56sim playing the DSP and the UI
application, for benchmarks that start a mixer per measurement."""

import contextlib
import json
import tempfile
import time
from pathlib import Path

from conftest import Service, lay_out_root
from pipe_peers import PipePeers


@contextlib.contextmanager
def running_mixer(build, config, prefix="zr56bench-", timeout=90.0):
    """Yields the started Service once its MQTT client has subscribed, with
    start_seconds: from its launch to the end of its start-up. Stops the peers
    and the service afterwards."""
    with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
        root = lay_out_root(build, Path(tmp) / "root")
        (root / "data/local/tmp/config.json").write_text(json.dumps(config))
        launched = time.perf_counter()
        service = Service(build, root, Path(tmp))
        peers = None
        try:
            service.wait_started(timeout=timeout)
            service.start_seconds = time.perf_counter() - launched
            peers = PipePeers(build, root, Path(tmp), peers="dsp,ui", meter_hz=0)
            service.wait_for_log("Mqtt client subscribed", timeout=timeout)
            yield service
        finally:
            if peers:
                peers.stop()
            service.stop()
