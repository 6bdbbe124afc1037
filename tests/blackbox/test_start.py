"""Start-up of the service: configuration, logging, the store's first load and
the tables it shares with the other processes on the board."""

import json
import re

import pytest

from conftest import compact_json, lay_out_root

STAMP = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}"
INFO = re.compile(rf"^INFO: {STAMP} \S+:\d+: (.*)$")
ERROR = re.compile(rf"^ERROR: {STAMP} \S+:\d+: (.*)$")
DEBUG = re.compile(rf"^DEBUG: {STAMP}\.\d{{6}} (.*)$")
LOGGER_LINE = re.compile(r"^(ERROR|WARN|INFO|DEBUG): ")
SOURCE_POSITION = re.compile(r"^\S+:\d+: ")

# Logging to the service log and nothing optional: no broker, client, logcat,
# restart or daemon, so these starts are quick and only start-up is under test.
QUIET = {"LogFile": True, "LogLevel": 2}

DATA_VERSION = "/_system/_default/dataVersion"
SHARED_TABLES = ["default", "map", "uiMap", "recallMap", "dspMap", "defaultValue", "routeValue"]

# Store after start-up: 2550 table keys and the eight "sends safe" settings,
# plus the data version and the music number set by the store, plus the
# supervision keys dspBooted and appRestartTimes.
STORE_KEYS = 2562

LIB_NAME_KINDS = ["PeqLib", "DynLib", "RevLib", "ModLib", "DelayLib", "GeqLib"]
EMPTY_LIB_NAMES = json.dumps({kind: [""] * 16 for kind in LIB_NAME_KINDS}, separators=(",", ":"))


def messages(lines, pattern):
    return [m.group(1) for m in map(pattern.match, lines) if m]


def board_file(root, name):
    return (root / "mnt/private" / name).read_bytes()


def expected_ap_ssid(root):
    serial = board_file(root, "serial.txt")[16:22].ljust(6, b"\0")
    return "Mixer" + serial.decode("latin-1")


# --- a fresh board root, no configuration file: one start for these tests ----


@pytest.fixture(scope="module")
def fresh(build_dir, module_starter, tmp_path_factory):
    root = lay_out_root(build_dir, tmp_path_factory.mktemp("fresh") / "root")
    stale = root / "data/local/tmp/data/stale"
    stale.parent.mkdir(parents=True, exist_ok=True)
    stale.write_text("left over from an earlier run")
    return module_starter(root).wait_started()


def test_fresh_start_logs_version_flags_os_and_cpu_first(fresh):
    cpuinfo = (fresh.view / "proc/cpuinfo").read_text(errors="replace")
    cpu = re.search(r"\w{20}", cpuinfo, re.ASCII)
    lines = fresh.log_lines()
    assert messages(lines[:4], INFO) == [
        "ZR56 service 0.4.2",
        "Mqtt broker enable true Mqtt client enable true Dsp enable true Control board enable true",
        "OS linux",
        cpu.group(0) if cpu else "",
    ], lines[:4]
    # The version format ends in a newline of its own; no empty line follows.
    assert b"ZR56 service 0.4.2\nINFO: " in fresh.log_bytes()
    model = board_file(fresh.root, "versionId")[:2].decode("latin-1")
    assert f"Device model {model}" in messages(lines, INFO)


def test_fresh_start_reports_missing_files(fresh):
    stderr = fresh.stderr().decode(errors="replace").splitlines()
    assert any(re.match(rf"^{STAMP} .*config\.json", line) for line in stderr), stderr
    errors = messages(fresh.log_lines(), ERROR)
    assert any(e.startswith("Remove flag error ") for e in errors), errors
    assert any(e.startswith("Remove app restart times error ") for e in errors), errors
    assert any("autoSave" in e and "No such file" in e for e in errors), errors


def test_fresh_start_runs_the_board_logcat(fresh):
    fresh.wait_for("logcat started", lambda: "logcat -v time" in fresh.calls())


