// The strip bank: every channel, stereo input and bus with name, meter,
// fader and two buttons; the main mix beside it. Layers show a part of the
// bank at a time on small screens. Choosing a bus turns the bank into that
// bus's mix (sends on faders); the bank is built by showMix, for each mix.

import { el, fader, toggle } from "./controls.js";
import { MAIN, mixLayout, stripControls } from "./mixes.js";
import { scoped } from "./state.js";
import { LAYERS, key } from "./strips.js";

// A strip's meter bars; returns the functions that take them off the stream.
export function meterElement(s, meters) {
  const meter = el("div", { class: `meter meter-${s.meter.length}` });
  const offs = s.meter.map((index) => {
    const bar = el("div", { class: "meter-bar" });
    meter.append(el("div", { class: "meter-track" }, bar));
    return meters.addBar(bar, index);
  });
  return { meter, offs };
}

function stripElement(s, mix, { state, send, meters, select }, offs) {
  const name = el("button", { type: "button", class: "strip-name", "data-key": key(s.module, "ui", "name") }, s.label);
  name.addEventListener("click", () => select(s));
  state.on(key(s.module, "ui", "name"), (value) => {
    name.textContent = value || s.label;
  });
  const { meter, offs: meterOffs } = meterElement(s, meters);
  offs.push(...meterOffs);
  const controls = stripControls(s, mix);
  const { input, readout } = fader(state, controls.level, send);
  const node = el(
    "section",
    { class: `strip strip-${s.kind}${mix === MAIN ? "" : " in-bus-mix"}`, "data-module": s.module, "data-layer": s.layer },
    el("div", { class: "strip-id" }, s.label),
    name,
    el("div", { class: "strip-buttons" }, ...controls.buttons.map((b) => toggle(state, b.key, b.label, send, b.cls))),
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
  bankRoot.append(bank);
  let scope = null;
  let meterOffs = [];

  const showMix = (mix) => {
    scope?.dispose();
    meterOffs.splice(0).forEach((off) => off());
    scope = scoped(context.state);
    const inner = { ...context, state: scope };
    const layout = mixLayout(mix);
    bank.replaceChildren(...layout.bank.map((s) => stripElement(s, mix, inner, meterOffs)));
    const master = stripElement(layout.master, mix, inner, meterOffs);
    master.classList.add("strip-main");
    masterRoot.replaceChildren(master);
    bank.dataset.mix = String(mix);
  };

  const show = (layer) => {
    bank.dataset.layer = layer;
    for (const b of layerRoot.querySelectorAll("button")) b.setAttribute("aria-pressed", String(b.dataset.layer === layer));
  };
  for (const layer of LAYERS) {
    layerRoot.append(el("button", { type: "button", "data-layer": layer.id, onclick: () => show(layer.id) }, layer.label));
  }
  show(window.matchMedia("(min-width: 1100px)").matches ? "all" : "in1");
  return { showMix };
}

export function markSelected(module) {
  for (const node of document.querySelectorAll(".strip")) node.classList.toggle("selected", node.dataset.module === module);
}
