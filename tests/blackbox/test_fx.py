"""Insert effects and the routing preset, end to end: apps over MQTT, the UI
application's notifications over its pipe, and the DSP frames that zr56sim
records."""

import json

import pytest

from conftest import lay_out_root
from test_messaging import App, running_mixer

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "Console": True,
          "LogFile": True, "LogLevel": 3}


def insert_entry(dsp_module):
    return dsp_module * 65536 + 1325


CH1, CH3, CH5, BUS2 = insert_entry(0), insert_entry(2), insert_entry(4), insert_entry(129)
REVERB1_LINK, REVERB2_LINK, DELAY1_LINK, GEQ2_LINK = 16777216, 16842752, 16777248, 16842816
MARK_FADER = 15 * 65536 + 1324
OUT1 = 17825792
MARK_SOURCES = [("bus1", 21), ("ch5", 5)]


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("fx") / "root")
    for service, peers, (app, watcher) in running_mixer(build_dir, module_starter, root, CONFIG, lambda: [
            App("fxapp", ["/dm/fxapp/dataChange/+/+/+", "/dm/fxapp/command/+/+/+"]),
            App("watcher", ["/dm/watcher/dataChange/_ch3/+/+", "/dm/watcher/command/+/+/+"])]):
        yield service, peers, app, watcher


class DspPipe:
    """The frames the DSP pipe gets from now on, taken up to a marker frame:
    a fader change of ch16 from the app, or a routing change through the UI
    application's command pipe, whichever way the action itself came."""

    marks = 0

    def __init__(self, service, peers, app=None):
        self.service, self.peers, self.app = service, peers, app
        self.start = len(peers.frames("dspCmdPipe"))

    def _mark(self):
        DspPipe.marks += 1
        if self.app is not None:
            value = -(10 + DspPipe.marks % 40) - 0.5
            self.app.publish(f"/client/{self.app.id}/dataChange/_ch16/_output/fader", json.dumps({"Value": str(value)}))
            return lambda f: f["json"] == {"Par": MARK_FADER, "Value": value}
        source, value = MARK_SOURCES[DspPipe.marks % 2]
        self.peers.command("/_routing/_localOut/out1", source)
        return lambda f: f["json"] == {"Par": OUT1, "Value": value}

    def exactly(self, count, what):
        frames, self.start = self.peers.frames_before(self.service, what, self._mark(), "dspCmdPipe", self.start)
        got = [(f["json"]["Par"], f["json"]["Value"]) for f in frames]
        assert len(got) == count, (what, got)
        return got


def insert(app, mod, slot, fx):
    app.publish(f"/client/{app.id}/dataChange/_{mod}/_input/{slot}", json.dumps({"Value": fx}))


# Runs first: every slot of the fresh store is empty.
def test_audio_ready_and_sync_finish_resend_every_chain(mixer):
    service, peers, _, _ = mixer
    all_off = [(insert_entry(m), 0) for m in [*range(18), *range(128, 136), 255]]
    for para, extra in (("audioReady", []), ("syncDataFinish", [(17956868, 0)])):
        dsp = DspPipe(service, peers)
        peers.command(f"/_system/_default/{para}", "")
        assert dsp.exactly(27 + len(extra), para) == all_off + extra, para


def test_moving_an_effect_gives_four_frames_in_order(mixer):
    service, peers, app, watcher = mixer
    dsp = DspPipe(service, peers, app)
    insert(app, "ch1", "insertSlot1", "reverb1")
    assert dsp.exactly(2, "reverb1 into ch1") == [(CH1, 1), (REVERB1_LINK, 1)]
    app.drain()
    watcher.drain()

    insert(app, "ch3", "insertSlot1", "reverb1")
    assert dsp.exactly(4, "reverb1 to ch3") == [(CH1, 0), (REVERB1_LINK, 0), (CH3, 1), (REVERB1_LINK, 3)]
    # The requester hears its own change too: the service made these changes.
    assert [m for m in app.drain() if "Tiny" not in m[0]] == [
        ("/dm/fxapp/dataChange/_ch1/_input/insertSlot1", '{"Value":"off"}'),
        ("/dm/fxapp/dataChange/_reverb1/_reverb/reverbLink", '{"Value":"off"}'),
        ("/dm/fxapp/dataChange/_ch3/_input/insertSlot1", '{"Value":"reverb1"}'),
        ("/dm/fxapp/dataChange/_reverb1/_reverb/reverbLink", '{"Value":"/ch3/insertSlot1"}')]
    assert ("/dm/watcher/dataChange/_ch3/_input/insertSlot1", '{"Value":"reverb1"}') in watcher.drain()
    service.wait_console_value("/_reverb1/_reverb/reverbLink", "/ch3/insertSlot1")
    service.wait_console_value("/_ch1/_input/insertSlot1", "off")


