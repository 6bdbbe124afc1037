// Controls bound to one key of the mixer state. A control that the user is
// holding ignores echoes of its key until it is let go, so an old value in
// flight never pulls it back under the finger.

import { dbLabel, dbTextForPosition, sliderPositionForText } from "./faderlaw.js";

const SEND_INTERVAL_MS = 30; // changes while dragging, about as often as a surface fader reports

export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (name === "class") node.className = value;
    else if (name.startsWith("on")) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value);
  }
  for (const child of children) node.append(child);
  return node;
}

// Sends at most every SEND_INTERVAL_MS while a value keeps changing, and
// always the last one.
export function throttledSender(send) {
  let timer = null;
  let latest = null;
  let last = 0;
  const flush = () => {
    timer = null;
    last = performance.now();
    send(latest);
  };
  return (value) => {
    latest = value;
    if (timer) return;
    const wait = Math.max(0, SEND_INTERVAL_MS - (performance.now() - last));
    timer = setTimeout(flush, wait);
  };
}

function holdable(input) {
  let held = false;
  const release = () => {
    held = false;
  };
  input.addEventListener("pointerdown", () => {
    held = true;
  });
  input.addEventListener("pointerup", release);
  input.addEventListener("pointercancel", release);
  input.addEventListener("blur", release);
  return () => held;
}

// A strip fader: positions 0..1023 on the fader law, the value in dB.
export function fader(state, key, send) {
  const input = el("input", { type: "range", min: "0", max: "1023", step: "1", class: "fader", "data-key": key, "aria-label": key });
  const readout = el("output", { class: "fader-db", "data-key": key });
  const isHeld = holdable(input);
  const sendLater = throttledSender((text) => send(key, text));
  input.addEventListener("input", () => {
    const text = dbTextForPosition(Number(input.value));
    readout.textContent = dbLabel(text);
    state.set(key, text, "local");
    sendLater(text);
  });
  // Double click: unity gain, as on a desk.
  input.addEventListener("dblclick", () => {
    input.value = String(sliderPositionForText("0"));
    input.dispatchEvent(new Event("input"));
  });
  state.on(key, (value, origin) => {
    if (origin === "local" || isHeld()) return;
    input.value = String(sliderPositionForText(value));
    readout.textContent = dbLabel(value);
    input.dataset.movedAt = String(performance.timeOrigin + performance.now());
  });
  return { input, readout };
}

// A switch ("0"/"1"). Mute also shows "2": muted through a group.
export function toggle(state, key, label, send, cls = "") {
  const button = el("button", { type: "button", class: `toggle ${cls}`, "data-key": key, "aria-pressed": "false" }, label);
  button.addEventListener("click", () => {
    const next = button.getAttribute("aria-pressed") === "true" ? "0" : "1";
    state.set(key, next, "local");
    send(key, next);
  });
  state.on(key, (value) => {
    button.setAttribute("aria-pressed", value === "1" ? "true" : "false");
    button.classList.toggle("group", value === "2");
  });
  return button;
}

function decimals(step) {
  const text = String(step);
  return text.includes(".") ? text.length - text.indexOf(".") - 1 : 0;
}

// A parameter on a slider: linear, or logarithmic for frequencies.
export function paramSlider(state, spec, send) {
  const steps = 1000;
  const toValue = spec.log
    ? (p) => spec.min * Math.pow(spec.max / spec.min, p / steps)
    : (p) => spec.min + ((spec.max - spec.min) * p) / steps;
  const toPosition = spec.log
    ? (v) => (Math.log(v / spec.min) / Math.log(spec.max / spec.min)) * steps
    : (v) => ((v - spec.min) / (spec.max - spec.min)) * steps;
  const format = (v) => {
    if (spec.log) return v >= 1000 ? String(Math.round(v)) : v.toFixed(1);
    const rounded = Math.round(v / spec.step) * spec.step;
    return rounded.toFixed(decimals(spec.step));
  };
  const input = el("input", { type: "range", min: "0", max: String(steps), step: "1", class: "param", "data-key": spec.key, "aria-label": spec.label });
  const readout = el("output", { class: "param-value" });
  const isHeld = holdable(input);
  const sendLater = throttledSender((text) => send(spec.key, text));
  const show = (text) => {
    readout.textContent = `${text}${spec.unit ? ` ${spec.unit}` : ""}`;
  };
  input.addEventListener("input", () => {
    const text = format(toValue(Number(input.value)));
    show(text);
    state.set(spec.key, text, "local");
    sendLater(text);
  });
  state.on(spec.key, (value, origin) => {
    if (origin === "local" || isHeld()) return;
    const v = Number.parseFloat(value);
    if (!Number.isFinite(v)) return;
    input.value = String(Math.round(Math.min(steps, Math.max(0, toPosition(v)))));
    show(value);
  });
  return el("label", { class: "param-row" }, el("span", { class: "param-label" }, spec.label), input, readout);
}

export function choice(state, spec, send) {
  const select = el("select", { "data-key": spec.key, "aria-label": spec.label }, ...spec.choices.map((c) => el("option", { value: c }, c)));
  select.addEventListener("change", () => {
    state.set(spec.key, select.value, "local");
    send(spec.key, select.value);
  });
  state.on(spec.key, (value) => {
    select.value = value;
  });
  return el("label", { class: "param-row" }, el("span", { class: "param-label" }, spec.label), select);
}