def test_fresh_start_creates_the_library_name_file(fresh):
    assert (fresh.tmp / "libName").read_text() == EMPTY_LIB_NAMES


def test_shared_directory_is_fresh_each_start(fresh):
    assert not fresh.table_path("stale").exists()


@pytest.mark.parametrize("name", SHARED_TABLES)
def test_shared_table_is_compact_with_keys_ascending(fresh, name):
    text = fresh.table_text(name)
    assert text == compact_json(json.loads(text))


@pytest.mark.parametrize(
    "name, keys",
    [
        ("default", STORE_KEYS),
        ("map", 5139),
        ("uiMap", 2736),
        ("recallMap", 2558),
        ("dspMap", 2378),  # 2328 module parameters and 50 routing keys
        ("defaultValue", 2328),
        ("routeValue", 73),
    ],
)
def test_shared_table_size(fresh, name, keys):
    assert len(fresh.table(name)) == keys


@pytest.mark.parametrize(
    "name, key, value",
    [
        ("default", "/_ch16/_dynamic/sideChainSource", "30"),
        ("default", "/_st1/_dynamic/sideChainSource", "0"),
        ("default", "/_st2/_input/trimL", "-20"),
        ("default", "/_ch1/_send/sendLR", "1"),
        ("default", "/_bus1/_send/sendLR", "0"),
        ("default", "/_ch1/_output/fader", "-76"),
        ("default", DATA_VERSION, "1.0"),
        ("default", "/_system/_default/apPwd", "90817263"),
        ("default", "/_system/_default/serviceVer", "Service:   V0.4.2"),
        ("default", "/_system/_default/dspBooted", "0"),
        ("default", "/_system/_default/appRestartTimes", "0"),
        ("default", "/_system/_peqLib/name1", ""),
        ("default", "/_recorder/_stat/play", "idle"),
        ("default", "/_recorder/_stat/music", "0"),
        ("dspMap", "/_masterlr/_output/fader", 16713004),
        ("dspMap", "/_routing/_input/ch1", 17825856),
        ("dspMap", "/_ch1/_ui/name", -1),
        ("map", "/_ch5/_send/sendLRGain", "/_ch5/_output/fader"),
        ("map", "/_bus5/_output/sendLRGain", "/_bus5/_send/sendLRGain"),
        (
            "uiMap",
            "/_ch1/_output/fader",
            "|/_ch1/_send/sendLRGain|/_ch1/_sendTiny/sendLRGain|/_ch1/_output/fader|/_ch1/_outputTiny/fader",
        ),
        ("uiMap", "/_reverb2/_modulation/modulationSpeed", "|/_reverb2/_modulation/modulationSpeed"),
        ("routeValue", "masterL", "33"),
        ("routeValue", "st5L", "17"),
        ("recallMap", "/_routing/_preset/reset", False),
        ("recallMap", "/_routing/_input/ch1", True),
        ("recallMap", "/_ch1/_output/fader", True),
        ("defaultValue", "/_st2/_input/trimL", "-20"),
        ("defaultValue", "/_ch3/_ui/name", "CH3"),
    ],
)
def test_shared_table_value(fresh, name, key, value):
    assert fresh.table(name)[key] == value


def test_shared_tables_leave_out_keys_without_a_value(fresh):
    default = fresh.table("default")
    assert "/_reverb2/_modulation/modulationSpeed" not in default
    assert "/_system/_default/apSsid" not in fresh.table("defaultValue")


def test_fresh_start_names_the_access_point_after_the_serial(fresh):
    assert "Reset default ssid" in messages(fresh.log_lines(), INFO)
    assert fresh.table("default")["/_system/_default/apSsid"] == expected_ap_ssid(fresh.root)


def test_fresh_start_stores_dsp_version_from_the_board(fresh):
    dsp_version = board_file(fresh.root, "dspversion.txt")[6:].decode("latin-1")
    assert fresh.table("default")["/_system/_default/dspVer"] == "DSPFW:     V" + dsp_version


# --- auto-save ------------------------------------------------------------------


