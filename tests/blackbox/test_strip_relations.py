"""Channel links, mute and VCA groups, RS485 register access and copy and
paste, end to end with the simulated surface, bridge and DSP and two apps."""

import json
import time

import pytest

from broker_harness import network_namespace
from test_messaging import App
from test_surface import rig  # noqa: F401  (the module's own rig)

FADER, OUTPUT_MUTE = 1324, 1322
MUTE3, MUTE4 = 38, 42


def par(channel, number):
    """DSP parameter of a channel's parameter."""
    return (channel - 1) * 65536 + number


@pytest.fixture(scope="module")
def app2(rig):
    with network_namespace(rig.service.proc.pid):
        app = App("app2", ["/dm/app2/dataChange/+/+/+", "/dm/app2/response/+"])
        yield app
        app.close()


def change(rig, key, value):
    rig.publish("dataChange", key, value)


def command(rig, key, value, reply=""):
    rig.publish("command", key, json.dumps({"ResponseTopic": reply, "Value": value}) if reply else value)


def echoes(app, wanted, timeout=15.0):
    """Topics of the app's next messages among wanted, in arrival order, until each came once."""
    got = []
    deadline = time.monotonic() + timeout
    while set(got) != set(wanted) and time.monotonic() < deadline:
        topic, _ = app.next_message(timeout=max(0.1, deadline - time.monotonic()))
        if topic in wanted and topic not in got:
            got.append(topic)
    return got


def dsp_pars(rig, since, pars):
    return [f["json"]["Par"] for f in rig.dsp.frames("dspCmdPipe")[since:] if f.get("json", {}).get("Par") in pars]


def test_linked_pair_shares_parameters_and_follows_the_partner_first(rig, app2):
    service = rig.service
    change(rig, "/_ch5/_peq/peqHfGain", "5.5")
    change(rig, "/_ch6/_ui/name", "Vox R")
    change(rig, "/_ch6/_input/48v", "1")
    service.wait_console_value("/_ch6/_input/48v", "1")

    change(rig, "/_ch5/_output/link", "1")
    for key, value in [("/_ch6/_peq/peqHfGain", "5.5"), ("/_ch5/_send/sendLRPan", "-100"),
                       ("/_ch6/_send/sendLRPan", "100"), ("/_ch6/_output/link", "1")]:
        service.wait_console_value(key, value)
    # What a link never shares keeps its own value.
    service.wait_console_value("/_ch6/_ui/name", "Vox R")
    service.wait_console_value("/_ch6/_input/48v", "1")

    app2.drain()
    since = len(rig.dsp.frames("dspCmdPipe"))
    change(rig, "/_ch5/_output/fader", "-10")
    wanted = {par(5, FADER), par(6, FADER)}
    service.wait_for("both fader frames", lambda: len(dsp_pars(rig, since, wanted)) >= 2)
    assert dsp_pars(rig, since, wanted) == [par(6, FADER), par(5, FADER)]
    assert echoes(app2, ["/dm/app2/dataChange/_ch5/_output/fader", "/dm/app2/dataChange/_ch6/_output/fader"]) == [
        "/dm/app2/dataChange/_ch6/_output/fader", "/dm/app2/dataChange/_ch5/_output/fader"]
    service.wait_console_value("/_ch6/_output/fader", "-10")


def test_unlinked_pair_moves_alone_and_keeps_its_pans(rig):
    service = rig.service
    change(rig, "/_ch6/_output/link", "0")
    service.wait_console_value("/_ch5/_output/link", "0")
    service.wait_console_value("/_ch5/_send/sendLRPan", "-100")
    since = len(rig.dsp.frames("dspCmdPipe"))
    change(rig, "/_ch5/_output/fader", "-20")
    service.wait_console_value("/_ch5/_output/fader", "-20")
    service.wait_for("ch5 fader frame", lambda: dsp_pars(rig, since, {par(5, FADER)}))
    assert dsp_pars(rig, since, {par(6, FADER)}) == []
    service.wait_console_value("/_ch6/_output/fader", "-10")


def blinking(rig, led, frames=60):
    """The LED is on in some and off in others of the next frames."""
    states = rig.surface.wait_frames(rig.service, frames)
    lit = [led in s["leds"] for s in states]
    return any(lit) and not all(lit)


