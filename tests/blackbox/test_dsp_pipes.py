"""The DSP link on a running service, with zr56sim playing the DSP process and
the UI application on the pipes."""

import json
import stat

import pytest

from conftest import lay_out_root
from pipe_peers import PipePeers

# The DSP link and Debug lines; nothing else optional.
DSP_ON = {"DspBoardEnable": True, "LogFile": True, "LogLevel": 3}
PIPES = ["dspCmdPipe", "dspMeterPipe", "uiDataChangePipe", "uiCommandPipe", "uiResponsePipe",
         "uiPutDataPipe", "uiPutCommandPipe"]


def event_line(type_, topic, payload):
    return f"UI input event handle {{{type_} {topic}  {payload}}}"


@pytest.fixture(scope="module")
def linked(build_dir, module_starter, tmp_path_factory):
    """One service with its pipes, and the peers at their other ends."""
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("dsp") / "root")
    service = module_starter(root, config=DSP_ON).wait_started()
    peers = PipePeers(build_dir, root, root.parent, peers="dsp,ui", meter_hz=0)
    yield service, peers
    peers.stop()


def test_the_seven_pipes_are_fifos_every_peer_can_use(linked):
    service, _ = linked
    for name in PIPES:
        mode = (service.root / "data/local/tmp/Pipe" / name).stat().st_mode
        assert stat.S_ISFIFO(mode), name
        assert stat.S_IMODE(mode) == 0o666, name


def test_data_packet_travels_the_chain_to_the_dsp_and_back_to_the_ui(linked):
    service, peers = linked
    peers.data("/_ch1/_input/mute", "1")
    service.wait_for_log(event_line("/dataChange", "/client/android/dataChange/_ch1/_input/mute", "1"))

    par = service.table("dspMap")["/_ch1/_input/mute"]
    dsp = peers.wait_frames(service, "DSP command for ch1 mute", lambda f: f["json"]["Par"] == par, "dspCmdPipe")
    frame = dsp[0]
    # The recorded "json" is re-encoded; the payload keeps the member order.
    assert list(json.loads(frame["payload"])) == ["Par", "Value"]
    assert frame["length"] == len(frame["payload"].encode())
    assert frame["json"]["Value"] == 1

    ui = peers.wait_frames(service, "UI data change for ch1 mute",
                           lambda f: f["json"]["Uikey"] == "/_ch1/_input/mute", "uiDataChangePipe")
    assert list(json.loads(ui[0]["payload"])) == ["Client", "Uikey", "Module", "Submodule", "Para", "Value", "Ghost"]
    assert {(f["json"]["Client"], f["json"]["Value"], f["json"]["Ghost"]) for f in ui} == {("/android", "1", 0)}
    assert ("/_ch1", "/_input", "/mute") in {(f["json"]["Module"], f["json"]["Submodule"], f["json"]["Para"])
                                             for f in ui}


def test_command_packet_becomes_a_command_with_its_response_id(linked):
    service, peers = linked
    peers.command("/_system/_scene/get", "", "r7")
    service.wait_for_log(event_line("/command", "/client/android/command/_system/_scene/get",
                                    '{"ResponseTopic":"r7","Value":""}'))


def test_packets_of_one_write_become_events_in_order(linked):
    service, peers = linked
    peers.send_ok({"cmd": "data", "packets": [["/_ch2/_output/fader", "-12.5", ""], ["/_ch3/_output/fader", "-3", ""]]})
    second = event_line("/dataChange", "/client/android/dataChange/_ch3/_output/fader", "-3")
    service.wait_for_log(second)
    lines = service.log_lines()
    first = event_line("/dataChange", "/client/android/dataChange/_ch2/_output/fader", "-12.5")
    assert [i for i, line in enumerate(lines) if line.endswith(first)] < \
           [i for i, line in enumerate(lines) if line.endswith(second)]


@pytest.mark.parametrize(
    "bad",
    [
        b"|11/_ch1/_in",                  # cut by the end of the write
        b"|FF/_ch1/_input/mute,011,00",   # lengths pointing past the bytes
        b"|0A/_ch1/mute,011,00",          # a key of two segments
    ],
    ids=["cut", "length-beyond", "two-segments"],
)
def test_malformed_packet_is_dropped_and_the_reader_goes_on(linked, bad):
    service, peers = linked
    marker = f"/_ch4/_output/fader"
    value = str(len(bad))
    peers.raw("data", bad)
    peers.data(marker, value)
    service.wait_for_log(event_line("/dataChange", "/client/android/dataChange" + marker, value))
    assert not any("/_ch1/_in " in line or "/client/android/dataChange/_ch1/mute" in line
                   for line in service.log_lines())
    service.check_alive()


def test_the_ui_application_closing_and_reopening_its_pipes(linked):
    service, peers = linked
    peers.data("/_ch9/_output/fader", "-9")
    service.wait_for_log(event_line("/dataChange", "/client/android/dataChange/_ch9/_output/fader", "-9"))
    peers.send_ok({"cmd": "reopen"})
    # No writer left on the data pipe: its reader must block, not spin on end-of-file.
    service.wait_asleep("no writer on the data pipe")
    peers.data("/_ch9/_output/fader", "-19")
    peers.command("/_system/_scene/get", "", "after-reopen")
    service.wait_for_log(event_line("/dataChange", "/client/android/dataChange/_ch9/_output/fader", "-19"))
    service.wait_for_log(event_line("/command", "/client/android/command/_system/_scene/get",
                                    '{"ResponseTopic":"after-reopen","Value":""}'))
    service.check_alive()


def test_version_keys_without_surface_and_bridge(linked):
    service, _ = linked
    default = service.table("default")
    assert default["/_system/_default/serviceVer"] == "Service:   V0.4.2"
    assert default["/_system/_default/cbVer"] == "CBFW:      V0.0"
    assert default["/_system/_default/bridgeVer"] == "BridgeFW:  V0.0"
    assert "/_system/_default/expIoVer" not in default
    dsp_version = (service.root / "mnt/private/dspversion.txt").read_bytes()[6:].decode()
    assert f"versions\n0.4.2\n{dsp_version}\n0.0\n0.0\n".encode() in service.log_bytes()


def test_without_the_dsp_link_no_pipe_exists_and_nothing_blocks(board_root, start_service):
    config = dict(DSP_ON, DspBoardEnable=False)
    service = start_service(board_root, config=config).wait_started()
    # Only the recorder's own pipe, which it makes in every configuration.
    assert [p.name for p in (board_root / "data/local/tmp/Pipe").iterdir()] == ["recordData"]
    for line in ("Dsp meter thread", "Dsp message read thread", "Dsp pipe write thread"):
        service.wait_for_log(line)
    # The store is still there for everyone else.
    assert service.table("default")["/_system/_default/serviceVer"] == "Service:   V0.4.2"
