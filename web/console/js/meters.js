// The live meters: one WebSocket to the service's meter stream, reopened
// whenever it drops; the newest frame is drawn on the next animation frame,
// so a slow screen skips frames instead of falling behind.

import { meterFraction, meterLevels } from "./meterframe.js";

const RETRY_MIN_MS = 500;
const RETRY_MAX_MS = 5000;

export class MeterStream extends EventTarget {
  constructor(url) {
    super();
    this.url = url;
    this.bars = []; // {element, index}
    this.latest = null;
    this.drawn = null;
    this.retry = RETRY_MIN_MS;
    this.state = "connecting";
    this.stats = { frames: 0, draws: 0 };
  }

  // One bar per meter position; element's height follows the level. The
  // returned function takes the bar out again (a view that is rebuilt).
  addBar(element, index) {
    const bar = { element, index };
    this.bars.push(bar);
    return () => {
      this.bars = this.bars.filter((b) => b !== bar);
    };
  }

  start() {
    this.open();
    const draw = () => {
      if (this.latest !== this.drawn) this.draw(this.latest);
      requestAnimationFrame(draw);
    };
    requestAnimationFrame(draw);
  }

  open() {
    const socket = new WebSocket(this.url);
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      this.retry = RETRY_MIN_MS;
      this.setState("online");
    };
    socket.onmessage = (event) => {
      const levels = meterLevels(event.data);
      if (!levels) return;
      this.stats.frames += 1;
      this.latest = levels;
    };
    socket.onclose = () => {
      this.setState("offline");
      this.latest = null;
      setTimeout(() => this.open(), this.retry);
      this.retry = Math.min(RETRY_MAX_MS, this.retry * 2);
    };
  }

  setState(state) {
    if (this.state === state) return;
    this.state = state;
    this.dispatchEvent(new CustomEvent("state", { detail: state }));
  }

  draw(levels) {
    this.drawn = levels;
    this.stats.draws += 1;
    for (const bar of this.bars) {
      const fraction = levels ? meterFraction(levels[bar.index]) : 0;
      bar.element.style.transform = `scaleY(${fraction.toFixed(3)})`;
    }
  }
}
