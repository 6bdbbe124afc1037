// The selected strip's parametric EQ as a curve with a point per band. The
// curve follows every band key, whoever changes it; a drag or pinch on it
// sends the band's frequency, gain or Q like the panel's sliders do.

import { el, throttledSender } from "./controls.js";
import { EqCurve } from "./eqcurve.js";
import { sampleRateOf } from "./eqmath.js";
import { key } from "./strips.js";

export const SAMPLE_RATE_KEY = "/_system/_default/sampleRate";
// Low to high; the lowest band may be a low shelf, the highest a high shelf.
const BANDS = [
  { name: "Lf", label: "L", freq: 60, shelf: "lowShelfType", type: "lowShelf" },
  { name: "Lmf", label: "2", freq: 200 },
  { name: "Hmf", label: "3", freq: 1000 },
  { name: "Hf", label: "H", freq: 4000, shelf: "highShelfType", type: "highShelf" },
];
// What another control of this page set: sliders follow it, unlike their own "local" values.
const ORIGIN = "curve";

const number = (text, fallback) => {
  const v = Number.parseFloat(text);
  return Number.isFinite(v) ? v : fallback;
};
const freqText = (f) => (f >= 1000 ? String(Math.round(f)) : f.toFixed(1));
const gainText = (g) => (Math.round(g * 10) / 10).toFixed(1);
const qText = (q) => (Math.round(q * 20) / 20).toFixed(2);

export function peqKeys(module) {
  const k = (para) => key(module, "peq", para);
  return BANDS.map((b) => ({
    on: k(`peq${b.name}`), freq: k(`peq${b.name}Freq`), gain: k(`peq${b.name}Gain`), q: k(`peq${b.name}Q`),
    shelf: b.shelf ? k(b.shelf) : null,
  }));
}

export function peqCurve(s, { state, send }) {
  const keys = peqKeys(s.module);
  const bypassKey = key(s.module, "peq", "peqBypass");
  const senders = new Map();
  const change = (k, text) => {
    if (!senders.has(k)) senders.set(k, throttledSender((value) => send(k, value)));
    state.set(k, text, ORIGIN);
    senders.get(k)(text);
  };
  const curve = new EqCurve({
    label: "EQ curve",
    onDrag: (i, freq, gain) => {
      change(keys[i].freq, freqText(freq));
      change(keys[i].gain, gainText(gain));
    },
    onQ: (i, q) => change(keys[i].q, qText(q)),
  });
  const bands = () => BANDS.map((b, i) => {
    const k = keys[i];
    return {
      label: b.label,
      type: k.shelf && state.get(k.shelf) === "1" ? b.type : "peak",
      freq: number(state.get(k.freq), b.freq),
      gain: number(state.get(k.gain), 0),
      q: number(state.get(k.q), 3),
      on: state.get(k.on) !== "0",
    };
  });
  let drawn = false;
  const redraw = () => {
    if (!drawn) return; // before the element is in the page it has no size
    curve.update(bands(), sampleRateOf(state.get(SAMPLE_RATE_KEY)), state.get(bypassKey) === "1");
  };
  for (const k of [...keys.flatMap((k) => Object.values(k)).filter(Boolean), bypassKey, SAMPLE_RATE_KEY]) state.on(k, redraw);
  const root = el("div", { class: "eq-curve-box" }, curve.canvas);
  // Drawn once it has a size, and again whenever that changes.
  new ResizeObserver(() => {
    drawn = true;
    redraw();
  }).observe(curve.canvas);
  return { element: root, curve };
}
