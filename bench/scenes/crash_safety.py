"""Crash safety of the scene and library files: the service is killed with
SIGKILL at random moments while it saves scenes and library slots, and after
every kill each file must hold the old or the new content, whole.

Usage (as root): python3 bench/scenes/crash_safety.py [BUILD_DIR] [LIVES] [SAVES_PER_LIFE]
Exits non-zero when a file is torn or missing after it was written once.
"""

import json
import random
import shutil
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "blackbox"))
from conftest import TMP, Service, compact_json, lay_out_root  # noqa: E402

FADER = "/_ch1/_output/fader"
GAIN = "/_ch1/_peq/peqHfGain"


def check(path, key, sent, seen):
    """The file is absent (never written) or a whole save holding a value sent."""
    if not path.exists():
        return "missing" if seen else None
    text = path.read_text()
    try:
        content = json.loads(text)
    except ValueError:
        return f"torn: {text[:80]!r}"
    if text != compact_json(content) or not all(isinstance(v, str) for v in content.values()):
        return "not a whole save"
    if content.get(key) not in sent:
        return f"unexpected value {content.get(key)!r}"
    seen.add(content[key])
    return None


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else REPO / "build").resolve()
    lives = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    per_life = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    work = Path(tempfile.mkdtemp(prefix="zr56crash."))
    root = lay_out_root(build, work / "root")
    (root / TMP / "config.json").write_text(json.dumps({"Console": True, "LogFile": True, "LogLevel": 1}))
    scene, slot = root / TMP / "scene" / "Crash", root / TMP / "lib" / "peqLib0"
    sent_fader, sent_gain = {"0"}, {"0"}
    seen_scene, seen_slot = set(), set()
    failures, kills = [], 0
    for life in range(lives):
        (root / TMP / "serviceLog").unlink(missing_ok=True)
        service = Service(build, root, work)
        service.wait_started()
        lines = []
        for k in range(per_life):
            value = f"-{life}.{k}"
            sent_fader.add(value)
            sent_gain.add(value)
            lines += [f"setData {FADER} {value}",
                      'uiCommand /client/crash/command/_system/_scene/save {"Value":"Crash"}',
                      f"setData {GAIN} {value}",
                      'uiCommand /client/crash/command/_system/_peqLib/save {"Value":"/ch1/1"}']
        service.proc.stdin.write(("\n".join(lines) + "\n").encode())
        service.proc.stdin.flush()
        time.sleep(random.uniform(0, 0.4))
        service.stop()
        kills += 1
        for path, key, sent, seen in ((scene, FADER, sent_fader, seen_scene), (slot, "/_peq/peqHfGain", sent_gain, seen_slot)):
            problem = check(path, key, sent, seen)
            if problem:
                failures.append(f"life {life}: {path.name}: {problem}")
    leftovers = [p.name for p in (root / TMP / "scene").iterdir() if p.name != "Crash"]
    print(f"kills {kills}, saves sent {lives * per_life} scene + {lives * per_life} library, "
          f"distinct contents seen: scene {len(seen_scene)}, slot {len(seen_slot)}, "
          f"stray files in the scene directory: {leftovers}, failures: {len(failures)}")
    for f in failures:
        print(f)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failures or leftovers else 0


if __name__ == "__main__":
    sys.exit(main())
