"""zr56sim --root lays out a board root the service can start in."""

import os
import re
import subprocess
from pathlib import Path

import pytest

BUILD_DIR = Path(os.environ.get("ZR56_BUILD_DIR", "/work/main/build"))
GPIO_LINES = [
    "sys/devices/platform/gpio_sw.4/gpio_sw/PE14/data",
    "sys/devices/platform/gpio_sw.7/gpio_sw/PE12/data",
    "sys/devices/platform/gpio_sw.8/gpio_sw/PE16/data",
]
STUBS = ["reboot", "sync", "logcat", "sh"]


def sim(*args):
    return subprocess.run([str(BUILD_DIR / "zr56sim"), *map(str, args)],
                          capture_output=True, text=True, timeout=60)


def laid_out(root, *args):
    result = sim("--root", root, *args)
    assert result.returncode == 0, result.stderr
    return root


def mount_points(root):
    return [line.split()[1] for line in (root / "proc/self/mounts").read_text().splitlines()]


def calls(root):
    return (root / "sim/calls.log").read_text().splitlines()


def run_stub(root, name, *args):
    return subprocess.run([str(root / "bin" / name), *args], capture_output=True, text=True, timeout=30)


def test_layout_holds_what_start_up_reads(tmp_path):
    root = tmp_path / "board"
    result = sim("--root", root)
    assert result.returncode == 0, result.stderr
    assert str(root) in result.stdout

    for directory in ["data/local/tmp", "mnt/private", "mnt/usbhost1", "proc"]:
        assert (root / directory).is_dir(), directory
    assert list((root / "mnt/usbhost1").iterdir()) == []

    assert (root / "mnt/private/versionId").read_bytes()[:2] == b"01"
    serial = (root / "mnt/private/serial.txt").read_bytes()
    assert len(serial) >= 24 and re.fullmatch(rb"[0-9A-Za-z]{6}", serial[16:22])
    assert len((root / "mnt/private/dspversion.txt").read_bytes()) > 6
    for line in GPIO_LINES:
        assert (root / line).read_text() == "0", line

    assert "/mnt/usbhost1" not in mount_points(root)
    cpuinfo = (root / "proc/cpuinfo").read_text()
    assert re.search(r"^Serial\s*: [0-9a-f]{20,}$", cpuinfo, re.M)
    # The serial is the first run of 20 word characters the service finds.
    assert re.search(r"\w{20}", cpuinfo).group(0) in re.search(r"^Serial.*$", cpuinfo, re.M).group(0)

    for script in ["restartApp.sh", "back.sh"]:
        assert (root / "data/local/tmp" / script).is_file()
    for stub in STUBS:
        assert os.access(root / "bin" / stub, os.X_OK), stub


def test_model_and_usb_stick_options(tmp_path):
    root = laid_out(tmp_path / "board", "--model", "2B", "--usb")
    assert (root / "mnt/private/versionId").read_bytes()[:2] == b"2B"
    assert mount_points(root).count("/mnt/usbhost1") == 1


def test_stubs_record_their_calls_and_sh_runs_only_board_scripts(tmp_path):
    root = laid_out(tmp_path / "board")
    witness = tmp_path / "script-ran"
    (root / "data/local/tmp/touch.sh").write_text(f"#!/bin/sh\ntouch {witness}\n")
    host_witness = tmp_path / "host-script-ran"
    host_script = tmp_path / "host.sh"
    host_script.write_text(f"#!/bin/sh\ntouch {host_witness}\n")

    assert run_stub(root, "reboot").returncode == 0
    assert run_stub(root, "sync").returncode == 0
    for script in ["restartApp.sh", "back.sh", "touch.sh"]:
        assert run_stub(root, "sh", str(root / "data/local/tmp" / script)).returncode == 0, script
    assert witness.exists(), "a board script runs"
    assert run_stub(root, "sh", str(root / "data/local/tmp/missing.sh")).returncode != 0
    refused = run_stub(root, "sh", str(host_script))
    assert refused.returncode != 0 and "outside the board root" in refused.stderr
    assert not host_witness.exists(), "a script outside the root never runs"

    assert calls(root) == [
        "reboot",
        "sync",
        "sh /data/local/tmp/restartApp.sh",
        "restartApp.sh ran",
        "sh /data/local/tmp/back.sh",
        "back.sh ran",
        "sh /data/local/tmp/touch.sh",
        "sh /data/local/tmp/missing.sh",
        f"sh {host_script}",
    ]


def test_fail_marker_makes_a_stub_fail(tmp_path):
    root = laid_out(tmp_path / "board")
    (root / "sim/fail/reboot").touch()
    assert run_stub(root, "reboot").returncode == 1
    assert run_stub(root, "sync").returncode == 0
    assert calls(root) == ["reboot", "sync"]


def test_logcat_prints_and_keeps_running(tmp_path):
    root = laid_out(tmp_path / "board")
    proc = subprocess.Popen([str(root / "bin/logcat"), "-v", "time"], stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip()
        assert proc.poll() is None
    finally:
        proc.kill()
        proc.wait()
    assert calls(root) == ["logcat -v time"]


def test_rerun_refreshes_board_files_and_keeps_the_rest(tmp_path):
    root = laid_out(tmp_path / "board", "--usb", "--model", "02")
    (root / GPIO_LINES[0]).write_text("1")
    (root / "data/local/tmp/autoSave").write_text("{}")
    run_stub(root, "sync")

    laid_out(root)
    assert (root / GPIO_LINES[0]).read_text() == "0"
    assert "/mnt/usbhost1" not in mount_points(root)
    assert (root / "mnt/private/versionId").read_bytes()[:2] == b"01"
    assert (root / "data/local/tmp/autoSave").read_text() == "{}"
    assert calls(root) == ["sync"]


@pytest.mark.parametrize("args", [
    [],
    ["--root"],
    ["--root", "{root}", "--model"],
    ["--root", "{root}", "--model", "123"],
    ["--root", "{root}", "--model", "a "],
    ["--root", "{root}", "--bogus"],
    ["--root", "/"],
])
def test_bad_options_fail_with_a_message(tmp_path, args):
    root = tmp_path / "board"
    result = sim(*[a.format(root=root) for a in args])
    assert result.returncode != 0
    assert result.stderr.startswith("zr56sim: ")
    assert not root.exists()


def test_refuses_a_root_whose_bin_holds_other_programs(tmp_path):
    root = tmp_path / "host"
    (root / "bin").mkdir(parents=True)
    (root / "bin/sh").write_text("#!/bin/sh\necho real shell\n")
    result = sim("--root", root)
    assert result.returncode != 0 and "not a zr56sim stub" in result.stderr
    assert (root / "bin/sh").read_text() == "#!/bin/sh\necho real shell\n"
    assert sorted(p.name for p in root.iterdir()) == ["bin"]
