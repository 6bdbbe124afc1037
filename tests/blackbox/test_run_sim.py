"""The run command's banner names only what is really there: every endpoint
it lists accepts connections."""

import os
import re
import signal
import subprocess
import time

from conftest import REPO
from netns import connect_in


def test_banner_lists_endpoints_that_answer(build_dir, tmp_path):
    env = dict(os.environ, ZR56_BUILD_DIR=str(build_dir))
    proc = subprocess.Popen(
        ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
         str(REPO / "scripts/run-sim.sh"), str(tmp_path / "root")],
        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        banner = []
        deadline = time.monotonic() + 60
        for line in iter(proc.stdout.readline, b""):
            banner.append(line.decode())
            if "Ctrl-C" in banner[-1] or time.monotonic() > deadline:
                break
        text = "".join(banner)
        assert "Ctrl-C" in text, text
        assert "exist yet" not in text and "still being built" not in text, text
        ports = sorted({int(p) for p in re.findall(r"localhost:(\d+)", text)})
        assert ports == [1883, 1888, 1889, 8080, 8888], text
        for port in ports:
            connect_in(proc.pid, port, listen_timeout=90).close()
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
