"""Supervision on a whole start: the service restarts the UI application, the
simulated application boots the DSP and reports ready, and keep-alives keep it
so; once they stop, the application is restarted."""

from conftest import lay_out_root
from pipe_peers import PipePeers

CONFIG = {"DspBoardEnable": True, "RestartApp": True, "DaemonEnable": True, "LogFile": True, "LogLevel": 3}
MUTE_LINE = "sys/devices/platform/gpio_sw.4/gpio_sw/PE14/data"


def restarts(service):
    # The script's own record: it ran, not only that sh was asked to run it.
    return service.calls().count("restartApp.sh ran")


def test_app_boots_and_is_restarted_when_keep_alives_stop(build_dir, start_service, tmp_path):
    root = lay_out_root(build_dir, tmp_path / "root")
    service = start_service(root, config=CONFIG).wait_started()
    peers = PipePeers(build_dir, root, root.parent, peers="dsp,ui", meter_hz=0)
    try:
        service.wait_for_log("Dsp booted")
        service.wait_for_log("UI ready received")
        service.wait_for("the audio outputs released", lambda: (service.view / MUTE_LINE).read_text() == "1")
        service.wait_for_log("Keep alive received")
        assert restarts(service) == 1
        assert "reboot" not in " ".join(service.calls())

        peers.send_ok({"cmd": "app", "mode": "stall"})
        service.wait_for_log("Keep alive timeout", timeout=60)
        service.wait_for("a second restart of the application", lambda: restarts(service) == 2)
        assert "Restart app boot dsp false" in "\n".join(service.log_lines())
    finally:
        peers.stop()
