// Unit tests of the console's pure parts, with node's test runner:
// node --test web/console/tests/
import assert from "node:assert/strict";
import { EventEmitter } from "node:events";
import test from "node:test";

import { FaderToDb, dbLabel, dbTextForPosition, positionForDb, sliderPositionForText } from "../js/faderlaw.js";
import { Link, browserClientId, requestEntry, valueOf } from "../js/link.js";
import { GEQ_FREQS, biquad, geqBands, responseDb, sampleRateOf, sections } from "../js/eqmath.js";
import { meterFraction, meterLevels } from "../js/meterframe.js";
import { MAIN, busNumber, mixKeys, mixLayout, stripControls } from "../js/mixes.js";
import { loadLayout, moveStrip, saveLayout, toggleHidden } from "../js/mixorder.js";
import { cleanName } from "../js/names.js";
import { forgetLogin, rememberLogin, rememberedLogin, tokenLogin } from "../js/login.js";
import { Rights } from "../js/rights.js";
import { validName } from "../js/scenes.js";
import { ALL_STRIPS, panelGroups, stripKeys } from "../js/strips.js";

test("fader law: the telling entries and positions of the parameter tables", () => {
  const entries = { 0: -76, 10: -76, 11: -75.5971, 100: -49.3506, 300: -26.4414, 500: -11.4444, 700: -1.9009,
    755: 0.0042, 800: 1.6299, 900: 5.9128, 997: 10, 1049: 10 };
  for (const [j, db] of Object.entries(entries)) assert.ok(Math.abs(FaderToDb[j] - db) < 5e-5, `entry ${j}: ${FaderToDb[j]}`);
  for (let j = 1; j < FaderToDb.length; ++j) assert.ok(FaderToDb[j] >= FaderToDb[j - 1]);
  assert.deepEqual([-76, 0, 10, 10.5].map(positionForDb), [0, 755, 997, 1024]);
});

test("fader values: one decimal out, any text in", () => {
  assert.equal(dbTextForPosition(500), "-11.4");
  assert.equal(dbTextForPosition(0), "-76.0");
  assert.equal(dbTextForPosition(755), "0.0");
  assert.equal(dbTextForPosition(5000), "10.0");
  assert.equal(sliderPositionForText("10.5"), 1023); // above the law: the top
  assert.equal(sliderPositionForText("loud"), 0);
  assert.deepEqual(["-76", "-75.9", "3", "x"].map(dbLabel), ["-∞", "-75.9", "+3.0", "–"]);
});

test("meter frames: header checked, levels signed, positions of the surface map", () => {
  const frame = new Uint8Array(108);
  frame.fill(0x55, 0, 8);
  frame[8 + 2] = 0xfa; // -6 dB on ch1
  const levels = meterLevels(frame.buffer);
  assert.equal(levels[2], -6);
  assert.equal(meterLevels(new ArrayBuffer(100)), null);
  frame[0] = 0;
  assert.equal(meterLevels(frame.buffer), null);
  assert.deepEqual([-80, -72, -36, 0, 5].map(meterFraction), [0, 0, 0.5, 1, 1]);
  const meters = Object.fromEntries(ALL_STRIPS.map((s) => [s.module, s.meter]));
  assert.deepEqual([meters.ch1, meters.ch12, meters.ch13, meters.ch14, meters.ch15, meters.ch16],
    [[2], [35], [38], [39], [42], [43]]);
  assert.deepEqual([meters.st1, meters.st2, meters.bus1, meters.bus4, meters.bus5, meters.bus8, meters.masterlr],
    [[58, 59], [62, 63], [68], [71], [72, 73], [78, 79], [66, 67]]);
});

test("strips: 27 with their keys; panels by kind", () => {
  assert.equal(ALL_STRIPS.length, 27);
  const ch = ALL_STRIPS[0];
  assert.ok(stripKeys(ch).includes("/_ch1/_send/sendLRPan"));
  assert.ok(stripKeys(ALL_STRIPS.at(-1)).includes("/_masterlr/_output/pan"));
  const titles = (s) => panelGroups(s).map((g) => g.title);
  assert.deepEqual(titles(ch), ["Input", "EQ", "Dynamics", "Inserts"]);
  assert.deepEqual(titles(ALL_STRIPS.at(-1)), ["Input", "EQ", "Inserts"]);
  const st2 = panelGroups(ALL_STRIPS[17])[0].controls.find((c) => c.key === "/_st2/_input/trimL");
  assert.deepEqual([st2.min, st2.max], [-40, 0]);
  assert.equal(panelGroups(ALL_STRIPS.at(-1)).at(-1).controls.length, 2);
});

