"""Remembered logins: a logged-in app gets a per-device token for its own
user, which logs that user in as the password "token:<value>" until it is
revoked; the tokens file beside the password file keeps only hashes, and no
client can listen in on another client's token."""

import json
import shutil
import stat
import time

import pytest

from broker_harness import RawClient, unique, write_password_file
from conftest import lay_out_root
from test_key_rights import EXAMPLE_RIGHTS, MIXER
from test_messaging import App, running_mixer

LOGINS = {"engineer": "desk pass", "musician2": "m2 pass", "guest": "look only"}
REFUSED_LOGIN = 4


@pytest.fixture(scope="module")
def mixer(build_dir, module_starter, tmp_path_factory):
    work = tmp_path_factory.mktemp("tokens")
    passwords = write_password_file(work / "passwords", LOGINS)
    shutil.copy(EXAMPLE_RIGHTS, work / "rights")
    config = work / "broker.json"
    config.write_text(json.dumps({"port": "1883", "passwordFile": str(passwords), "rightsFile": str(work / "rights"),
                                  "allowAnonymous": True}))
    root = lay_out_root(build_dir, work / "root")
    starter = lambda root, config=None: module_starter(root, config=config, args=["-c", str(work / "broker.json")])
    replies = lambda who: [f"/dm/{who}/deviceTokenResponse/+"]
    for service, peers, apps in running_mixer(build_dir, starter, root, MIXER, lambda: [
            App("desk", replies("desk"), login=("engineer", LOGINS["engineer"])),
            App("phone2", replies("phone2"), login=("musician2", LOGINS["musician2"])),
            App("nobody", replies("nobody"))]):
        yield service, apps, work / "passwords.tokens"


def token_request(app, **fields):
    """The service's answer to the app's device token request."""
    reply = unique("t")
    app.publish(f"/client/{app.id}/deviceToken/", json.dumps({"ResponseTopic": reply, **fields}))
    while True:
        topic, payload = app.next_message()
        if topic == f"/dm/{app.id}/deviceTokenResponse/{reply}":
            return json.loads(payload)


def login_code(user, password):
    client = RawClient()
    try:
        return client.connect(unique("dev"), username=user, password=password)[1]
    finally:
        client.close()


def test_a_token_logs_in_its_own_user_only(mixer):
    _, (desk, phone2, _), _ = mixer
    answer = token_request(desk)
    assert answer["User"] == "engineer"
    token = answer["Token"]
    assert len(token) >= 64 and token != token_request(desk)["Token"]
    musicians = token_request(phone2)["Token"]
    assert login_code("engineer", "token:" + token) == 0
    wrong = token[:-1] + ("0" if token[-1] != "0" else "1")
    for user, password in [("engineer", "token:" + wrong), ("musician2", "token:" + token),
                           ("guest", "token:" + musicians), ("engineer", token)]:
        assert login_code(user, password) == REFUSED_LOGIN, (user, password == token)


def test_a_wrong_token_is_throttled_like_a_password(mixer):
    _, (_, phone2, _), _ = mixer
    token = token_request(phone2)["Token"]
    assert login_code("musician2", "token:" + token[::-1]) == REFUSED_LOGIN
    # The right one waits for the delay the failure started.
    started = time.monotonic()
    assert login_code("musician2", "token:" + token) == 0
    assert time.monotonic() - started >= 0.8


def test_tokens_are_kept_only_as_hashes_and_never_logged(mixer):
    service, (desk, phone2, _), tokens_file = mixer
    tokens = [token_request(app)["Token"] for app in (desk, phone2)]
    text = tokens_file.read_text()
    assert "engineer:" in text and "musician2:" in text
    assert not [t for t in tokens if t in text]
    assert stat.S_IMODE(tokens_file.stat().st_mode) == 0o600
    log = "\n".join(service.log_lines())
    assert "Device token issued" in log
    assert not [t for t in tokens if t in log]


def test_sign_out_revokes_the_token_for_good(mixer):
    _, (desk, phone2, _), tokens_file = mixer
    token = token_request(phone2)["Token"]
    # Another user cannot revoke it.
    assert token_request(desk, Revoke=token)["Revoked"] is False
    assert login_code("musician2", "token:" + token) == 0
    lines = len(tokens_file.read_text().splitlines())
    assert token_request(phone2, Revoke=token)["Revoked"] is True
    assert len(tokens_file.read_text().splitlines()) == lines - 1
    assert login_code("musician2", "token:" + token) == REFUSED_LOGIN
    assert token_request(phone2, Revoke=token)["Revoked"] is False


def test_no_token_without_a_login_nor_for_another_client(mixer):
    _, (desk, phone2, nobody), _ = mixer
    answer = token_request(nobody)
    assert "Token" not in answer and answer["Error"]
    # The topic names phone2 but desk sent it: nobody gets a token.
    desk.publish("/client/phone2/deviceToken/", json.dumps({"ResponseTopic": "stolen"}))
    assert [t for t, _ in phone2.drain() + desk.drain() if "deviceTokenResponse" in t] == []


@pytest.mark.parametrize("user", ["guest", None])
def test_no_client_listens_in_on_other_clients_tokens(mixer, user):
    _, (desk, _, _), _ = mixer
    who = unique("ear")
    ear = RawClient()
    try:
        assert ear.connect(who, **({"username": user, "password": LOGINS[user]} if user else {}))[1] == 0
        granted = ear.subscribe([("#", 0), ("/dm/+/deviceTokenResponse/+", 0), ("/dm/desk/#", 0),
                                 (f"/dm/{who}/deviceTokenResponse/+", 0), ("/dm/+/dataChange/+/+/+", 0)])
        assert granted == [0x80, 0x80, 0x80, 0, 0]
    finally:
        ear.close()
