"""The browser console and the personal mix page with logins on, in Debian's
chromium against the real service: a login form when the broker asks for one,
the engineer's console working once logged in, and a musician's mix page that
opens on their own bus, changes their sends by touch, shows the main fader
read-only and snaps back when its own MQTT connection is used to move it."""

import json
import math
import shutil

import pytest

from broker_harness import RawClient, network_namespace, unique, write_password_file
from browser_page import BrowserPage, NetworkNamespace, require_browser
from conftest import lay_out_root
from fader_law import fader_db, position_of
from pipe_peers import PipePeers
from test_key_rights import EXAMPLE_RIGHTS

CONFIG = {"MqttBrokerEnable": True, "MqttClientEnable": True, "DspBoardEnable": True, "Console": True,
          "LogFile": True, "LogLevel": 3}
LOGINS = {"engineer": "desk pass", "musician2": "m2 pass"}
MAIN_FADER = "/_masterlr/_output/fader"
LOGIN_SHOWN = "!document.querySelector('#login')?.hidden"


def db_text(position):
    """The text the page sends for a fader position: one decimal."""
    return f"{math.floor(fader_db(position) * 10 + 0.5) / 10:.1f}"


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    require_browser()
    work = tmp_path_factory.mktemp("login")
    passwords = work / "passwords"
    write_password_file(passwords, LOGINS)
    shutil.copy(EXAMPLE_RIGHTS, work / "rights")
    (work / "broker.json").write_text(json.dumps({"port": "1883", "wsPort": "1888", "wsPath": "/ws",
                                                  "passwordFile": str(passwords), "rightsFile": str(work / "rights")}))
    root = lay_out_root(build_dir, work / "root")
    net = NetworkNamespace()
    peers = None
    try:
        service = module_starter(root, config=CONFIG, net_of=net.pid, args=["-c", str(work / "broker.json")])
        service.wait_started()
        service.wait_for_log("Mqtt client subscribed")
        peers = PipePeers(build_dir, root, work, peers="dsp,ui", meter_hz=0)
        yield service, net.pid, work
    finally:
        if peers is not None:
            peers.stop()
        net.close()


@pytest.fixture
def page(mixer):
    _, net_pid, work = mixer
    page = BrowserPage(net_pid, work)
    yield page
    try:
        assert page.errors() == []
    finally:
        page.close()


def log_in(page, user, remember=False):
    page.wait(LOGIN_SHOWN, what="the login form")
    page.fill("#login input[name=username]", user)
    page.fill("#login input[name=password]", LOGINS[user])
    if remember:
        page.click("#login input[name=remember]")
    page.click("#login button[type=submit]")
    page.wait("document.querySelector('#conn').dataset.state === 'online'", what=f"{user} connected")


def test_the_console_asks_for_a_login_and_works_for_the_engineer(mixer, page):
    service, _, _ = mixer
    page.open()
    page.wait(LOGIN_SHOWN, what="the login form")
    # A wrong password is refused and the form stays.
    page.fill("#login input[name=username]", "engineer")
    page.fill("#login input[name=password]", "wrong")
    page.click("#login button[type=submit]")
    page.wait("document.querySelector('.login-message').textContent.includes('not accepted')",
              what="the refusal shown")
    log_in(page, "engineer")
    page.wait("document.querySelector('.strip[data-module=ch1] .strip-name').textContent === 'CH1'",
              what="values read once logged in")
    page.wait("zr56console.rights.current().user === 'engineer'", what="the engineer's rights")
    assert page.eval("document.querySelectorAll('.read-only').length") == 0
    assert page.eval("document.querySelector('.signed-in').textContent") == "Signed in as engineer"
    # Not remembered: nothing in the browser's storage, nothing in the address.
    assert page.eval("localStorage.getItem('zr56.login')") is None
    assert LOGINS["engineer"] not in page.eval("location.href")

    page.drag(".strip[data-module=ch1] input.fader", 0.75)
    position = int(page.eval("document.querySelector('.strip[data-module=ch1] input.fader').value"))
    service.wait_console_value("/_ch1/_output/fader", db_text(position))


def stored_text(page):
    """Every key and value of the page's storage, as one text."""
    return page.eval("JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage)])")


def test_a_musicians_mix_page_opens_on_their_bus_and_holds_to_their_rights(mixer, page):
    service, net_pid, _ = mixer
    page.open("http://127.0.0.1:8888/mix.html", width=360, height=740, touch=True)
    log_in(page, "musician2", remember=True)
    # Remembered with a device token from the service, never the password.
    token = page.wait("JSON.parse(localStorage.getItem('zr56.login') || 'null')?.token", what="the device token")
    assert LOGINS["musician2"] not in stored_text(page)
    page.wait("globalThis.zr56mix?.bus === 2 && location.search === '?bus=2'", what="the page on bus 2")
    stored_main = page.wait(f"zr56mix.state.get('{MAIN_FADER}')", what="the main fader read")

    track = "#sends .mix-row[data-module=ch4] .tf-track"
    page.wait(f"document.querySelector('{track}').getAttribute('aria-valuenow') !== null")
    page.stroke(track, [0.2, 0.5], [0.5, 0.5], touch=True)
    moved = int(page.eval(f"document.querySelector('{track}').getAttribute('aria-valuenow')"))
    assert moved > 0
    service.wait_console_value("/_ch4/_send/sendBus2Gain", db_text(moved))

    main = "#master-slot .mix-row[data-module=masterlr] .tf-track"
    assert page.eval(f"document.querySelector('{main}').getAttribute('aria-readonly')") == "true"
    before = page.eval(f"document.querySelector('{main}').getAttribute('aria-valuenow')")
    page.stroke(main, [0.2, 0.5], [0.8, 0.5], touch=True)
    assert page.eval(f"document.querySelector('{main}').getAttribute('aria-valuenow')") == before
    # Around the page, through its own connection: refused, and the value snaps back.
    page.eval(f"zr56mix.state.set('{MAIN_FADER}', '5.0', 'local'); zr56mix.link.change('{MAIN_FADER}', '5.0')")
    page.wait(f"zr56mix.state.get('{MAIN_FADER}') === {json.dumps(stored_main)}", what="the main fader snapped back")
    service.wait_console_value(MAIN_FADER, stored_main)
    assert page.eval(f"document.querySelector('{main}').getAttribute('aria-valuenow')") == str(
        position_of(float(stored_main)))

    # Remembered on this device: another bus's page opens logged in, every send read-only.
    assert json.loads(page.eval("localStorage.getItem('zr56.login')"))["username"] == "musician2"
    page.eval("location.href = 'mix.html?bus=3'; true")
    page.wait("globalThis.zr56mix?.bus === 3 && zr56mix.rights.current().user === 'musician2'", what="bus 3 as musician2")
    assert page.eval("document.querySelector('#login').hidden")
    page.wait("[...document.querySelectorAll('#sends .tf-track')].every(t => t.getAttribute('aria-readonly') === 'true')",
              what="bus 3's sends read-only")
    assert page.eval("document.querySelector('#master-slot [data-module=bus3] .tf-track').getAttribute('aria-readonly')") == "true"
    assert LOGINS["musician2"] not in stored_text(page)
    page.click(".sign-out")
    page.wait(LOGIN_SHOWN, what="the login form after signing out")
    assert page.eval("localStorage.getItem('zr56.login')") is None
    # Signing out had the service revoke the token: it logs in no more.
    with network_namespace(net_pid):
        client = RawClient()
        try:
            assert client.connect(unique("old"), username="musician2", password="token:" + token)[1] == 4
        finally:
            client.close()
