"""The control surface end to end: zr56sim plays the surface and bridge
firmware on pseudo-terminals, the DSP on its pipe, and an app talks MQTT."""

import json
import re
import statistics
import struct
import time

import pytest

from broker_harness import network_namespace
from conftest import ServiceStarter, lay_out_root
from fader_law import fader_db, position_of
from pipe_peers import PipePeers
from serial_peers import SerialPeers
from test_messaging import App

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True,
          "ControlBoardEnable": True, "Console": True, "LogFile": True, "LogLevel": 3}

# LED and button indexes of the surface's bit map.
IN1, IN2, DCA, BUS, USER1, USER2, SEL9 = 15, 16, 45, 17, 21, 25, 8
LAYER_LEDS = {IN1, IN2, DCA, BUS, USER1, USER2, SEL9}
MUTE1, MUTE2 = 46, 50
OUTPUT_MUTE = 1322  # DSP parameter of a channel's output mute


def single(value):
    return struct.unpack("f", struct.pack("f", value))[0]


class Rig:
    def __init__(self, service, surface, dsp, app):
        self.service, self.surface, self.dsp, self.app = service, surface, dsp, app

    def publish(self, kind, key, value):
        self.app.publish(f"/client/{self.app.id}/{kind}{key}", value)

    def echo(self, topic, timeout=15.0):
        """The next message the app receives on topic (others are skipped)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                got, payload = self.app.next_message(timeout=max(0.1, deadline - time.monotonic()))
            except Exception:
                break
            if got == topic:
                return payload
        pytest.fail(f"no message on {topic}")

    def dsp_frames(self, par):
        return [f["json"] for f in self.dsp.frames("dspCmdPipe") if f.get("json", {}).get("Par") == par]

    def settle(self, frames=12):
        """Lets a few exchange passes go by."""
        self.surface.wait_frames(self.service, frames)


@pytest.fixture(scope="module")
def rig(build_dir, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("surface") / "root")
    surface = SerialPeers(build_dir, root, root.parent)
    starter = ServiceStarter(build_dir)
    dsp = None
    try:
        service = starter(root, config=CONFIG).wait_started()
        dsp = PipePeers(build_dir, root, root.parent, peers="dsp,ui", meter_hz=0)
        service.wait_for_log("Mqtt client subscribed")
        with network_namespace(service.proc.pid):
            app = App("app9", ["/dm/app9/dataChange/+/+/+", "/dm/app9/command/+/+/+"])
            yield Rig(service, surface, dsp, app)
            app.close()
        # The service ends when its surface goes away: stop it first.
        starter.stop_all()
    finally:
        starter.stop_all()
        if dsp:
            dsp.stop()
        surface.stop()


def test_state_frames_keep_their_period_with_valid_checksums_and_show_the_first_layer(rig):
    frames = rig.surface.wait_frames(rig.service, 80)
    gaps = [b["t"] - a["t"] for a, b in zip(frames, frames[1:])]
    assert 0.020 <= statistics.median(gaps) <= 0.035
    assert rig.surface.stats()["badStateFrames"] == 0
    assert rig.surface.records("error", "surface") == []
    lit = set(frames[-1]["leds"])
    assert lit & LAYER_LEDS == {IN1}


def test_surface_input_is_ignored_until_the_ui_is_ready(rig):
    rig.surface.tap("/mute/1")
    rig.surface.fader(0, 600)
    rig.settle()
    rig.surface.fader_release(0)
    assert rig.dsp_frames(OUTPUT_MUTE) == []
    assert MUTE1 not in rig.surface.states()[-1]["leds"]

    rig.dsp.command("/_system/_default/uiReady", "")  # the UI application reports on its pipe
    rig.service.wait_for_log("UnLock input")
    # The tap while locked was released again: a press right after the unlock counts.
    rig.surface.tap("/mute/1")
    assert rig.echo("/dm/app9/dataChange/_ch1/_output/mute") == '{"Value":"1"}'
    rig.dsp.wait_frames(rig.service, "ch1 output mute on the DSP",
                        lambda f: f["json"] == {"Par": OUTPUT_MUTE, "Value": 1}, "dspCmdPipe")
    rig.surface.wait_state(rig.service, "mute LED 1 lit", lambda s: MUTE1 in s["leds"])
    rig.service.wait_console_value("/_ch1/_output/mute", "1")

    rig.settle(4)  # the second tap in frames of its own, as in the other tests
    rig.surface.tap("/mute/1")
    assert rig.echo("/dm/app9/dataChange/_ch1/_output/mute") == '{"Value":"0"}'
    rig.surface.wait_state(rig.service, "mute LED 1 dark", lambda s: MUTE1 not in s["leds"], rig.surface.mark())


def test_layer_buttons_switch_the_strips(rig):
    rig.surface.tap("/in2")
    assert rig.echo("/dm/app9/command/_system/_ui/switchLayer") == '{"Value":"in2"}'
    rig.surface.wait_state(rig.service, "layer in2 lit", lambda s: set(s["leds"]) & LAYER_LEDS == {IN2})
    rig.settle(4)
    rig.surface.tap("/mute/2")  # strip 2 of layer in2 is channel 10
    assert rig.echo("/dm/app9/dataChange/_ch10/_output/mute") == '{"Value":"1"}'
    rig.dsp.wait_frames(rig.service, "ch10 output mute", lambda f: f["json"] == {"Par": 9 * 65536 + OUTPUT_MUTE, "Value": 1},
                        "dspCmdPipe")
    rig.surface.wait_state(rig.service, "mute LED 2 lit", lambda s: MUTE2 in s["leds"])

    rig.settle(4)
    rig.surface.tap("/in1")
    rig.surface.wait_state(rig.service, "layer in1 again, ch2 not muted",
                           lambda s: set(s["leds"]) & LAYER_LEDS == {IN1} and MUTE2 not in s["leds"], rig.surface.mark())

    # An app's layer switch accepts the seven layer names only.
    rig.publish("command", "/_system/_ui/switchLayer", "record")
    rig.service.wait_for_log("Switch to unknown layer refused")
    rig.settle(4)
    rig.publish("command", "/_system/_ui/switchLayer", "meterMaster")
    rig.surface.wait_state(rig.service, "meter layer shown", lambda s: set(s["leds"]) & LAYER_LEDS == {SEL9})
    rig.settle(4)
    rig.publish("command", "/_system/_ui/switchLayer", "in1")
    rig.surface.wait_state(rig.service, "layer in1 again", lambda s: set(s["leds"]) & LAYER_LEDS == {IN1},
                           rig.surface.mark())


def test_a_fader_move_is_reported_in_db_with_four_decimals(rig):
    rig.settle(4)
    rig.surface.fader(0, 600)
    payload = json.loads(rig.echo("/dm/app9/dataChange/_ch1/_output/fader"))["Value"]
    assert re.fullmatch(r"-?\d+\.\d{4}", payload)
    assert payload == "%.4f" % single(fader_db(600))
    rig.surface.fader(0, 2000)  # beyond the travel: clamped to the top of the surface's range
    payload = None
    while payload != "%.4f" % single(fader_db(1023)):
        payload = json.loads(rig.echo("/dm/app9/dataChange/_ch1/_output/fader"))["Value"]
    rig.surface.fader_release(0)
    rig.settle(4)
    rig.app.drain()


def test_motor_faders_follow_an_app_change_with_four_move_frames(rig):
    since = rig.surface.mark()
    rig.publish("dataChange", "/_ch2/_output/fader", "-10")
    target = position_of(-10.0)
    rig.surface.wait_state(rig.service, "fader 2 target", lambda s: s["faders"][1] == [target, True], since)
    rig.settle(8)
    faders = [s["faders"][1] for s in rig.surface.states()[since:]]
    first = faders.index([target, True])
    assert faders[first:first + 5] == [[target, True]] * 4 + [[target, False]]
    assert [target, True] not in faders[first + 4:]


def test_encoder_binding_lamp_and_steps(rig):
    rig.publish("command", "/_system/_ui/encoderBind", "/_ch3/_output/fader")
    rig.surface.wait_state(rig.service, "encoder lamp on", lambda s: s["lamp"])
    rig.surface.encoder(3)
    assert json.loads(rig.echo("/dm/app9/dataChange/_ch3/_output/fader")) == {"Value": "-75.7000"}
    rig.service.wait_console_value("/_ch3/_output/fader", "-75.7000")
    rig.surface.encoder(-10)  # below the minimum: held there (small steps, no wrap)
    assert json.loads(rig.echo("/dm/app9/dataChange/_ch3/_output/fader")) == {"Value": "-76.0000"}

    # Logarithmic steps: 16 Hz times 10^(5 x 0.0139794).
    rig.publish("command", "/_system/_ui/encoderBind", "/_ch3/_input/hpfFreq")
    rig.service.wait_console_value("/_system/_ui/encoderBind", "/_ch3/_input/hpfFreq")
    rig.surface.encoder(5)
    value = float(json.loads(rig.echo("/dm/app9/dataChange/_ch3/_input/hpfFreq"))["Value"])
    assert value == pytest.approx(16 * 10 ** (5 * 0.0139794), abs=1e-4)

    rig.publish("command", "/_system/_ui/encoderUnBind", "")
    rig.surface.wait_state(rig.service, "encoder lamp off", lambda s: not s["lamp"], rig.surface.mark())
    rig.app.drain()


def test_meters_are_rendered_from_a_dsp_meter_block_and_fall_when_it_stops(rig):
    # No block from the DSP yet: every meter is empty, none at full scale.
    state = rig.surface.states()[-1]
    assert state["meters"] == [0] * 8 and state["master"] == [0, 0]
    rig.publish("dataChange", "/_masterlr/_output/fader", "0")
    rig.publish("dataChange", "/_masterlr/_output/pan", "0")
    block = bytearray(100)
    for i in range(100):
        block[i] = (-72) & 0xFF
    block[2] = 0               # ch1 at 0 dB: all 8 segments
    block[5] = (-30) & 0xFF    # ch2 at -30 dB: level 42, 4 segments
    block[66] = 0              # master left at 0 dB: all 16 segments
    block[67] = (-40) & 0xFF   # master right at -40 dB: level 32, 6 segments
    rig.dsp.send_ok({"cmd": "meter", "hex": bytes(block).hex()})
    rig.dsp.send_ok({"cmd": "meter-hz", "hz": 20})
    try:
        state = rig.surface.wait_state(rig.service, "meters drawn",
                                       lambda s: s["meters"][0] == 0xFF and s["master"] == [0xFFFF, 0x3F])
        assert state["meters"] == [0xFF, 0x0F, 0, 0, 0, 0, 0, 0]
        rig.publish("dataChange", "/_masterlr/_output/pan", "100")  # hard right darkens the left side
        rig.surface.wait_state(rig.service, "left master meter dark", lambda s: s["master"] == [0, 0x3F],
                               rig.surface.mark())
    finally:
        rig.dsp.send_ok({"cmd": "meter-hz", "hz": 0})
    # The DSP went quiet: the meters do not freeze at the last levels.
    rig.surface.wait_state(rig.service, "meters empty after the DSP stopped",
                           lambda s: s["meters"] == [0] * 8 and s["master"] == [0, 0], rig.surface.mark())


def test_phantom_power_is_written_twice_with_its_gap(rig):
    rig.publish("dataChange", "/_ch3/_input/48v", "1")
    commands = rig.service.wait_for("two phantom-power commands",
                                    lambda: (lambda r: r if len(r) >= 2 else None)(rig.surface.records("phantom", "bridge")))
    assert [(c["channel"], c["value"], c["ok"]) for c in commands] == [(2, 1, True)] * 2
    # The simulator stamps a command when it reads it, so a late read of the
    # first shortens the 50 ms it sees; without the wait both come together.
    assert commands[1]["t"] - commands[0]["t"] >= 0.025


def test_bad_input_on_both_ports_changes_nothing(rig):
    before = rig.dsp_frames(65536 + OUTPUT_MUTE)
    for mode in ("badsum", "short", "garbage", "none"):
        rig.surface.reply_mode(mode)
        rig.surface.press("/mute/2")
        rig.surface.encoder(5)
        rig.settle(10)
        rig.surface.release("/mute/2")
        rig.surface.encoder(-5)
        rig.settle(4)
    rig.surface.ok({"cmd": "raw", "port": "surface", "hex": "5a5a26" + "ff" * 60})
    rig.surface.ok({"cmd": "raw", "port": "bridge", "hex": "abab0c00ffee" + "5a" * 40})
    rig.surface.ok({"cmd": "rs485", "op": 6, "register": 1, "data": 2, "badcrc": True})
    rig.surface.reply_mode("normal")
    rig.settle(10)
    assert rig.dsp_frames(65536 + OUTPUT_MUTE) == before
    assert rig.app.drain() == []
    rig.service.check_alive("after bad input")

    # The next good frame is compared with the last good one: a press held
    # through the bad frames is seen now.
    rig.surface.press("/mute/2")
    assert rig.echo("/dm/app9/dataChange/_ch2/_output/mute") == '{"Value":"1"}'
    rig.surface.release("/mute/2")


def test_start_draws_the_stored_state_and_switches_phantom_power(build_dir, tmp_path):
    from test_start import DATA_VERSION
    root = lay_out_root(build_dir, tmp_path / "root")
    surface = SerialPeers(build_dir, root, tmp_path)
    starter = ServiceStarter(build_dir)
    saved = {DATA_VERSION: "2.0", "/_ch5/_input/48v": "1", "/_ch2/_output/fader": "0", "/_ch3/_output/mute": "1",
             "/_dspsys/_mg/mg1": "1", "/_masterlr/_output/fader": "-10"}
    try:
        service = starter(root, config=CONFIG | {"MqttBrokerEnable": False, "MqttClientEnable": False},
                          auto_save=saved).wait_started()
        state = surface.wait_state(service, "first state frame", lambda s: True)
        assert state["faders"][1] == [position_of(0.0), True]
        assert state["faders"][8] == [position_of(-10.0), True]
        assert {38, 33} <= set(state["leds"])  # "/mute/3" and "/mg1"
        commands = service.wait_for("phantom power of input 5", lambda: (lambda r: r if len(r) >= 2 else None)(
            surface.records("phantom", "bridge")))
        assert [(c["channel"], c["value"]) for c in commands] == [(4, 1)] * 2
        versions = surface.records("version")
        assert {(v["peer"], v["command"]) for v in versions} == {("surface", 0x80), ("bridge", 0x80), ("bridge", 0x82)}
        starter.stop_all()
    finally:
        starter.stop_all()
        surface.stop()


def test_a_failed_state_frame_write_ends_the_service(build_dir, tmp_path):
    root = lay_out_root(build_dir, tmp_path / "root")
    surface = SerialPeers(build_dir, root, tmp_path)
    starter = ServiceStarter(build_dir)
    try:
        service = starter(root, config=CONFIG | {"MqttBrokerEnable": False, "MqttClientEnable": False}).wait_started()
        surface.wait_state(service, "first state frame", lambda s: True)
        surface.ok({"cmd": "hangup", "port": "surface"})
        assert service.proc.wait(timeout=60) == 1
        assert "Write control board state frame failed" in service.stderr().decode(errors="replace")
        starter.running.remove(service)  # ended on purpose
        service.stop()
    finally:
        starter.stop_all()
        surface.stop()
