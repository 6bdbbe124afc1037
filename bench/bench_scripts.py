"""Loads another benchmark's script (bench/<name>/run.py) as a module: they
are scripts, not a package, and share their load generators and mixers."""

import importlib.util
from pathlib import Path

BENCH = Path(__file__).resolve().parent


def load_bench(name):
    spec = importlib.util.spec_from_file_location(f"{name}_bench", BENCH / name / "run.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
