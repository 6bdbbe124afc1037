"""Commands through the dispatcher, end to end: apps over MQTT, the UI
application over its pipes, the developer console on standard input."""

import fcntl
import json
import struct
import termios

import pytest

from broker_harness import network_namespace
from conftest import lay_out_root
from test_messaging import App, running_mixer

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "Console": True,
          "LogFile": True, "LogLevel": 3}
SAMPLE_RATE_LINE = "sys/devices/platform/gpio_sw.7/gpio_sw/PE12/data"


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("cmd") / "root")
    for service, peers, (app,) in running_mixer(build_dir, module_starter, root, CONFIG,
                                                 lambda: [App("app7", ["/dm/app7/response/+", "/dm/app7/command/+/+/+"])]):
        yield service, peers, app


def command(app, key, value, reply=""):
    payload = json.dumps({"ResponseTopic": reply, "Value": value}) if reply else value
    app.publish(f"/client/{app.id}/command{key}", payload)


def test_unknown_command_is_stored_forwarded_and_echoed(mixer):
    service, peers, app = mixer
    command(app, "/_foo/_bar/baz", "42")
    frames = peers.wait_frames(service, "forwarded command", lambda f: f["json"]["Module"] == "foo", "uiCommandPipe")
    assert frames[0]["json"] == {"Client": "app7", "Module": "foo", "Submodule": "bar", "Para": "baz", "Value": "42"}
    service.wait_console_value("/_foo/_bar/baz", "42")


def test_replies_go_where_the_request_came_from(mixer):
    service, peers, app = mixer
    app.drain()
    command(app, "/_system/_default/getUsbMassStorageStat", "", reply="u1")
    assert app.next_message() == ("/dm/app7/response/u1", "false")
    command(app, "/_system/_scene/get", "")  # no reply topic: no reply
    command(app, "/_system/_scene/get", "", reply="g1")
    assert app.next_message() == ("/dm/app7/response/g1", '{"Scenes":null}')

    peers.command("/_system/_scene/get", "", "r7")
    frames = peers.wait_frames(service, "reply on the response pipe", lambda f: True, "uiResponsePipe")
    assert frames[0]["json"] == {"ResponseID": "r7", "Payload": '{"Scenes":null}'}


def test_board_rows(mixer):
    service, peers, app = mixer
    command(app, "/_system/_default/dspVer", "1.0.3")
    service.wait_console_value("/_system/_default/dspVer", "DSPFW:     V1.0.3")

    command(app, "/_system/_default/sampleRate", "44")
    service.wait_for("the 44.1 kHz line", lambda: (service.view / SAMPLE_RATE_LINE).read_text() == "1")

    command(app, "/_system/_default/keyCode", "4")
    service.wait_for("the back key script ran", lambda: "back.sh ran" in service.calls())
    assert "sh /data/local/tmp/back.sh" in service.calls()
    # Logged once the script has returned, so possibly after its trace is seen.
    service.wait_for("the key code line", lambda: any(
        line.endswith("Keycode received 4 sh /data/local/tmp/back.sh") for line in service.log_lines()))


def test_console_writes_the_dsp_queue(mixer):
    service, peers, _ = mixer
    service.proc.stdin.write(b"setDsp 274 4 0\n")
    service.proc.stdin.flush()
    assert peers.wait_frames(service, "console DSP command",
                             lambda f: f["json"] == {"Par": 17956868, "Value": 0}, "dspCmdPipe")


def test_shutdown_auto_save_is_loaded_at_the_next_start(build_dir, start_service, tmp_path):
    root = lay_out_root(build_dir, tmp_path / "root")
    first = start_service(root, config=CONFIG | {"Console": False}).wait_started()
    first.wait_for_log("Mqtt client subscribed")
    with network_namespace(first.proc.pid):
        app = App("saver")
        app.publish("/client/saver/dataChange/_ch5/_output/fader", json.dumps({"Value": "-7.5"}))
        first.wait_for_log("Data change {/saver false /_ch5/_output/fader /_ch5/_output/fader -7.5}")
        app.publish("/client/saver/command/_system/_default/shutdown", "")
        first.wait_for("the auto-save", lambda: (first.tmp / "autoSave").exists())
        app.close()
    first.stop()
    start_service.running.remove(first)  # stopped on purpose

    second = start_service(root, config=CONFIG | {"Console": False}).wait_started()
    second.wait_for_log("Auto save data version valid")
    # The shared tables are written a few start-up steps after the auto-save is read.
    second.wait_for("the shared tables", lambda: second.table_path("default").exists())
    assert second.table("default")["/_ch5/_output/fader"] == "-7.5"


def test_console_off_never_reads_standard_input(build_dir, start_service, tmp_path):
    root = lay_out_root(build_dir, tmp_path / "root")
    service = start_service(root, config={"LogFile": True, "LogLevel": 2}).wait_started()
    service.proc.stdin.write(b"setData /_ch1/_output/fader 3\n")
    service.proc.stdin.flush()
    # A thread reading standard input would be ready to run until it had the line.
    service.wait_asleep("the line on standard input left alone")
    unread = struct.unpack("i", fcntl.ioctl(service.proc.stdin.fileno(), termios.FIONREAD, b"\0" * 4))[0]
    assert unread == len(b"setData /_ch1/_output/fader 3\n")
