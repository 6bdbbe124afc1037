"""The browser mixer console in Debian's chromium, against the real service
and zr56sim: the page the service serves on port 8888, talking to the broker's
WebSocket and the meter stream like a tablet in the hall would.

The browser and the service share one network namespace that a holder
process keeps, so the page can also watch its service restart."""

import json
import math

import pytest

from broker_harness import network_namespace
from browser_page import BrowserPage, NetworkNamespace, require_browser
from conftest import REPO, lay_out_root
from fader_law import fader_db, position_of
from media_harness import USB, plug_stick
from pipe_peers import PipePeers
from test_messaging import App

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "Console": True,
          "LogFile": True, "LogLevel": 3}
SCENE_STORE = any((REPO / "scene").glob("*.cpp"))
SONGS = ["a.mp3", "b.mp3"]


def one_decimal(db):
    return math.floor(db * 10 + 0.5) / 10


def strip(module, part):
    return f"document.querySelector('.strip[data-module={module}] {part}')"


class Console:
    def __init__(self, service, peers, app, page, net_pid, work):
        self.service, self.peers, self.app, self.page = service, peers, app, page
        self.net_pid, self.work = net_pid, work  # for a second page beside the console

    def client_id(self):
        return self.page.eval("zr56console.clientId")


def open_console(page):
    page.open()
    page.wait("document.querySelector('#conn').dataset.state === 'online'", what="the page connected")
    # The strips are filled by the data request that follows the connection.
    page.wait(f"{strip('ch1', '.strip-name')}.textContent === 'CH1'", what="initial values read")


@pytest.fixture(scope="module")
def console(build_dir, module_starter, tmp_path_factory):
    require_browser()
    work = tmp_path_factory.mktemp("console")
    root = lay_out_root(build_dir, work / "root")
    for song in SONGS:
        with open(root / USB / song, "wb") as f:
            f.truncate(300000)
    plug_stick(root)
    net = NetworkNamespace()
    peers = app = page = None
    try:
        service = module_starter(root, config=CONFIG, net_of=net.pid).wait_started()
        service.wait_for_log("Mqtt client subscribed")
        peers = PipePeers(build_dir, root, work, peers="dsp,ui", meter_hz=0)
        with network_namespace(net.pid):
            app = App("app9", ["/dm/app9/dataChange/_ch1/_output/+"])
        # State the page must read when it opens, and a value of ch3's panel
        # that it can only learn by reading it when ch3 is selected.
        for key, value in [("/_ch3/_ui/name", "Kick"), ("/_ch2/_output/mute", "1"), ("/_ch4/_output/fader", "-10"),
                           ("/_ch3/_peq/peqHfGain", "5.5")]:
            app.publish(f"/client/app9/dataChange{key}", json.dumps({"Value": value}))
            service.wait_console_value(key, value)
        page = BrowserPage(net.pid, work)
        open_console(page)
        yield Console(service, peers, app, page, net.pid, work)
        assert page.errors() == []
    finally:
        for part in (page, app, peers):
            if part is not None:
                (part.close if hasattr(part, "close") else part.stop)()
        net.close()


def test_page_opens_with_the_mixers_current_state(console):
    page = console.page
    assert page.eval(f"{strip('ch3', '.strip-name')}.textContent") == "Kick"
    assert page.eval(f"{strip('ch2', '.toggle.mute')}.getAttribute('aria-pressed')") == "true"
    assert page.eval(f"{strip('ch1', '.toggle.mute')}.getAttribute('aria-pressed')") == "false"
    assert int(page.eval(f"{strip('ch4', 'input.fader')}.value")) == position_of(-10)
    assert page.eval(f"{strip('ch4', '.fader-db')}.textContent") == "-10.0"
    assert page.eval("document.querySelectorAll('.strip').length") == 27
    assert page.eval("/^web[a-z0-9]+$/.test(zr56console.clientId)")