test("client id: letters and digits, kept for the tab", () => {
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  const id = browserClientId(storage);
  assert.match(id, /^web[a-z0-9]+$/);
  assert.equal(browserClientId(storage), id);
  store.set("zr56.clientId", "web-bad/id");
  assert.notEqual(browserClientId(storage), "web-bad/id");
});

test("payloads and request entries", () => {
  assert.equal(valueOf('{"Value":"-3.5"}'), "-3.5");
  assert.equal(valueOf("1"), "1");
  assert.equal(valueOf('"text"'), '"text"');
  assert.deepEqual(requestEntry("/_ch1/_output/fader"), { ModuleName: "ch1", SubModuleName: "output", ParaName: "fader" });
  assert.equal(requestEntry("nonsense"), null);
  assert.deepEqual(["A", "", ".", "..", "a/b"].map(validName), [true, false, false, false, false]);
});

// A stand-in for the MQTT.js client: records publications, lets the test deliver messages.
function fakeMqtt() {
  const client = new EventEmitter();
  client.published = [];
  client.subscribed = [];
  client.subscribeAsync = async (filters) => client.subscribed.push(...Object.keys(filters));
  client.publish = (topic, payload) => client.published.push([topic, payload]);
  globalThis.mqtt = { connect: () => client };
  return client;
}

test("link: subscribes on every connection, routes echoes, answers requests", async () => {
  const client = fakeMqtt();
  const link = new Link("ws://x/ws", "webabc");
  const changes = [];
  link.addEventListener("dataChange", (e) => changes.push(e.detail));
  let ready = 0;
  link.addEventListener("ready", () => ++ready);
  link.start();
  client.emit("connect");
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(link.state, "online");
  assert.equal(ready, 1);
  assert.ok(client.subscribed.includes("/dm/webabc/dataChange/+/+/+"));

  client.emit("message", "/dm/webabc/dataChange/_ch1/_output/fader", Buffer.from('{"Value":"-10"}'));
  client.emit("message", "/dm/other/dataChange/_ch1/_output/fader", Buffer.from('{"Value":"5"}'));
  assert.deepEqual(changes, [{ key: "/_ch1/_output/fader", value: "-10" }]);

  const reading = link.read(["/_ch1/_output/mute", "/_ch2/_ui/name"]);
  const [topic, payload] = client.published.at(-1);
  assert.equal(topic, "/client/webabc/dataRequest/");
  const request = JSON.parse(payload);
  assert.equal(request.Para.length, 2);
  request.Para[0].Value = "2";
  request.Para[1].Value = "Kick";
  client.emit("message", `/dm/webabc/dataResponse/${request.ResponseTopic}`, Buffer.from(JSON.stringify(request)));
  assert.deepEqual(await reading, { "/_ch1/_output/mute": "2", "/_ch2/_ui/name": "Kick" });

  assert.ok(link.change("/_ch1/_output/mute", "1"));
  assert.deepEqual(client.published.at(-1), ["/client/webabc/dataChange/_ch1/_output/mute", '{"Value":"1"}']);

  const pending = link.ask("/_system/_scene/get");
  client.emit("close");
  await assert.rejects(pending);
  assert.equal(link.change("/_ch1/_output/mute", "0"), false);
  await assert.rejects(link.read(["/_ch1/_output/mute"]));
});

test("link: a login goes in the CONNECT; a refusal for it stops retrying and asks for one", async () => {
  for (const [code, asks] of [[4, true], [5, true], [2, false]]) {
    const client = fakeMqtt();
    let options = null;
    globalThis.mqtt = { connect: (url, o) => ((options = o), client) };
    let ended = false;
    client.end = () => (ended = true);
    const link = new Link("ws://x/ws", "webabc");
    const refusals = [];
    link.addEventListener("loginRefused", (e) => refusals.push(e.detail));
    link.start({ username: "musician2", password: "m2 pass" });
    assert.equal(options.username, "musician2");
    assert.equal(options.password, "m2 pass");
    client.emit("error", Object.assign(new Error("refused"), { code }));
    assert.deepEqual(refusals, asks ? [{ code, hadLogin: true }] : [], `code ${code}`);
    assert.equal(ended, asks, `code ${code}`);
  }
});

