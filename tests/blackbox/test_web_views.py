"""The console's bus mixes, personal mix page, EQ curves and name editing in
Debian's chromium, against the real service and zr56sim (the same set-up as
test_web_console.py, with a service of its own)."""

import json
import math
import queue
import time

from browser_page import BrowserPage
from eq_response import GEQ_CENTRES, THIRD_OCTAVE_Q, response_db
from fader_law import fader_db, position_of
from test_web_console import console, meter_block, one_decimal, open_console, panel_value, strip  # noqa: F401

FS = 48000  # the sample rate key's default, "48"


def db_text(position):
    return f"{one_decimal(fader_db(position)):.1f}"


def page_sent(console, since):
    """The UI keys of the changes the page sent after frame index since."""
    client = "/" + console.client_id()
    frames = console.peers.frames("uiDataChangePipe")[since:]
    return {f["json"]["Uikey"] for f in frames if f["json"].get("Client") == client}


def wait_page_sent(console, key, value):
    client = "/" + console.client_id()
    console.peers.wait_frames(console.service, f"{key} = {value} from the page",
                              lambda f: f["json"].get("Client") == client and f["json"].get("Uikey") == key
                              and f["json"].get("Value") == value, "uiDataChangePipe")


def test_bus_mix_on_the_faders_moves_exactly_the_send_keys(console):
    service, peers, app, page = console.service, console.peers, console.app, console.page
    page.click("#mixes [data-mix='3']")
    page.wait(f"{strip('ch2', 'input.fader')}.dataset.key === '/_ch2/_send/sendBus3Gain'"
              " && document.querySelector('#master .strip').dataset.module === 'bus3'", what="bus 3 on the faders")
    assert page.eval("document.querySelectorAll('#bank .strip').length") == 18  # channels and stereo inputs
    since = len(peers.frames("uiDataChangePipe"))

    page.drag(".strip[data-module=ch2] input.fader", 0.75)
    send_level = db_text(int(page.eval(f"{strip('ch2', 'input.fader')}.value")))
    page.click(".strip[data-module=ch2] .toggle.send-on")
    page.click(".strip[data-module=st1] .toggle.pre")
    page.drag("#master .strip[data-module=bus3] input.fader", 0.5)
    bus_level = db_text(int(page.eval(f"{strip('bus3', 'input.fader')}.value")))
    sent = {"/_ch2/_send/sendBus3Gain": send_level, "/_ch2/_send/sendBus3": "1", "/_st1/_send/sendBus3Pre": "1",
            "/_bus3/_output/fader": bus_level}
    for key, value in sent.items():
        wait_page_sent(console, key, value)
        service.wait_console_value(key, value)
    assert page_sent(console, since) == set(sent)

    # Another app's change to a send moves its fader; the meters stay live.
    app.publish("/client/app9/dataChange/_ch5/_send/sendBus3Gain", json.dumps({"Value": "-20.5"}))
    page.wait(f"{strip('ch5', 'input.fader')}.value === '{position_of(-20.5)}'", what="ch5's send moved by an app")
    peers.send({"cmd": "meter", "hex": meter_block({2: -6, 5: -10, 8: -14, 11: -20, 58: -12, 59: -16, 70: -8})})
    peers.send({"cmd": "meter-hz", "hz": 20})
    try:
        page.wait(f"{strip('ch2', '.meter-bar')}.style.transform === 'scaleY(0.861)'", what="ch2's meter in bus mode")
        page.wait(f"{strip('bus3', '.meter-bar')}.style.transform === 'scaleY(0.889)'", what="bus3's meter as master")
        page.screenshot("console-bus-mix.png")
    finally:
        peers.send({"cmd": "meter-hz", "hz": 0})

    page.click("#mixes [data-mix='0']")
    page.wait(f"{strip('ch2', 'input.fader')}.dataset.key === '/_ch2/_output/fader'"
              " && document.querySelector('#master .strip').dataset.module === 'masterlr'", what="the main mix back")
    assert page.eval(f"{strip('ch2', 'input.fader')}.value") == "0"  # ch2's own fader never moved
    service.wait_console_value("/_ch2/_output/fader", "-76")