# For each strip: its layer shown if the bank hides it, scrolled into view,
# and what the page has at the strip's centre. A strip that another one
# covers (the main mix over the bank's end) cannot be reached there.
UNREACHABLE_STRIPS = """(() => {
  const out = [];
  for (const s of document.querySelectorAll('.strip')) {
    if (getComputedStyle(s).display === 'none') document.querySelector(`#layers [data-layer=${s.dataset.layer}]`).click();
    s.scrollIntoView({block: 'nearest', inline: 'nearest'});
    const box = s.getBoundingClientRect();
    const x = box.left + box.width / 2, y = box.top + box.height / 2;
    const hit = document.elementFromPoint(x, y);
    if (!hit || !s.contains(hit))
      out.push(`${s.dataset.module} at ${Math.round(x)},${Math.round(y)}: ${hit ? hit.closest('.strip')?.dataset.module || hit.className : 'nothing'}`);
  }
  return out;
})()"""


@pytest.mark.parametrize("width", [1024, 1400, 2560])
def test_every_strip_can_be_scrolled_into_view_uncovered(console, width):
    page = BrowserPage(console.net_pid, console.work)
    try:
        page.open(width=width, height=900)
        page.wait(f"{strip('ch1', '.strip-name')}.textContent === 'CH1'", what="initial values read")
        assert page.eval("document.querySelectorAll('.strip').length") == 27
        assert page.eval(UNREACHABLE_STRIPS) == []
    finally:
        page.close()


@pytest.mark.parametrize("fraction", [0.75, 0.0])
def test_fader_moved_in_the_page_reaches_the_dsp(console, fraction):
    service, peers, page = console.service, console.peers, console.page
    page.drag(".strip[data-module=ch1] input.fader", fraction)
    position = int(page.eval(f"{strip('ch1', 'input.fader')}.value"))
    db = one_decimal(fader_db(position))
    if fraction:
        assert 600 < position < 900  # the drag moved the fader where it was put
    else:
        assert position == 0 and db == -76.0
    assert page.eval(f"{strip('ch1', '.fader-db')}.textContent") == ("-∞" if db <= -76 else f"{db:+.1f}")
    # The last command for the parameter carries the page's value; -76 dB is the DSP's -100.
    dsp_value = -100 if db <= -76 else db

    def last_fader_command():
        frames = [f for f in peers.frames("dspCmdPipe") if f.get("json", {}).get("Par") == 1324]
        return frames and abs(frames[-1]["json"]["Value"] - dsp_value) < 1e-9

    service.wait_for(f"ch1 fader {dsp_value} on the DSP pipe", last_fader_command)
    client = "/" + console.client_id()
    assert peers.wait_frames(service, "the change to the UI application under the page's own client id",
                             lambda f: f["json"].get("Client") == client and f["json"].get("Value") == f"{db:.1f}",
                             "uiDataChangePipe")
    service.wait_console_value("/_ch1/_output/fader", f"{db:.1f}")


def test_change_from_another_app_moves_the_pages_fader_and_mute(console):
    app, page = console.app, console.page
    for value, pressed in [("1", "true"), ("0", "false")]:
        app.publish("/client/app9/dataChange/_ch6/_output/fader", json.dumps({"Value": "-20.5" if value == "1" else "3"}))
        app.publish("/client/app9/dataChange/_ch6/_output/mute", json.dumps({"Value": value}))
        db = -20.5 if value == "1" else 3
        page.wait(f"{strip('ch6', 'input.fader')}.value === '{position_of(db)}'", what=f"ch6 fader at {db} dB")
        page.wait(f"{strip('ch6', '.toggle.mute')}.getAttribute('aria-pressed') === '{pressed}'", what=f"ch6 mute {value}")
    assert page.eval(f"{strip('ch6', '.fader-db')}.textContent") == "+3.0"
    # A change through another UI key of the same parameter reaches the page too.
    app.publish("/client/app9/dataChange/_bus2/_outputTiny/mute", json.dumps({"Value": "1"}))
    page.wait(f"{strip('bus2', '.toggle.mute')}.getAttribute('aria-pressed') === 'true'", what="bus2 mute from a Tiny key")


