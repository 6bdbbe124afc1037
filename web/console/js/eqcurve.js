// An EQ's response drawn on a canvas: 20 Hz – 20 kHz on a log axis, ±18 dB.
// With handles, each band has a point: dragging it sets the band's frequency
// and gain; the wheel over it, or two fingers pinching, set its Q.

import { el } from "./controls.js";
import { GAIN_RANGE_DB, MAX_FREQ, MIN_FREQ, responseDb, responseDbAt, sections, unitCircle } from "./eqmath.js";

const GRID_FREQS = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
const GRID_DB = [-18, -12, -6, 0, 6, 12, 18];
const PAD = 10; // px above +18 dB and below -18 dB, so the points stay reachable
const GRAB_PX = 28;
const Q_MIN = 0.5;
const Q_MAX = 10;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export class EqCurve {
  // onDrag(index, freq, gain) and onQ(index, q) when the curve has handles.
  constructor({ label, onDrag = null, onQ = null }) {
    this.canvas = el("canvas", { class: "eq-curve", role: "img", "aria-label": label });
    this.onDrag = onDrag;
    this.onQ = onQ;
    this.bands = [];
    this.sections = [];
    this.sampleRate = 48000;
    this.bypassed = false;
    this.active = -1; // the band last touched, which a pinch or the wheel shapes
    this.stats = { draws: 0, lastDrawMs: 0 };
    this.columns = { width: 0, sampleRate: 0, points: [] }; // unitCircle() of each pixel column
    if (onDrag) this.listen();
  }

  // New bands [{type, freq, gain, q, on, label}]: drawn at once.
  update(bands, sampleRate = this.sampleRate, bypassed = false) {
    this.bands = bands;
    this.sampleRate = sampleRate;
    this.bypassed = bypassed;
    this.sections = sections(bands, sampleRate);
    this.draw();
  }

  responseAt(freq) {
    return responseDb(this.sections, freq, this.sampleRate);
  }

  // Canvas pixels (CSS units) <-> frequency and gain.
  xOf(freq, width) {
    return (Math.log(freq / MIN_FREQ) / Math.log(MAX_FREQ / MIN_FREQ)) * width;
  }
  freqAt(x, width) {
    return MIN_FREQ * Math.pow(MAX_FREQ / MIN_FREQ, clamp(x / width, 0, 1));
  }
  yOf(db, height) {
    return height / 2 - (db / GAIN_RANGE_DB) * (height / 2 - PAD);
  }
  gainAt(y, height) {
    return clamp(((height / 2 - y) / (height / 2 - PAD)) * GAIN_RANGE_DB, -GAIN_RANGE_DB, GAIN_RANGE_DB);
  }

  size() {
    return { width: this.canvas.clientWidth || 600, height: this.canvas.clientHeight || 200 };
  }

  draw() {
    const started = performance.now();
    const { width, height } = this.size();
    const ratio = globalThis.devicePixelRatio || 1;
    if (this.canvas.width !== Math.round(width * ratio)) this.canvas.width = Math.round(width * ratio);
    if (this.canvas.height !== Math.round(height * ratio)) this.canvas.height = Math.round(height * ratio);
    const g = this.canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    this.drawGrid(g, width, height);

    g.beginPath();
    const columns = this.columnPoints(width);
    for (let x = 0; x <= width; x += 1) {
      const y = this.yOf(clamp(responseDbAt(this.sections, columns[x]), -GAIN_RANGE_DB - 2, GAIN_RANGE_DB + 2), height);
      if (x === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    }
    g.lineWidth = 2;
    g.strokeStyle = this.bypassed ? "#6b7380" : "#4ea1ff";
    g.setLineDash(this.bypassed ? [6, 4] : []);
    g.stroke();
    g.setLineDash([]);

    if (this.onDrag) this.drawHandles(g, width, height);
    this.stats.draws += 1;
    this.stats.lastDrawMs = performance.now() - started;
  }

  // The columns' frequencies change only with the width and the sample rate.
  columnPoints(width) {
    const c = this.columns;
    if (c.width !== width || c.sampleRate !== this.sampleRate) {
      const points = Array.from({ length: width + 1 }, (_, x) => unitCircle(this.freqAt(x, width), this.sampleRate));
      this.columns = { width, sampleRate: this.sampleRate, points };
    }
    return this.columns.points;
  }

  drawGrid(g, width, height) {
    g.lineWidth = 1;
    g.strokeStyle = "#3a404a";
    g.fillStyle = "#9aa3ad";
    g.font = "10px system-ui, sans-serif";
    g.beginPath();
    for (const f of GRID_FREQS) {
      const x = Math.round(this.xOf(f, width)) + 0.5;
      g.moveTo(x, 0);
      g.lineTo(x, height);
      g.fillText(f >= 1000 ? `${f / 1000}k` : String(f), x + 2, height - 2);
    }
    for (const db of GRID_DB) {
      const y = Math.round(this.yOf(db, height)) + 0.5;
      g.moveTo(0, y);
      g.lineTo(width, y);
      if (db !== -18) g.fillText(`${db > 0 ? "+" : ""}${db}`, 2, y - 2);
    }
    g.stroke();
  }

  drawHandles(g, width, height) {
    this.bands.forEach((b, i) => {
      const x = this.xOf(b.freq, width);
      const y = this.yOf(b.gain, height);
      g.beginPath();
      g.arc(x, y, i === this.active ? 9 : 7, 0, 2 * Math.PI);
      g.fillStyle = b.on ? "#f5c242" : "#6b7380";
      g.fill();
      g.fillStyle = "#081018";
      g.font = "bold 9px system-ui, sans-serif";
      g.fillText(b.label || String(i + 1), x - 4, y + 3);
    });
  }

  // The band whose point is nearest to (x, y), within reach of a finger.
  bandNear(x, y) {
    const { width, height } = this.size();
    let best = -1;
    let bestDistance = GRAB_PX;
    this.bands.forEach((b, i) => {
      const d = Math.hypot(this.xOf(b.freq, width) - x, this.yOf(b.gain, height) - y);
      if (d < bestDistance) {
        best = i;
        bestDistance = d;
      }
    });
    return best;
  }

  listen() {
    const pointers = new Map(); // pointerId -> {x, y}
    let pinch = null; // {distance, q}
    const local = (e) => {
      const r = this.canvas.getBoundingClientRect();
      return { x: e.clientX - r.left, y: e.clientY - r.top };
    };
    const spread = () => {
      const [a, b] = [...pointers.values()];
      return Math.hypot(a.x - b.x, a.y - b.y);
    };
    this.canvas.addEventListener("pointerdown", (e) => {
      const p = local(e);
      pointers.set(e.pointerId, p);
      this.canvas.setPointerCapture(e.pointerId);
      if (pointers.size === 2 && this.active >= 0) {
        pinch = { distance: spread(), q: this.bands[this.active].q };
        return;
      }
      const near = this.bandNear(p.x, p.y);
      if (pointers.size === 1 && near >= 0) {
        this.active = near;
        this.draw();
      }
    });
    this.canvas.addEventListener("pointermove", (e) => {
      if (!pointers.has(e.pointerId)) return;
      const p = local(e);
      pointers.set(e.pointerId, p);
      if (this.active < 0) return;
      if (pinch && pointers.size === 2) {
        const distance = spread();
        // Fingers apart: a wider band, a lower Q.
        if (distance > 0) this.onQ(this.active, clamp((pinch.q * pinch.distance) / distance, Q_MIN, Q_MAX));
      } else if (!pinch) {
        const { width, height } = this.size();
        this.onDrag(this.active, this.freqAt(p.x, width), this.gainAt(p.y, height));
      }
    });
    const up = (e) => {
      pointers.delete(e.pointerId);
      if (pointers.size < 2 && pinch) {
        pinch = null;
        pointers.clear(); // the remaining finger does not start a drag mid-gesture
      }
    };
    this.canvas.addEventListener("pointerup", up);
    this.canvas.addEventListener("pointercancel", up);
    this.canvas.addEventListener("wheel", (e) => {
      const p = local(e);
      const near = this.bandNear(p.x, p.y);
      const band = near >= 0 ? near : this.active;
      if (band < 0) return;
      e.preventDefault();
      this.active = band;
      this.onQ(band, clamp(this.bands[band].q * Math.exp(-e.deltaY * 0.002), Q_MIN, Q_MAX));
    }, { passive: false });
  }
}
