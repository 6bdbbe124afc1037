// The browser mixer console: wires the MQTT link, the meter stream and the
// views together. The page needs nothing but the service's web root: the
// broker's WebSocket (port 1888, "/ws") and the meter stream (port 1889).

import { Link, browserClientId } from "./link.js";
import { MediaView, MEDIA_KEYS } from "./media.js";
import { MeterStream } from "./meters.js";
import { showSelected } from "./panel.js";
import { ScenesView } from "./scenes.js";
import { MixerState, scoped } from "./state.js";
import { ALL_STRIPS, STRIPS, panelKeys, stripKeys } from "./strips.js";
import { buildStrips, markSelected } from "./stripview.js";

const params = new URLSearchParams(location.search);
const host = location.hostname || "localhost";
const MQTT_URL = params.get("mqtt") || `ws://${host}:1888/ws`;
const METER_URL = params.get("meter") || `ws://${host}:1889/meter`;

const $ = (selector) => document.querySelector(selector);

function notify(text) {
  const toast = $("#toast");
  toast.textContent = text;
  toast.hidden = false;
  clearTimeout(notify.timer);
  notify.timer = setTimeout(() => {
    toast.hidden = true;
  }, 4000);
}

function main() {
  if (!globalThis.mqtt) {
    document.body.classList.add("broken");
    $("#conn-text").textContent = "MQTT library missing (vendor/mqtt.min.js)";
    return;
  }
  const clientId = browserClientId();
  $("#client-id").textContent = clientId;
  const state = new MixerState();
  const link = new Link(MQTT_URL, clientId);
  const meters = new MeterStream(METER_URL);
  const send = (key, value) => link.change(key, value);

  // Values by UI key, in parts so no single reply grows large.
  const read = async (keys) => {
    for (let i = 0; i < keys.length; i += 100) {
      try {
        const values = await link.read(keys.slice(i, i + 100));
        for (const [k, v] of Object.entries(values)) state.set(k, v);
      } catch {
        return; // offline: everything is read again on the next connection
      }
    }
  };

  let panelScope = null;
  let selected = STRIPS[0];
  const select = (s) => {
    selected = s;
    panelScope?.dispose();
    panelScope = scoped(state);
    showSelected($("#selected"), s, { state: panelScope, send, read });
    markSelected(s.module);
  };
  buildStrips($("#bank"), $("#master"), $("#layers"), { state, send, meters, select });
  select(selected);

  const scenes = new ScenesView($("#scenes"), link, notify);
  const media = new MediaView($("#media"), link, state);

  const readEverything = () => {
    read(ALL_STRIPS.flatMap(stripKeys));
    read(panelKeys(selected));
    media.readState();
    media.refreshSongs();
    scenes.refresh();
  };

  link.addEventListener("ready", readEverything);
  link.addEventListener("dataChange", (e) => state.set(e.detail.key, e.detail.value));
  link.addEventListener("command", (e) => {
    const { key, value } = e.detail;
    if (key === "/_system/_ui/msg") {
      notify(value);
      // A scene load changes the whole store without echoes: read it again.
      if (value.startsWith("Load scene from")) readEverything();
    } else if (key === "/_system/_scene/sync") {
      scenes.refresh();
    } else if (key === "/_system/_scene/load") {
      readEverything();
    } else if (key.startsWith("/_recorder/")) {
      media.onCommand(key, value);
    }
  });

  const showConnection = () => {
    const parts = [link.state, meters.state];
    const overall = parts.every((s) => s === "online") ? "online" : parts.some((s) => s === "online") ? "partial" : "offline";
    $("#conn").dataset.state = overall;
    $("#conn").dataset.mqtt = link.state;
    $("#conn").dataset.meter = meters.state;
    $("#conn-text").textContent =
      overall === "online" ? "Live" : link.state === "online" ? "Meters reconnecting…" : "Reconnecting…";
  };
  link.addEventListener("state", showConnection);
  meters.addEventListener("state", showConnection);
  showConnection();

  for (const tab of document.querySelectorAll("[role=tab]")) {
    tab.addEventListener("click", () => {
      for (const other of document.querySelectorAll("[role=tab]")) {
        other.setAttribute("aria-selected", String(other === tab));
        $(`#${other.getAttribute("aria-controls")}`).hidden = other !== tab;
      }
    });
  }

  link.start();
  meters.start();
  // For people and tests looking in from the developer tools.
  globalThis.zr56console = { clientId, state, link, meters, mediaKeys: MEDIA_KEYS };
}

main();