def test_personal_mix_page_on_a_phone_with_a_finger(console):
    service, app = console.service, console.app
    app.publish("/client/app9/dataChange/_ch4/_send/sendBus3Gain", json.dumps({"Value": "-10"}))
    service.wait_console_value("/_ch4/_send/sendBus3Gain", "-10")
    phone = BrowserPage(console.net_pid, console.work)
    try:
        phone.open("http://127.0.0.1:8888/mix.html?bus=3", width=360, height=740, touch=True)
        track = "#sends .mix-row[data-module=ch4] .tf-track"
        phone.wait(f"document.querySelector('{track}')?.getAttribute('aria-valuenow') === '{position_of(-10)}'",
                   what="ch4's send to bus 3 read on opening")
        # Only this bus's sends and its master can be changed; the main fader is shown only.
        assert phone.eval("[...document.querySelectorAll('input, select, textarea, [role=slider]')]"
                          ".filter(e => !e.closest('#login') && e.getAttribute('aria-readonly') !== 'true').map(e => e.dataset.key).join()") == ",".join(
            [f"/_ch{n}/_send/sendBus3Gain" for n in range(1, 17)]
            + ["/_st1/_send/sendBus3Gain", "/_st2/_send/sendBus3Gain", "/_bus3/_output/fader"])
        assert phone.eval("document.documentElement.scrollWidth") <= 360

        phone.stroke(track, [0.3, 0.5], [0.6, 0.5], touch=True)
        moved = int(phone.eval(f"document.querySelector('{track}').getAttribute('aria-valuenow')"))
        assert abs(moved - (position_of(-10) + 0.3 * 1023)) <= 4  # from where it was, not to where it was touched
        service.wait_console_value("/_ch4/_send/sendBus3Gain", db_text(moved))

        # The arrangement stays in this browser across a reload.
        phone.click("#arrange")
        phone.click("#sends .mix-row[data-module=ch4] [data-action=up]")
        phone.click("#sends .mix-row[data-module=ch1] [data-action=hide]")
        phone.click("#arrange")
        phone.eval("window.beforeReload = true; setTimeout(() => location.reload(), 0); true")
        phone.wait("!window.beforeReload && document.querySelectorAll('#sends .mix-row').length === 18",
                   what="the page reloaded")
        order = phone.eval("[...document.querySelectorAll('#sends .mix-row')].map(e => e.dataset.module).slice(0, 4)")
        assert order == ["ch1", "ch2", "ch4", "ch3"]
        assert phone.eval("getComputedStyle(document.querySelector('#sends [data-module=ch1]')).display") == "none"
        phone.wait("document.querySelector('#conn').dataset.state === 'online'", what="the reloaded page connected")
        phone.screenshot("mix-phone.png")
        assert phone.errors() == []
    finally:
        phone.close()


PEQ_CASES = [
    # lowShelfType, highShelfType and the bands (on, freq, gain, Q) Lf, Lmf, Hmf, Hf
    ("1", "1", [("1", "120", "6", "0.7"), ("1", "300", "-4.5", "2"), ("1", "2500", "3", "4"), ("1", "8000", "-6", "1.2")]),
    ("0", "0", [("1", "120", "6", "0.7"), ("1", "300", "-4.5", "2"), ("0", "2500", "3", "4"), ("1", "8000", "-6", "1.2")]),
]
BAND_NAMES = ["Lf", "Lmf", "Hmf", "Hf"]
CURVE_AT = [25, 120, 300, 1000, 2500, 8000, 16000]


def expected_peq(low_shelf, high_shelf, bands):
    filters = []
    for name, (on, freq, gain, q) in zip(BAND_NAMES, bands):
        kind = "lowShelf" if name == "Lf" and low_shelf == "1" else "highShelf" if name == "Hf" and high_shelf == "1" else "peak"
        if on == "1":
            filters.append((kind, float(freq), float(gain), float(q)))
    return filters