def test_groups_mute_their_members_and_blink_their_leds(rig, app2):
    service = rig.service
    change(rig, "/_ch3/_mg/mg1", "1")
    change(rig, "/_dspsys/_mg/mg1", "1")
    change(rig, "/_ch4/_vca/vca2", "1")
    change(rig, "/_vca2/_output/mute", "1")
    service.wait_console_value("/_vca2/_output/mute", "1")
    service.wait_for("mute LED 3 blinking", lambda: blinking(rig, MUTE3))
    service.wait_for("mute LED 4 blinking", lambda: blinking(rig, MUTE4))

    app2.drain()
    app2.publish("/client/app2/command/_system/_muteGroup/get", json.dumps({"ResponseTopic": "m1", "Value": "1"}))
    assert app2.next_message() == ("/dm/app2/response/m1", '{"ResponseTopic":"m1","Value":"/ch3"}')
    app2.publish("/client/app2/command/_system/_vca/get", json.dumps({"ResponseTopic": "v2", "Value": "2"}))
    assert app2.next_message() == ("/dm/app2/response/v2", '{"ResponseTopic":"v2","Value":"/ch4"}')

    change(rig, "/_dspsys/_mg/mg1", "0")
    change(rig, "/_ch4/_vca/vca2", "0")
    service.wait_console_value("/_ch4/_vca/vca2", "0")
    service.wait_for("mute LEDs 3 and 4 dark",
                     lambda: all(MUTE3 not in s["leds"] and MUTE4 not in s["leds"]
                                 for s in rig.surface.wait_frames(service, 40)))


def rs485(rig, op, register, data, badcrc=False):
    return rig.surface.ok({"cmd": "rs485", "op": op, "register": register, "data": data, "badcrc": badcrc})["hex"]


def answers(rig, since):
    return rig.surface.records("rs485", "bridge")[since:]


def wait_answer(rig, since):
    return rig.service.wait_for("an RS485 answer", lambda: answers(rig, since)[:1])[0]


def test_rs485_reads_writes_and_bad_packets(rig):
    service = rig.service
    change(rig, "/_ch1/_output/fader", "-12.34")
    change(rig, "/_ch1/_output/solo", "1")
    change(rig, "/_ch1/_output/mute", "0")
    service.wait_console_value("/_ch1/_output/fader", "-12.34")
    service.wait_console_value("/_ch1/_output/solo", "1")

    for count, values in [(1, [636]), (2, [636, 1]), (3, [636, 1, 0])]:
        since = len(answers(rig, 0))
        rs485(rig, 3, 0x0000, count)
        answer = wait_answer(rig, since)
        assert (answer["op"], answer["values"], answer["crcOk"]) == (3, values, True)
        assert len(bytes.fromhex(answer["hex"])) == 2 * count + 10

    since = len(answers(rig, 0))
    rs485(rig, 3, 0x0000, 4)  # four registers: no answer
    rs485(rig, 3, 0x2800, 1, badcrc=True)  # a bad checksum: ignored
    rig.surface.ok({"cmd": "raw", "port": "bridge", "hex": "0017abab"})  # junk, then a valid read
    rs485(rig, 3, 0x1200, 1)
    answer = wait_answer(rig, since)
    assert answer["op"] == 3 and answer["crcOk"]
    rig.settle(8)
    assert len(answers(rig, since)) == 1

    since = len(answers(rig, 0))
    request = rs485(rig, 6, 0x0000, 760)
    echo = wait_answer(rig, since)
    assert echo["hex"] == request
    service.wait_console_value("/_ch1/_output/fader", "0.0000")

    since = len(answers(rig, 0))
    request = rs485(rig, 6, 0x0002, 7)  # mute with neither 0 nor 1: echoed, changes nothing
    assert wait_answer(rig, since)["hex"] == request
    service.wait_console_value("/_ch1/_output/mute", "0")


def test_paste_applies_the_source_values_at_paste_time_to_the_same_kind_only(rig):
    service = rig.service
    command(rig, "/_system/_ui/copy", "ch3")
    change(rig, "/_ch3/_dynamic/gateThold", "-33")
    change(rig, "/_ch3/_mg/mg2", "1")
    service.wait_console_value("/_ch3/_mg/mg2", "1")
    command(rig, "/_system/_ui/paste", "ch7")
    service.wait_console_value("/_ch7/_dynamic/gateThold", "-33")
    service.wait_console_value("/_ch7/_mg/mg2", "1")
    service.wait_console_value("/_ch7/_ui/name", "CH7")  # never copied

    command(rig, "/_system/_ui/paste", "st1")
    command(rig, "/_system/_ui/paste", "bus1")
    command(rig, "/_system/_ui/copy", "bus1")  # marks the end of the pastes above
    service.wait_for_log("Mono bus copy")
    service.wait_console_value("/_st1/_dynamic/gateThold", "-80")
