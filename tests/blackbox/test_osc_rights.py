"""OSC sources under logins and rights: the configuration maps a source
address to a rights user, whose rights decide as for an MQTT app; a source
that maps to no user is refused while rights are on."""

import json
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import lay_out_root
from osc_peer import GATEWAY, OscPeer, osc_message, raw_replies, raw_socket
from test_messaging import running_mixer

EXAMPLE_RIGHTS = Path(__file__).resolve().parents[2] / "docs/broker/rights"
MIXER = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "LogFile": True, "LogLevel": 3,
         "OscEnable": True, "OscUsers": [{"cidr": "127.0.0.1", "user": "musician2"}]}
OWN_SEND = "/_ch3/_send/sendBus2Gain"  # musician2's own mix
NOT_THEIRS = "/_ch1/_output/mute"


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    work = tmp_path_factory.mktemp("oscrights")
    subprocess.run(["mosquitto_passwd", "-c", "-b", str(work / "passwords"), "musician2", "m2 pass"], check=True,
                   capture_output=True)
    shutil.copy(EXAMPLE_RIGHTS, work / "rights")
    (work / "broker.json").write_text(json.dumps({"port": "1883", "wsPort": "1888", "wsPath": "/ws",
                                                  "passwordFile": str(work / "passwords"),
                                                  "rightsFile": str(work / "rights")}))
    root = lay_out_root(build_dir, work / "root")
    starter = lambda root, config=None: module_starter(root, config=config, args=["-c", str(work / "broker.json")])
    for service, peers, _ in running_mixer(build_dir, starter, root, MIXER, lambda: []):
        service.wait_for_log("OSC gateway listening on UDP port 10023")
        yield service, peers


def test_a_mapped_source_changes_what_its_user_may(mixer):
    service, peers = mixer
    osc = OscPeer()
    try:
        since = len(peers.frames("dspCmdPipe"))
        osc.send(NOT_THEIRS, 1)
        osc.send(OWN_SEND, "-12.5")
        peers.frames_before(service, "the own send on the DSP pipe", lambda f: f["json"]["Value"] == -12.5,
                            "dspCmdPipe", since)
        assert osc.ask(OWN_SEND)[1][1] == "-12.5"
        assert osc.ask(NOT_THEIRS)[1] == (0,)
        assert not [f for f in peers.frames("dspCmdPipe")[since:] if f["json"]["Par"] == 1322]
        service.wait_for_log("Refused, no right:")
    finally:
        osc.free()


def test_a_source_without_a_user_is_refused(mixer):
    service, peers = mixer
    mark = service.log_mark()
    since = len(peers.frames("dspCmdPipe"))
    stranger = raw_socket("127.0.0.3")
    stranger.sendto(osc_message(OWN_SEND, "-3"), GATEWAY)
    stranger.sendto(osc_message(OWN_SEND), GATEWAY)
    assert raw_replies(stranger, 1.0) == []
    stranger.close()
    service.wait_for_log("OSC source maps to no rights user, refused: 127.0.0.3", since=mark)
    assert peers.frames("dspCmdPipe")[since:] == []