def test_eq_curve_follows_the_bands_and_a_drag_sets_frequency_and_gain(console):
    service, app, page = console.service, console.app, console.page
    page.click(".strip[data-module=ch3] .strip-name")
    page.wait("document.querySelector('#selected').dataset.module === 'ch3' && zr56console.view.eqCurve.stats.draws > 0",
              what="ch3's EQ curve drawn")
    for low_shelf, high_shelf, bands in PEQ_CASES:
        changes = {"/_ch3/_peq/lowShelfType": low_shelf, "/_ch3/_peq/highShelfType": high_shelf}
        for name, (on, freq, gain, q) in zip(BAND_NAMES, bands):
            changes.update({f"/_ch3/_peq/peq{name}": on, f"/_ch3/_peq/peq{name}Freq": freq,
                            f"/_ch3/_peq/peq{name}Gain": gain, f"/_ch3/_peq/peq{name}Q": q})
        for key, value in changes.items():
            app.publish(f"/client/app9/dataChange{key}", json.dumps({"Value": value}))
        page.wait(" && ".join(f"zr56console.state.get('{k}') === '{v}'" for k, v in changes.items()),
                  what="another app's EQ in the page")
        got = page.eval(f"{CURVE_AT}.map(f => zr56console.view.eqCurve.responseAt(f))")
        want = [response_db(expected_peq(low_shelf, high_shelf, bands), f, FS) for f in CURVE_AT]
        assert all(abs(g - w) < 0.1 for g, w in zip(got, want)), (low_shelf, high_shelf, got, want)
        assert max(abs(w) for w in want) > 3  # the curve is no flat line

    handle = page.eval("(() => { const c = zr56console.view.eqCurve; const { width, height } = c.size();"
                       " const b = c.bands[1]; return [c.xOf(b.freq, width) / width, c.yOf(b.gain, height) / height,"
                       " height]; })()")
    page.stroke("#selected canvas.eq-curve", handle[:2], [0.7, 0.25])
    height = handle[2]
    freq = float(page.eval("zr56console.state.get('/_ch3/_peq/peqLmfFreq')"))
    gain = float(page.eval("zr56console.state.get('/_ch3/_peq/peqLmfGain')"))
    assert abs(math.log(freq / (20 * 1000 ** 0.7))) < 0.02, freq
    assert abs(gain - (height / 4) / (height / 2 - 10) * 18) < 0.3, gain
    for key in ("/_ch3/_peq/peqLmfFreq", "/_ch3/_peq/peqLmfGain"):
        value = page.eval(f"zr56console.state.get('{key}')")
        wait_page_sent(console, key, value)
        service.wait_console_value(key, value)
    assert page.eval(panel_value("/_ch3/_peq/peqLmfGain")) == f"{gain:.1f} dB"  # the panel's slider followed
    # The wheel over the point narrows the band; fingers moving apart widen it again.
    q_key = "/_ch3/_peq/peqLmfQ"
    page.wheel("#selected canvas.eq-curve", [0.7, 0.25], -300)
    narrowed = page.wait(f"Number(zr56console.state.get('{q_key}')) > 2.5 && zr56console.state.get('{q_key}')",
                         what="the wheel raised the Q")
    page.pinch("#selected canvas.eq-curve", [0.5, 0.5], 60, 180)
    widened = page.wait(f"Number(zr56console.state.get('{q_key}')) < {float(narrowed) / 2}"
                        f" && zr56console.state.get('{q_key}')", what="the pinch lowered the Q")
    wait_page_sent(console, q_key, widened)
    service.wait_console_value(q_key, widened)

    low_shelf, high_shelf, bands = PEQ_CASES[-1]
    bands = [bands[0], ("1", str(freq), str(gain), widened), *bands[2:]]
    got = page.eval(f"{CURVE_AT}.map(f => zr56console.view.eqCurve.responseAt(f))")
    want = [response_db(expected_peq(low_shelf, high_shelf, bands), f, FS) for f in CURVE_AT]
    assert all(abs(g - w) < 0.1 for g, w in zip(got, want)), ("after the drag", got, want)
    page.screenshot("console-eq.png")