test("link: the rights request names the command rows and returns the answer", async () => {
  const client = fakeMqtt();
  const link = new Link("ws://x/ws", "webabc");
  link.start();
  client.emit("connect");
  await new Promise((r) => setTimeout(r, 0));
  assert.ok(client.subscribed.includes("/dm/webabc/rightsResponse/+"));
  const asking = link.rights(["/_system/_scene/load"]);
  const [topic, payload] = client.published.at(-1);
  assert.equal(topic, "/client/webabc/rightsRequest/");
  const request = JSON.parse(payload);
  assert.deepEqual(request.Para, [{ ModuleName: "system", SubModuleName: "scene", ParaName: "load" }]);
  const answer = { ResponseTopic: request.ResponseTopic, User: "guest", Write: [], Command: [] };
  client.emit("message", `/dm/webabc/rightsResponse/${request.ResponseTopic}`, Buffer.from(JSON.stringify(answer)));
  assert.deepEqual(await asking, answer);
});

test("rights: what may be changed, and a musician's own bus", () => {
  const musician = new Rights({ User: "musician2", Write: ["/_ch3/_send/sendBus2Gain", "/_bus2/_output/fader"], Command: [] });
  assert.deepEqual(["/_ch3/_send/sendBus2Gain", "/_masterlr/_output/fader", "/_ch3/_send/sendBus3Gain"].map((k) => musician.mayWrite(k)),
    [true, false, false]);
  assert.equal(musician.mayRun("/_system/_scene/load"), false);
  assert.equal(musician.ownBus(), 2);
  const engineer = new Rights({ User: "engineer", Write: ["#"], Command: ["/_system/_scene/load"] });
  assert.equal(engineer.mayWrite("/_masterlr/_output/fader"), true);
  assert.equal(engineer.mayRun("/_system/_scene/load"), true);
  assert.equal(engineer.mayRun("/_system/_scene/save"), false);
  assert.equal(engineer.ownBus(), null); // every bus: no single own one
  assert.equal(new Rights({ User: "two", Write: ["/_bus1/_output/fader", "/_bus2/_output/fader"] }).ownBus(), null);
});

test("login: a remembered device keeps its token, never a password; gone after signing out", () => {
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v), removeItem: (k) => store.delete(k) };
  assert.equal(rememberedLogin(storage), null);
  assert.equal(tokenLogin(null), null);
  rememberLogin(storage, { username: "engineer", token: "ab12", password: "desk pass" });
  assert.ok(!store.get("zr56.login").includes("desk pass"));
  assert.deepEqual(rememberedLogin(storage), { username: "engineer", token: "ab12" });
  assert.deepEqual(tokenLogin(rememberedLogin(storage)), { username: "engineer", password: "token:ab12" });
  forgetLogin(storage);
  assert.equal(rememberedLogin(storage), null);
  for (const text of ["{", "[]", '{"username":1}', '"x"', '{"username":"a","token":""}']) {
    store.set("zr56.login", text);
    assert.equal(rememberedLogin(storage), null, text);
  }
  // What an older page kept, the password in the clear, is wiped, not used.
  store.set("zr56.login", JSON.stringify({ username: "engineer", password: "desk pass" }));
  assert.equal(rememberedLogin(storage), null);
  assert.equal(store.has("zr56.login"), false);
});

test("link: device tokens are asked for and revoked on the client's own topics", async () => {
  const client = fakeMqtt();
  const link = new Link("ws://x/ws", "webabc");
  link.start();
  client.emit("connect");
  await new Promise((r) => setTimeout(r, 0));
  assert.ok(client.subscribed.includes("/dm/webabc/deviceTokenResponse/+"));
  const answerTo = (fields) => {
    const [topic, payload] = client.published.at(-1);
    assert.equal(topic, "/client/webabc/deviceToken/");
    const request = JSON.parse(payload);
    client.emit("message", `/dm/webabc/deviceTokenResponse/${request.ResponseTopic}`,
      Buffer.from(JSON.stringify({ ResponseTopic: request.ResponseTopic, ...fields })));
    return request;
  };
  const asking = link.deviceToken();
  assert.deepEqual(Object.keys(answerTo({ User: "engineer", Token: "ab12" })), ["ResponseTopic"]);
  assert.deepEqual(await asking, { ResponseTopic: "t1", User: "engineer", Token: "ab12" });

  const refused = link.deviceToken();
  answerTo({ Error: "a remembered login needs a login" });
  await assert.rejects(refused, /needs a login/);

  for (const revoked of [true, false]) {
    const revoking = link.revokeDeviceToken("ab12");
    assert.equal(answerTo({ Revoked: revoked }).Revoke, "ab12");
    assert.equal(await revoking, revoked);
  }
});