@pytest.mark.parametrize("version", ["1.0", "1.5", "2.0"])
def test_accepted_auto_save_becomes_the_store(board_root, start_service, version):
    saved = {
        DATA_VERSION: version,
        "/_ch1/_output/fader": "-10",
        "/_ch1/_foo/bar": "1",
        "/_system/_default/whatever": "kept",
        "/_recorder/_stat/extra": "kept too",
    }
    service = start_service(board_root, config=QUIET, auto_save=saved).wait_started()
    info = messages(service.log_lines(), INFO)
    assert f"Read auto save data successfully, version {version}" in info
    assert "Auto save data version valid" in info
    assert "Remove invalid data key /_ch1/_foo/bar" in info
    assert "CleanInvalidData removed keys: 1" in info

    default = service.table("default")
    assert default["/_ch1/_output/fader"] == "-10"
    assert "/_ch1/_foo/bar" not in default
    assert default["/_system/_default/whatever"] == "kept"
    assert default["/_recorder/_stat/extra"] == "kept too"
    assert default[DATA_VERSION] == "1.0"
    # Keys the file lacks (added to the tables since it was written) keep their defaults.
    assert default["/_ch2/_output/fader"] == "-76"
    assert default["/_ch2/_ui/name"] == "CH2"
    assert json.loads((service.tmp / "autoSave").read_text()) == saved


@pytest.mark.parametrize("version", ["0.9", "1", "1.0.1", "v1.0", None])
def test_auto_save_of_another_version_is_dropped(board_root, start_service, version):
    saved = {"/_ch1/_output/fader": "-10"}
    if version is not None:
        saved[DATA_VERSION] = version
    service = start_service(board_root, config=QUIET, auto_save=saved).wait_started()
    lines = service.log_lines()
    if version is not None:
        assert f"Read auto save data successfully, version {version}" in messages(lines, INFO)
    assert "Auto save data version invalid" in messages(lines, ERROR)
    assert not (service.tmp / "autoSave").exists()
    default = service.table("default")
    assert default["/_ch1/_output/fader"] == "-76"
    assert len(default) == STORE_KEYS


@pytest.mark.parametrize(
    "content",
    [
        "{this is not json",
        "",
        '["1.0"]',
        '{"/_system/_default/dataVersion":"1.0","/_ch1/_output/fader":-10}',
    ],
    ids=["garbage", "empty", "array", "number-value"],
)
def test_undecodable_auto_save_is_dropped(board_root, start_service, content):
    service = start_service(board_root, config=QUIET, auto_save=content).wait_started()
    lines = service.log_lines()
    assert "Read auto save file" in messages(lines, INFO)
    assert any(e.startswith("Read auto save data err") for e in messages(lines, ERROR))
    assert not (service.tmp / "autoSave").exists()
    default = service.table("default")
    assert default["/_ch1/_output/fader"] == "-76"
    assert len(default) == STORE_KEYS


# --- configuration and logging ----------------------------------------------------


def test_malformed_configuration_turns_logging_off(board_root, start_service):
    service = start_service(board_root, config="this is not json").wait_started()
    assert service.log_lines() == []
    # The web server prints its own start line on standard output regardless.
    assert [line for line in service.stdout_lines() if LOGGER_LINE.match(line)] == []
    assert service.calls() == []
    assert len(service.table("default")) == STORE_KEYS


def test_log_level_3_alone_logs_debug_lines_to_standard_output(board_root, start_service):
    service = start_service(board_root, config={"loglevel": 3}).wait_started()
    out = service.stdout_lines()

    debug = messages(out, DEBUG)
    for expected in ("Mount tmpfs", "Data init finish", "Save default data"):
        assert expected in debug, debug
    for line in out:
        if line.startswith("DEBUG: "):
            assert DEBUG.match(line) and not SOURCE_POSITION.match(DEBUG.match(line).group(1)), line
    info = messages(out, INFO)
    assert "Mqtt broker enable false Mqtt client enable false Dsp enable false Control board enable false" in info
    assert "Daemon thread start" not in info
    assert not any(m.startswith("Restart app") for m in info)
    assert service.calls() == []  # neither logcat nor the restart script

    assert service.log_lines() == []
    stderr = service.stderr().decode(errors="replace").splitlines()
    assert any(re.match(rf"^{STAMP} Read config from file$", line) for line in stderr), stderr


