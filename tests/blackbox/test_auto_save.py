"""The auto-save after changes: a mixer cut off without a shutdown command
(SIGKILL stands in for a power cut) comes back with its latest settings."""

import json
import time

from broker_harness import network_namespace
from conftest import lay_out_root
from test_messaging import App

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "Console": False,
          "LogFile": True, "LogLevel": 3}
FADER = "/_ch5/_output/fader"
STEP = 0.1  # seconds between two moves of the fader


def start(start_service, root):
    service = start_service(root, config=CONFIG).wait_started()
    service.wait_for_log("Mqtt client subscribed")
    return service


def cut_off(start_service, service):
    service.stop()
    start_service.running.remove(service)  # stopped on purpose


def fader_after_restart(start_service, root):
    service = start_service(root, config=CONFIG).wait_started()
    service.wait_for_log("Auto save data version valid")
    # The shared tables are written a few start-up steps after the auto-save is read.
    service.wait_for("the shared tables", lambda: service.table_path("default").exists())
    return service.table("default")[FADER]


def move(app, value):
    app.publish(f"/client/{app.id}/dataChange{FADER}", json.dumps({"Value": value}))


def saves(service):
    return [line for line in service.log_lines() if line.endswith(": Auto save data")]


def test_a_fader_that_came_to_rest_survives_a_cut_three_seconds_later(build_dir, start_service, tmp_path):
    root = lay_out_root(build_dir, tmp_path / "root")
    first = start(start_service, root)
    values = [f"-{20 + n / 10:.1f}" for n in range(10)]
    with network_namespace(first.proc.pid):
        app = App("rest")
        for value in values:
            move(app, value)
            time.sleep(STEP)
        first.wait_for_log(f"Data change {{/rest false {FADER} {FADER} {values[-1]}}}")
        app.close()
    time.sleep(3.0)  # the moment of the cut: the scenario, not a wait for a condition
    written = saves(first)
    cut_off(start_service, first)
    assert fader_after_restart(start_service, root) == values[-1], written


def test_a_fader_that_never_rests_survives_a_cut_twelve_seconds_in(build_dir, start_service, tmp_path):
    root = lay_out_root(build_dir, tmp_path / "root")
    first = start(start_service, root)
    sent = []  # (seconds since the first move, value)
    with network_namespace(first.proc.pid):
        app = App("moving")
        began = time.monotonic()
        n = 0
        while time.monotonic() - began < 12.0:
            value = f"-{20 + n / 10:.1f}"
            move(app, value)
            sent.append((time.monotonic() - began, value))
            n += 1
            time.sleep(STEP)
        written = saves(first)
        cut_off(start_service, first)
        app.close()
    restored = fader_after_restart(start_service, root)
    last_window = [value for at, value in sent if at >= sent[-1][0] - 10.0]
    assert restored in last_window, (restored, sent, written)
