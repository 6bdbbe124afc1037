"""State files under SIGKILL: for every kind of state write, a few kills at
random moments while the service writes it; each file stays whole and the
service starts again from it. bench/crash/run.py runs the same with 100
kills per kind."""

import importlib.util

import pytest

from conftest import REPO

_spec = importlib.util.spec_from_file_location("crash_run", REPO / "bench" / "crash" / "run.py")
crash = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(crash)

KILLS = 3


@pytest.mark.parametrize("kind", sorted(crash.KINDS))
def test_a_kill_leaves_every_file_whole_and_startable(build_dir, kind):
    tally = crash.run_kind(kind, KILLS, seed=56)
    assert (tally.torn, tally.leftovers, tally.failed_starts, tally.failed_drives) == (0, 0, 0, 0), \
        "\n".join(tally.notes)
    assert tally.kills == KILLS
    # The kills fell while the service wrote: some state the benchmark sent was found written.
    assert tally.contents, "no sent state seen written before any kill"
