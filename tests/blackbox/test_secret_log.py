"""The access-point password never reaches a log: set through an app, the UI
application's pipe and the console, read back, at the most verbose level, no
log file and neither standard stream holds it."""

import json

import pytest

from conftest import lay_out_root
from test_messaging import App, running_mixer

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "Console": True,
          "LogFile": True, "LogLevel": 3}
KEY = "/_system/_default/apPwd"


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("secret") / "root")
    for service, peers, (app,) in running_mixer(build_dir, module_starter, root, CONFIG, lambda: [
            App("app1", ["/dm/app1/command/+/+/+", "/dm/app1/statusResponse/+"])]):
        yield service, peers, app


def wait_echo(app, value):
    """An app sees the command echo carrying the new password."""
    while True:
        topic, payload = app.next_message()
        if topic == "/dm/app1/command/_system/_default/apPwd" and value in payload:
            return


def read_back(app, tag):
    app.publish("/client/app1/statusRequest/", json.dumps({"ResponseTopic": tag, "Para": [
        {"ModuleName": "system", "SubModuleName": "default", "ParaName": "apPwd"}]}))
    while True:
        topic, payload = app.next_message()
        if topic == f"/dm/app1/statusResponse/{tag}":
            return payload


def console(service, line):
    service.proc.stdin.write((line + "\n").encode())
    service.proc.stdin.flush()


def every_log(service):
    """Every log file the service writes, and its standard output and error."""
    logs = {name: (service.tmp / name).read_bytes()
            for name in ("serviceLog", "serviceLog_last", "logcat", "logcat_last") if (service.tmp / name).exists()}
    logs["stdout"] = service.stdout()
    logs["stderr"] = service.stderr()
    return logs


def test_password_is_masked_in_every_log(mixer):
    service, peers, app = mixer
    secrets = ["mqttPw-4711x", "pipePw-0815x", "consoleCmdPw-2323x", "consoleSetPw-9191x"]

    # An app sets it; the UI application gets the command frame with it.
    app.publish(f"/client/app1/command{KEY}", secrets[0])
    peers.wait_frames(service, "the password command to the UI application",
                      lambda f: f["json"].get("Para") == "apPwd" and f["json"].get("Value") == secrets[0],
                      "uiCommandPipe")
    assert secrets[0] in read_back(app, "r1")

    # The UI application sets it on its command pipe.
    peers.command(KEY, secrets[1])
    wait_echo(app, secrets[1])
    assert secrets[1] in read_back(app, "r2")

    # The console, as a UI command and as a direct store write.
    console(service, f"uiCommand /client/con/command{KEY} {secrets[2]}")
    wait_echo(app, secrets[2])
    console(service, f"setData {KEY} {secrets[3]}")
    console(service, f"getData {KEY}")
    service.wait_for_log(f"Get data {KEY} ******")
    assert secrets[3] in read_back(app, "r3")

    logs = every_log(service)
    assert b"******" in logs["serviceLog"], "the password lines were logged, masked"
    for name, content in logs.items():
        for secret in secrets:
            leaks = [line for line in content.split(b"\n") if secret.encode() in line]
            assert not leaks, f"{secret} in {name}: {leaks}"