def panel_value(key):
    return (f"document.querySelector('#selected [data-key=\"{key}\"]')"
            ".closest('.param-row').querySelector('.param-value').textContent")


def test_strip_panel_reads_sends_and_follows_the_selected_strip(console):
    service, app, page = console.service, console.app, console.page
    page.click(".strip[data-module=ch3] .strip-name")
    page.wait("document.querySelector('#selected').dataset.module === 'ch3'"
              " && document.querySelector('#selected .name-edit').value === 'Kick'", what="ch3 in the panel")
    page.wait(f"{panel_value('/_ch3/_peq/peqHfGain')} === '5.5 dB'", what="the stored HF gain read on selection")
    bypass = "#selected .toggle[data-key='/_ch3/_peq/peqBypass']"
    assert page.eval(f"document.querySelector(\"{bypass}\").getAttribute('aria-pressed')") == "false"
    page.click(bypass)
    service.wait_console_value("/_ch3/_peq/peqBypass", "1")
    app.publish("/client/app9/dataChange/_ch3/_dynamic/gateThold", json.dumps({"Value": "-33"}))
    page.wait(f"{panel_value('/_ch3/_dynamic/gateThold')} === '-33 dB'", what="another app's change in the panel")


def test_media_panel_lists_selects_plays_and_sets_the_mode(console):
    service, peers, page = console.service, console.peers, console.page
    page.click("[aria-controls=media]")
    # The UI application's ready report lists the stick and announces the list.
    peers.command("/_system/_default/uiReady", "")
    page.wait("[...document.querySelectorAll('#media .song')].map(e => e.textContent).join() === 'a.mp3,b.mp3'",
              what="the songs on the stick")
    client = console.client_id()

    def sent_to_the_ui(what, **fields):
        fields = {"Client": client, "Module": "recorder", **fields}
        peers.wait_frames(service, what, lambda f: all(f["json"].get(k) == v for k, v in fields.items()),
                          "uiCommandPipe")

    page.click("#media .song[data-id='1']")
    sent_to_the_ui("the song chosen in the page", Submodule="music", Para="current", Value="/mnt/usbhost1/b.mp3")
    page.click("#media [data-action=play]")
    sent_to_the_ui("play from the page", Submodule="transport", Para="play")
    page.wait("document.querySelector('#media .play-state').textContent === 'playing'", what="the play state read back")
    page.eval("(() => { const s = document.querySelector('#media select'); s.value = 'shuffle';"
              " s.dispatchEvent(new Event('change')); return true; })()")
    service.wait_console_value("/_recorder/_transport/mode", "shuffle")
    page.click("#media [data-action=stop]")
    page.wait("document.querySelector('#media .play-state').textContent === 'idle'", what="the player stopped")


def meter_block(levels):
    block = bytearray((-72) & 0xFF for _ in range(100))
    for index, db in levels.items():
        block[index] = db & 0xFF
    return block.hex()


def bar_scale(module, bar=0):
    return f"document.querySelectorAll('.strip[data-module={module}] .meter-bar')[{bar}].style.transform"


def test_meters_follow_the_dsp_meter_blocks(console):
    peers, page = console.peers, console.page
    first = {2: -6, 58: -12, 59: -30, 66: -3, 67: -9, 68: -20}  # ch1, st1 L/R, main L/R, bus1
    first.update({3 * i + 2: -4 - 3 * i for i in range(1, 12)})  # a slope over ch2..ch12 for the picture
    peers.send({"cmd": "meter", "hex": meter_block(first)})
    peers.send({"cmd": "meter-hz", "hz": 20})
    try:
        page.wait(f"{bar_scale('ch1')} === 'scaleY(0.917)'", what="ch1 meter at -6 dB")
        assert page.eval(f"{bar_scale('st1', 0)}") == "scaleY(0.833)"
        assert page.eval(f"{bar_scale('st1', 1)}") == "scaleY(0.583)"
        assert page.eval(f"{bar_scale('masterlr', 1)}") == "scaleY(0.875)"
        assert page.eval(f"{bar_scale('bus1')}") == "scaleY(0.722)"
        shot = page.screenshot("console.png")
        assert shot.stat().st_size > 10000
        peers.send({"cmd": "meter", "hex": meter_block({2: -60})})
        page.wait(f"{bar_scale('ch1')} === 'scaleY(0.167)'", what="ch1 meter down at -60 dB")
        assert page.eval(f"{bar_scale('st1', 0)}") == "scaleY(0)"
    finally:
        peers.send({"cmd": "meter-hz", "hz": 0})


