// The browser mixer console: wires the MQTT link, the meter stream and the
// views together. The page needs nothing but the service's web root: the
// broker's WebSocket (port 1888, "/ws") and the meter stream (port 1889).

import { el } from "./controls.js";
import { GeqView } from "./geqview.js";
import { MediaView, MEDIA_KEYS } from "./media.js";
import { BUS_COUNT, MAIN, mixKeys } from "./mixes.js";
import { showSelected } from "./panel.js";
import { SAMPLE_RATE_KEY } from "./peqview.js";
import { SCENE_ROWS, ScenesView } from "./scenes.js";
import { openSession } from "./session.js";
import { scoped } from "./state.js";
import { ALL_STRIPS, STRIPS, panelKeys, stripKeys } from "./strips.js";
import { buildStrips, markSelected } from "./stripview.js";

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

// LR or one bus on the faders, and the way to that bus's personal mix page.
function mixPicker(root, showMix) {
  const personal = el("a", { class: "personal-link", target: "_blank", hidden: "" }, "Personal mix");
  const buttons = [MAIN, ...Array.from({ length: BUS_COUNT }, (_, i) => i + 1)].map((mix) =>
    el("button", { type: "button", "data-mix": String(mix), onclick: () => pick(mix) }, mix === MAIN ? "LR" : `B${mix}`));
  const pick = (mix) => {
    for (const b of buttons) b.setAttribute("aria-pressed", String(b.dataset.mix === String(mix)));
    personal.hidden = mix === MAIN;
    personal.href = `mix.html?bus=${mix}`;
    showMix(mix);
  };
  root.append(el("span", { class: "mixes-label" }, "Mix"), ...buttons, personal);
  return pick;
}

function main() {
  if (!globalThis.mqtt) {
    document.body.classList.add("broken");
    $("#conn-text").textContent = "MQTT library missing (vendor/mqtt.min.js)";
    return;
  }
  const { clientId, state, link, meters, send, read, connection, start, rights } = openSession(globalThis.location, SCENE_ROWS);
  $("#client-id").textContent = clientId;

  let panelScope = null;
  let selected = STRIPS[0];
  let mix = MAIN;
  const view = { eqCurve: null };
  const select = (s) => {
    selected = s;
    panelScope?.dispose();
    panelScope = scoped(state);
    view.eqCurve = showSelected($("#selected"), s, { state: panelScope, send, read }).eqCurve;
    markSelected(s.module);
  };
  const bank = buildStrips($("#bank"), $("#master"), $("#layers"), { state, send, meters, select });
  const pickMix = mixPicker($("#mixes"), (next) => {
    mix = next;
    bank.showMix(mix);
    markSelected(selected.module);
    read(mixKeys(mix));
  });
  pickMix(MAIN);
  select(selected);

  const scenes = new ScenesView($("#scenes"), link, notify);
  const media = new MediaView($("#media"), link, state);
  const geq = new GeqView($("#geq"), { state, send, read });

  const readEverything = () => {
    read([SAMPLE_RATE_KEY, ...ALL_STRIPS.flatMap(stripKeys), ...mixKeys(mix)]);
    read(panelKeys(selected));
    geq.readState();
    media.readState();
    media.refreshSongs();
    scenes.refresh();
  };

  link.addEventListener("ready", readEverything);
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
    const overall = connection();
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

  start();
  // For people and tests looking in from the developer tools.
  globalThis.zr56console = { clientId, state, link, meters, rights, mediaKeys: MEDIA_KEYS, view, geq, pickMix };
}

main();