def test_previous_logs_are_kept(board_root, start_service):
    tmp = board_root / "data/local/tmp"
    (tmp / "serviceLog").write_text("line of the previous run\n")
    (tmp / "logcat").write_text("logcat of the previous run\n")
    service = start_service(board_root, config=QUIET).wait_started()
    assert (tmp / "serviceLog_last").read_text() == "line of the previous run\n"
    assert (tmp / "logcat_last").read_text() == "logcat of the previous run\n"
    assert not any("previous run" in line for line in service.log_lines())


# --- board and library files --------------------------------------------------------


def named_libs():
    names = {kind: [""] * 16 for kind in LIB_NAME_KINDS}
    for kind, slot, name in [("PeqLib", 0, "Vocal"), ("DynLib", 1, "Kick"), ("RevLib", 2, "Hall"),
                             ("ModLib", 3, "Chorus"), ("DelayLib", 4, "Slap"), ("GeqLib", 15, "Room")]:
        names[kind][slot] = name
    return json.dumps(names, separators=(",", ":"))


@pytest.mark.parametrize(
    "content, log, file_after, store",
    [
        ('{"PeqLib": [', "Read lib name file err", EMPTY_LIB_NAMES, {"/_system/_peqLib/name1": ""}),
        (
            named_libs(),
            "Read lib name successfully",
            named_libs(),
            {
                "/_system/_peqLib/name1": "Vocal",
                "/_system/_dynamicLib/name2": "Kick",
                "/_system/_reverbLib/name3": "Hall",
                "/_system/_modulationLib/name4": "Chorus",
                "/_system/_delayLib/name5": "Slap",
                "/_system/_geqLib/name16": "Room",
                "/_system/_geqLib/name1": "",
            },
        ),
    ],
    ids=["invalid", "named"],
)
def test_library_name_file(board_root, start_service, content, log, file_after, store):
    (board_root / "data/local/tmp/libName").write_text(content)
    service = start_service(board_root, config=QUIET).wait_started()
    info = messages(service.log_lines(), INFO)
    assert "Read lib name file" in info
    assert any(m.startswith(log) for m in info), info
    assert (service.tmp / "libName").read_text() == file_after
    default = service.table("default")
    assert {key: default[key] for key in store} == store


def test_empty_version_id_gives_a_model_of_zero_bytes(board_root, start_service):
    (board_root / "mnt/private/versionId").write_bytes(b"")
    service = start_service(board_root, config=QUIET).wait_started()
    assert re.search(rb": Device model \0\0\n", service.log_bytes())
    assert len(service.table("default")) == STORE_KEYS


@pytest.mark.parametrize(
    "serial_present, auto_save, env, ssid, password",
    [
        (True, None, {"ZR56_FACTORY_AP_PASSWORD": "12345678"}, "serial", "12345678"),
        (False, None, None, "", "90817263"),
        (True, {DATA_VERSION: "1.0", "/_system/_default/apSsid": "Studio", "/_system/_default/apPwd": "own-pass"},
         None, "Studio", "own-pass"),
    ],
    ids=["password-setting", "no-serial-file", "stored-name-kept"],
)
def test_default_access_point(board_root, start_service, serial_present, auto_save, env, ssid, password):
    if not serial_present:
        (board_root / "mnt/private/serial.txt").unlink()
    expected_ssid = expected_ap_ssid(board_root) if ssid == "serial" else ssid
    service = start_service(board_root, config=QUIET, auto_save=auto_save, env=env).wait_started()
    info = messages(service.log_lines(), INFO)
    assert ("Reset default ssid" in info) == (auto_save is None)
    default = service.table("default")
    assert default.get("/_system/_default/apSsid") == expected_ssid
    assert default.get("/_system/_default/apPwd") == password