@pytest.mark.skipif(not SCENE_STORE, reason="needs the scene store (scene/, built on feat/scene): "
                    "without it the service answers no /_system/_scene/... command")
def test_scene_saved_in_the_page_appears_in_the_list(console):
    service, app, page = console.service, console.app, console.page
    page.click("[aria-controls=scenes]")
    page.fill(".scene-name", "Rehearsal")
    page.click("[data-action=new]")
    page.wait("[...document.querySelectorAll('.scene')].some(e => e.dataset.name === 'Rehearsal')",
              what="the new scene in the page's list")
    scene_file = service.tmp / "scene" / "Rehearsal"
    assert scene_file.exists()
    # Save writes the mixer as it is now into the selected scene.
    app.publish("/client/app9/dataChange/_ch7/_output/fader", json.dumps({"Value": "-5"}))
    service.wait_console_value("/_ch7/_output/fader", "-5")
    page.click(".scene[data-name=Rehearsal]")
    page.click("[data-action=save]")
    service.wait_for("the saved scene", lambda: json.loads(scene_file.read_text() or "{}").get("/_ch7/_output/fader") == "-5")
    # A scene another app makes shows up without a reload.
    app.publish("/client/app9/command/_system/_scene/new", json.dumps({"Value": ""}))
    page.wait("[...document.querySelectorAll('.scene')].some(e => e.dataset.name === 'new')",
              what="another app's new scene in the list")


def test_page_recovers_after_the_service_restarts(build_dir, start_service, tmp_path):
    require_browser()
    config = {"MqttBrokerEnable": True, "MqttClientEnable": True, "LogFile": True, "LogLevel": 2}
    root = lay_out_root(build_dir, tmp_path / "root")
    net = NetworkNamespace()
    page = None
    try:
        first = start_service(root, config=config, net_of=net.pid).wait_started()
        first.wait_for_log("Mqtt client subscribed")
        page = BrowserPage(net.pid, tmp_path)
        open_console(page)
        first.stop()
        start_service.running.remove(first)
        page.wait("document.querySelector('#conn').dataset.mqtt !== 'online'", what="the page saw the service go")
        assert page.eval("document.querySelector('#conn').dataset.state") != "online"

        second = start_service(root, config=config, net_of=net.pid).wait_started()
        second.wait_for_log("Mqtt client subscribed")
        page.wait("document.querySelector('#conn').dataset.state === 'online'", timeout=60,
                  what="the page back online (MQTT and meters)")
        with network_namespace(net.pid):
            app = App("app8")
        try:
            # Subscribed again: an app's change reaches the page.
            app.publish("/client/app8/dataChange/_ch5/_output/fader", json.dumps({"Value": "-30"}))
            page.wait(f"{strip('ch5', 'input.fader')}.value === '{position_of(-30)}'",
                      what="a change after the restart on the page")
        finally:
            app.close()
        # The browser reports the refused connections while the service was away, and a
        # send on the socket the service closed as it went; nothing else.
        expected = ("ERR_CONNECTION_REFUSED", "WebSocket is already in CLOSING or CLOSED state")
        assert [e for e in page.errors() if not any(x in e for x in expected)] == []
    finally:
        if page is not None:
            page.close()
        net.close()
