"""The board build's smoke test: the service, built for the board and run
through an emulator (ZR56_SERVICE_BIN, ZR56_SERVICE_EMULATOR), on a simulated
board played by the native zr56sim (ZR56_BUILD_DIR). Not named test_*: the
native black-box files already cover this, this one only asks whether the
board's binary does the main things at all."""

import json

from test_scenes import FADER, mixer  # noqa: F401 (the fixture)

MUTE = "/_ch7/_input/mute"


def test_an_app_change_reaches_the_dsp_and_comes_back_as_the_echo(mixer):  # noqa: F811
    m = mixer
    par = m.service.table("dspMap")[MUTE]
    m.change(MUTE, "1")
    m.peers.wait_frames(m.service, "the DSP frame of the mute",
                        lambda f: f["json"] == {"Par": par, "Value": 1}, "dspCmdPipe")
    m.peers.wait_frames(m.service, "the UI record of the mute",
                        lambda f: f["json"]["Uikey"] == MUTE and f["json"]["Value"] == "1", "uiDataChangePipe")
    # The other way: the UI application's change reaches the app through the broker.
    m.peers.data(MUTE, "0")
    echo = m.service.wait_for("the echo at the app", lambda: m._take(f"/dm/app9/dataChange{MUTE}"))
    assert json.loads(echo) == {"Value": "0"}

def test_a_scene_saves_and_loads(mixer):  # noqa: F811
    m = mixer
    m.change(FADER, "-12")
    m.value(FADER, "-12")
    m.command("/_system/_scene/save", "Board")
    m.service.wait_for("the scene file", (m.scene_dir / "Board").exists)
    assert json.loads((m.scene_dir / "Board").read_text())[FADER] == "-12"
    m.change(FADER, "4")
    m.value(FADER, "4")
    m.command("/_system/_scene/load", "Board")
    m.value(FADER, "-12")
    m.wait_ui_message("Load scene from Board")
