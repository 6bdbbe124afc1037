#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own, or a sibling of
its own layer: a folder includes only folders below it.

Each line of LAYERS is one layer, bottom first; folders on one line are
siblings and include each other only where ALLOWED says so. sim/, tests/ and
bench/ are outside the layers: they may include anything, nothing layered may
include them.
"""
import os
import re
import sys

LAYERS = """
platform
logger
board web
dsp
data
cb mqttBroker
mqtt
system_state
msg
surface fx scene media osc
service
"""

# (from, to) pairs of siblings that may include each other.
ALLOWED = set()

OUTSIDE = {"sim", "tests", "bench"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    os.chdir(root)
    layer_of = {}
    for level, line in enumerate(l for l in LAYERS.splitlines() if l.strip()):
        for folder in line.split():
            layer_of[folder] = level
    faults = []
    for folder in sorted(layer_of):
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames[:] = sorted(d for d in dirnames if d != "node_modules")
            for name in sorted(filenames):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, text in enumerate(f, 1):
                        m = INCLUDE.match(text)
                        if not m or m.group(1) == folder:
                            continue
                        target = m.group(1)
                        if target in OUTSIDE:
                            why = "a folder outside the layers"
                        elif target not in layer_of:
                            continue  # a library's own path, e.g. "boost/..."
                        elif layer_of[target] > layer_of[folder]:
                            why = "a folder above"
                        elif layer_of[target] == layer_of[folder] and (folder, target) not in ALLOWED:
                            why = "a sibling of the same layer"
                        else:
                            continue
                        faults.append(f"{path}:{number}: includes {why}: {text.strip()}")
    for fault in faults:
        print(fault)
    sys.stdout.flush()
    if faults:
        print(f"check-layers: {len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("check-layers: every folder includes only folders below it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