def test_graphic_eq_page_shows_31_bands_and_their_curve(console):
    service, app, page = console.service, console.app, console.page
    page.click("[aria-controls=geq]")
    page.wait("document.querySelector('#geq').dataset.geq === 'geq1'"
              " && document.querySelectorAll('#geq .geq-band input').length === 31", what="the first graphic EQ")
    gains = {18: "6", 19: "-3", 5: "4.5"}
    for band, value in gains.items():
        app.publish(f"/client/app9/dataChange/_geq1/_geq/geqGain{band}", json.dumps({"Value": value}))
    page.wait(" && ".join(f"zr56console.state.get('/_geq1/_geq/geqGain{b}') === '{v}'" for b, v in gains.items()),
              what="another app's bands in the page")
    bands = [("peak", f, float(gains.get(i + 1, 0)), THIRD_OCTAVE_Q) for i, f in enumerate(GEQ_CENTRES)]
    points = [40, 1000, 1250, 4000]
    got = page.eval(f"{points}.map(f => zr56console.geq.curve.responseAt(f))")
    assert all(abs(g - response_db(bands, f, FS)) < 0.1 for g, f in zip(got, points)), got

    page.drag("#geq [data-key='/_geq1/_geq/geqGain25'].param", 0.75)
    value = page.eval("zr56console.state.get('/_geq1/_geq/geqGain25')")
    assert 7 < float(value) < 11
    wait_page_sent(console, "/_geq1/_geq/geqGain25", value)
    service.wait_console_value("/_geq1/_geq/geqGain25", value)
    page.screenshot("console-geq.png")
    page.click("#geq [data-geq=geq2]")
    page.wait("document.querySelector('#geq .geq-band input').dataset.key === '/_geq2/_geq/geqGain1'",
              what="the second graphic EQ")
    page.click("[aria-controls=selected]")


def test_name_and_colour_edited_in_place_reach_another_app(console):
    app, page = console.app, console.page
    app.subscribe("/dm/app9/dataChange/_ch5/_ui/+")
    page.click(".strip[data-module=ch5] .strip-name")
    page.wait("document.querySelector('#selected .name-edit').value === 'CH5'", what="ch5's name in the panel")
    page.fill("#selected .name-edit", "  Bass DI\t")
    page.press("#selected .name-edit", "Enter")
    wait_app_message(app, "/dm/app9/dataChange/_ch5/_ui/name", "Bass DI")
    page.wait(f"{strip('ch5', '.strip-name')}.textContent === 'Bass DI'", what="the new name on the strip")
    page.click("#selected .swatch[data-color='4']")
    wait_app_message(app, "/dm/app9/dataChange/_ch5/_ui/color", "4")
    assert page.eval(f"document.querySelector('.strip[data-module=ch5]').dataset.color") == "4"
    # Nothing but spaces is no name: the field shows the name again and nothing
    # is sent, as the change the page sends next is the first to arrive.
    page.fill("#selected .name-edit", "   ")
    page.press("#selected .name-edit", "Enter")
    assert page.eval("document.querySelector('#selected .name-edit').value") == "Bass DI"
    page.click("#selected .swatch[data-color='5']")
    arrived = wait_app_message(app, "/dm/app9/dataChange/_ch5/_ui/color", "5")
    assert [m for m in arrived if m[0].endswith("/name")] == [], arrived
    # An app's rename reaches the field.
    app.publish("/client/app9/dataChange/_ch5/_ui/name", json.dumps({"Value": "Bass amp"}))
    page.wait("document.querySelector('#selected .name-edit').value === 'Bass amp'", what="another app's name")


def wait_app_message(app, topic, value, timeout=30):
    """The messages the app got up to topic = value, that one last."""
    deadline = time.monotonic() + timeout
    seen = []
    while time.monotonic() < deadline:
        try:
            got_topic, payload = app.next_message(timeout=max(0.1, deadline - time.monotonic()))
        except queue.Empty:
            break
        seen.append((got_topic, payload))
        if got_topic == topic and json.loads(payload).get("Value") == value:
            return seen
    raise AssertionError(f"{topic} = {value} never reached the app; it got {seen[-10:]}")
