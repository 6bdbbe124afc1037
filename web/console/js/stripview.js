// The strip bank: every channel, stereo input and bus with name, meter,
// fader, mute and solo; the main mix beside it. Layers show a part of the
// bank at a time on small screens.

import { el, fader, toggle } from "./controls.js";
import { LAYERS, MASTER, STRIPS, key } from "./strips.js";

function stripElement(s, { state, send, meters, select }) {
  const name = el("button", { type: "button", class: "strip-name", "data-key": key(s.module, "ui", "name") }, s.label);
  name.addEventListener("click", () => select(s));
  state.on(key(s.module, "ui", "name"), (value) => {
    name.textContent = value || s.label;
  });
  const meter = el("div", { class: `meter meter-${s.meter.length}` });
  for (const index of s.meter) {
    const bar = el("div", { class: "meter-bar" });
    meter.append(el("div", { class: "meter-track" }, bar));
    meters.addBar(bar, index);
  }
  const { input, readout } = fader(state, key(s.module, "output", "fader"), send);
  const node = el(
    "section",
    { class: `strip strip-${s.kind}`, "data-module": s.module, "data-layer": s.layer },
    el("div", { class: "strip-id" }, s.label),
    name,
    el("div", { class: "strip-buttons" },
      toggle(state, key(s.module, "output", "mute"), "MUTE", send, "mute"),
      toggle(state, key(s.module, "output", "solo"), "SOLO", send, "solo")),
    el("div", { class: "strip-fader" }, meter, input),
    readout,
  );
  state.on(key(s.module, "ui", "color"), (value) => {
    node.dataset.color = value || "0";
  });
  return node;
}

export function buildStrips(bankRoot, masterRoot, layerRoot, context) {
  const bank = el("div", { class: "bank" });
  for (const s of STRIPS) bank.append(stripElement(s, context));
  bankRoot.append(bank);
  masterRoot.append(stripElement(MASTER, context));

  const show = (layer) => {
    bank.dataset.layer = layer;
    for (const b of layerRoot.querySelectorAll("button")) b.setAttribute("aria-pressed", String(b.dataset.layer === layer));
  };
  for (const layer of LAYERS) {
    layerRoot.append(el("button", { type: "button", "data-layer": layer.id, onclick: () => show(layer.id) }, layer.label));
  }
  show(window.matchMedia("(min-width: 1100px)").matches ? "all" : "in1");
}

export function markSelected(module) {
  for (const node of document.querySelectorAll(".strip")) node.classList.toggle("selected", node.dataset.module === module);
}