# Each step: an insert request, then exactly the DSP frames it must give; at
# the end one stored value.
INSERT_SEQUENCES = {
    "bus with two slots": ("/_delay1/_delay/delayLink", "/bus2/insertSlot2", [
        ("bus2", "insertSlot1", "reverb2", [(BUS2, 5), (REVERB2_LINK, 20)]),
        ("bus2", "insertSlot2", "delay1", [(BUS2, 5), (REVERB2_LINK, 30), (DELAY1_LINK, 20)]),
        ("bus2", "insertSlot1", "off", [(BUS2, 0), (REVERB2_LINK, 0), (BUS2, 3), (DELAY1_LINK, 20)]),
    ]),
    "re-insert, then off into an occupied slot": ("/_ch5/_input/insertSlot1", "off", [
        ("ch5", "insertSlot1", "geq2", [(CH5, 8), (GEQ2_LINK, 5)]),
        ("ch5", "insertSlot1", "geq2", [(CH5, 0), (GEQ2_LINK, 0), (CH5, 8), (GEQ2_LINK, 5)]),
        ("ch5", "insertSlot1", "off", [(CH5, 0), (GEQ2_LINK, 0), (CH5, 0)]),
    ]),
}


@pytest.mark.parametrize("sequence", INSERT_SEQUENCES)
def test_insert_sequences(mixer, sequence):
    service, peers, app, _ = mixer
    dsp = DspPipe(service, peers, app)
    key, value, steps = INSERT_SEQUENCES[sequence]
    for mod, slot, fx, expected in steps:
        insert(app, mod, slot, fx)
        assert dsp.exactly(len(expected), f"{fx} into {mod} {slot}") == expected
    service.wait_console_value(key, value)


def test_requests_naming_no_slot_or_effect_are_refused(mixer):
    service, peers, app, _ = mixer
    dsp = DspPipe(service, peers, app)
    insert(app, "ch2", "insertSlot1", "chorus1")
    insert(app, "vca1", "insertSlot1", "reverb1")
    service.wait_for_log("Insert refused, unknown effect: chorus1")
    service.wait_for_log("Insert refused, no module with insert slots: vca1")
    assert dsp.exactly(0, "nothing") == []
    service.wait_console_value("/_ch2/_input/insertSlot1", "off")
    service.check_alive()


def test_routing_reset(mixer):
    service, peers, app, watcher = mixer
    app.publish("/client/fxapp/command/_routing/_localOut/out1", "ch5")
    service.wait_console_value("/_routing/_localOut/out1", "ch5")
    # The store has the value before its frame is on the DSP pipe: counting
    # starts once the frame is there.
    peers.wait_frames(service, "out1 = ch5 on the DSP", lambda f: f["json"] == {"Par": 17825792, "Value": 5},
                      "dspCmdPipe")
    runs = []
    for _ in range(2):
        dsp = DspPipe(service, peers, app)
        ui_start = len(peers.frames("uiCommandPipe"))
        watcher.drain()
        app.publish("/client/fxapp/command/_routing/_preset/reset", "")
        frames = dsp.exactly(48, "the routing rows")
        peers.wait_frames(service, "the routing sync", lambda f: f["json"]["Para"] == "sync", "uiCommandPipe",
                          at_least=len(runs) + 1)
        ui = [f["json"] for f in peers.frames("uiCommandPipe")[ui_start:] if f["json"]["Client"] == "dm"]
        assert len(ui) == 49 and ui[-1] == {"Client": "dm", "Module": "routing", "Submodule": "preset",
                                            "Para": "sync", "Value": ""}
        assert ui[0] == {"Client": "dm", "Module": "routing", "Submodule": "localOut", "Para": "out1",
                         "Value": "bus1"}
        assert frames[0] == (17825792, 21) and frames[12] == (17825804, 1) and frames[44] == (17825872, 17)
        assert ("/dm/watcher/command/_routing/_preset/sync", '{"Value":""}') in watcher.drain()
        runs.append((frames, ui))
    assert runs[0] == runs[1]
    service.wait_console_value("/_routing/_localOut/out1", "bus1")
