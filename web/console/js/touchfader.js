// A large horizontal fader for fingers, on pointer events: the level moves
// with the finger from where it was (touching never makes it jump), and the
// page can still be scrolled up and down across it. While held it ignores
// echoes of its key, like the console's faders.

import { el, throttledSender } from "./controls.js";
import { FADER_POSITIONS, dbLabel, dbTextForPosition, sliderPositionForText } from "./faderlaw.js";

const TOP = FADER_POSITIONS - 1;

// reference: shown only, never changed from here (whatever the rights).
export function touchFader(state, key, send, label, { reference = false } = {}) {
  const fill = el("div", { class: "tf-fill" });
  const thumb = el("div", { class: "tf-thumb" });
  const readout = el("output", { class: "tf-db" });
  const track = el("div", { class: "tf-track", role: "slider", tabindex: "0", "data-key": key, "aria-label": label,
    "aria-valuemin": "0", "aria-valuemax": String(TOP), "aria-valuenow": "0",
    ...(reference ? { "data-reference": "", "aria-readonly": "true", class: "tf-track read-only" } : {}) }, fill, thumb);
  const sendLater = throttledSender((text) => send(key, text));
  let position = 0;
  let grab = null; // {pointerId, x, position}

  const show = (p, text) => {
    position = p;
    const percent = `${((p / TOP) * 100).toFixed(2)}%`;
    fill.style.width = percent;
    thumb.style.left = percent;
    track.setAttribute("aria-valuenow", String(p));
    readout.textContent = dbLabel(text);
  };
  const setPosition = (p) => {
    const clamped = Math.min(TOP, Math.max(0, Math.round(p)));
    if (clamped === position) return;
    const text = dbTextForPosition(clamped);
    show(clamped, text);
    state.set(key, text, "local");
    sendLater(text);
  };

  const readOnly = () => track.getAttribute("aria-readonly") === "true";
  track.addEventListener("pointerdown", (e) => {
    if (grab || readOnly()) return;
    grab = { pointerId: e.pointerId, x: e.clientX, position };
    track.setPointerCapture(e.pointerId);
    track.classList.add("held");
  });
  track.addEventListener("pointermove", (e) => {
    if (!grab || e.pointerId !== grab.pointerId) return;
    setPosition(grab.position + ((e.clientX - grab.x) / track.clientWidth) * TOP);
  });
  const release = (e) => {
    if (!grab || e.pointerId !== grab.pointerId) return;
    grab = null;
    track.classList.remove("held");
  };
  track.addEventListener("pointerup", release);
  track.addEventListener("pointercancel", release);
  track.addEventListener("keydown", (e) => {
    const step = { ArrowRight: 4, ArrowUp: 4, ArrowLeft: -4, ArrowDown: -4 }[e.key];
    if (step && !readOnly()) {
      e.preventDefault();
      setPosition(position + step);
    }
  });

  state.on(key, (value, origin) => {
    if (origin === "local" || grab) return;
    show(sliderPositionForText(value), value);
  });
  return { track, readout };
}