test("mixes: a bus's mix puts the sends to that bus on the channel and stereo faders", () => {
  const ch1 = ALL_STRIPS[0];
  assert.deepEqual(stripControls(ch1, MAIN).level, "/_ch1/_output/fader");
  const send = stripControls(ALL_STRIPS[17], 3);
  assert.deepEqual([send.level, ...send.buttons.map((b) => b.key)],
    ["/_st2/_send/sendBus3Gain", "/_st2/_send/sendBus3", "/_st2/_send/sendBus3Pre"]);
  const bus3 = mixLayout(3);
  assert.deepEqual([bus3.bank.length, bus3.master.module, mixLayout(MAIN).master.module], [18, "bus3", "masterlr"]);
  assert.equal(stripControls(bus3.master, 3).level, "/_bus3/_output/fader");
  assert.equal(mixKeys(8).length, 54);
  assert.deepEqual(["3", "8", "0", "9", "03", "", null, "1.0"].map(busNumber), [3, 8, null, null, null, null, null, null]);
});

test("personal mix arrangement: any stored text gives every strip once", () => {
  const modules = ["ch1", "ch2", "ch3"];
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  for (const stored of [null, "not json", "null", '{"order":"x"}', '{"order":["ch9","ch2","ch2"],"hidden":["ch9"]}']) {
    if (stored !== null) store.set("zr56.mix.bus2", stored);
    const layout = loadLayout(storage, 2, modules);
    assert.deepEqual([...layout.order].sort(), modules, `from ${stored}`);
    assert.deepEqual([...layout.hidden], []);
  }
  let layout = moveStrip(loadLayout(storage, 2, modules), "ch3", -1);
  assert.deepEqual(layout.order, ["ch2", "ch3", "ch1"]);
  assert.equal(moveStrip(layout, "ch2", -1), layout);
  layout = toggleHidden(layout, "ch1");
  saveLayout(storage, 2, layout);
  const back = loadLayout(storage, 2, modules);
  assert.deepEqual([back.order, [...back.hidden]], [["ch2", "ch3", "ch1"], ["ch1"]]);
  assert.deepEqual([...toggleHidden(back, "ch1").hidden], []);
  assert.deepEqual(loadLayout(storage, 5, modules).order, modules); // another bus, its own arrangement
});

test("names: trimmed, no control characters, at most 16 characters", () => {
  assert.deepEqual(["  Kick ", "", "   ", "a\u0007b", "12345678901234567890", "Gesang 🎤"].map(cleanName),
    ["Kick", null, null, "ab", "1234567890123456", "Gesang 🎤"]);
});

test("EQ math: a band's gain at its centre, shelves at both ends, flat when off", () => {
  const fs = 48000;
  const at = (bands, f) => responseDb(sections(bands, fs), f, fs);
  const peak = { type: "peak", freq: 1000, gain: 6, q: 2, on: true };
  assert.ok(Math.abs(at([peak], 1000) - 6) < 1e-9);
  assert.ok(Math.abs(at([peak], 20)) < 0.01);
  assert.ok(Math.abs(at([peak, { ...peak, gain: -6 }], 3000)) < 1e-9); // opposite gains cancel
  const low = { type: "lowShelf", freq: 200, gain: -9, q: 0.707, on: true };
  assert.ok(Math.abs(at([low], 20) + 9) < 0.05 && Math.abs(at([low], 15000)) < 0.05);
  const high = { type: "highShelf", freq: 4000, gain: 12, q: 0.707, on: true };
  assert.ok(Math.abs(at([high], 20000) - 12) < 0.5 && Math.abs(at([high], 50)) < 0.05);
  assert.equal(at([{ ...peak, on: false }], 1000), 0);
  assert.throws(() => biquad("notch", 1000, 0, 1, fs));
  assert.equal(GEQ_FREQS.length, 31);
  const gains = GEQ_FREQS.map((_, i) => (i === 17 ? 6 : 0));
  assert.ok(Math.abs(at(geqBands(gains), 1000) - 6) < 1e-9);
  assert.deepEqual(["48", "44.1", "x", "1000"].map(sampleRateOf), [48000, 44100, 48000, 48000]);
});
