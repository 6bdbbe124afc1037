// The two graphic EQs ("geq1", "geq2"): 31 vertical sliders each, with the
// curve they make drawn above them. The page shows one EQ at a time and
// reads its keys when it is shown.

import { el, paramSlider, toggle } from "./controls.js";
import { EqCurve } from "./eqcurve.js";
import { GEQ_FREQS, geqBands, sampleRateOf } from "./eqmath.js";
import { SAMPLE_RATE_KEY } from "./peqview.js";
import { scoped } from "./state.js";
import { key } from "./strips.js";

export const GEQS = ["geq1", "geq2"];
export const geqGainKey = (geq, band) => key(geq, "geq", `geqGain${band}`);
export const geqKeys = (geq) => [key(geq, "geq", "geqBypass"), ...GEQ_FREQS.map((_, i) => geqGainKey(geq, i + 1))];

const bandLabel = (f) => (f >= 1000 ? `${f / 1000}k` : String(f));

export class GeqView {
  constructor(root, { state, send, read }) {
    this.state = state;
    this.send = send;
    this.read = read;
    this.scope = null;
    this.geq = GEQS[0];
    this.curve = new EqCurve({ label: "Graphic EQ curve" });
    this.picker = el("div", { class: "geq-picker" }, ...GEQS.map((geq, i) =>
      el("button", { type: "button", "data-geq": geq, onclick: () => this.show(geq) }, `GEQ ${i + 1}`)));
    this.bypass = el("div", { class: "geq-bypass" });
    this.sliders = el("div", { class: "geq-bands" });
    root.append(el("div", { class: "geq-head" }, this.picker, this.bypass), el("div", { class: "eq-curve-box" }, this.curve.canvas), this.sliders);
    this.root = root;
    new ResizeObserver(() => this.redraw()).observe(this.curve.canvas);
    this.show(this.geq);
  }

  show(geq) {
    this.geq = geq;
    this.scope?.dispose();
    this.scope = scoped(this.state);
    const { scope, send } = this;
    for (const b of this.picker.children) b.setAttribute("aria-pressed", String(b.dataset.geq === geq));
    this.bypass.replaceChildren(el("span", { class: "param-label" }, "Bypass"), toggle(scope, key(geq, "geq", "geqBypass"), "ON", send));
    this.sliders.replaceChildren(...GEQ_FREQS.map((f, i) => el("div", { class: "geq-band" },
      paramSlider(scope, { key: geqGainKey(geq, i + 1), label: bandLabel(f), min: -18, max: 18, step: 0.1, unit: "" }, send))));
    for (const k of [...geqKeys(geq), SAMPLE_RATE_KEY]) scope.on(k, () => this.redraw());
    this.root.dataset.geq = geq;
    this.readState();
  }

  gains() {
    return GEQ_FREQS.map((_, i) => {
      const v = Number.parseFloat(this.state.get(geqGainKey(this.geq, i + 1)));
      return Number.isFinite(v) ? v : 0;
    });
  }

  redraw() {
    const bypassed = this.state.get(key(this.geq, "geq", "geqBypass")) === "1";
    this.curve.update(geqBands(this.gains()), sampleRateOf(this.state.get(SAMPLE_RATE_KEY)), bypassed);
  }

  readState() {
    this.read(geqKeys(this.geq));
  }
}
