// A strip's name and colour, edited in place in the selected-strip panel.
// Both are plain keys ("/_<strip>/_ui/name", "/_<strip>/_ui/color"): every
// other app and the surface learn them as they learn any change.

import { el } from "./controls.js";
import { key } from "./strips.js";

export const NAME_MAX = 16;
export const COLOURS = 10; // 0 (none) .. 9

// The name as it is sent, or null when nothing is left of it: no control
// characters, no spaces around it, at most NAME_MAX characters.
export function cleanName(text) {
  const name = Array.from(String(text).replace(/\p{Cc}/gu, "").trim()).slice(0, NAME_MAX).join("");
  return name === "" ? null : name;
}

export function nameEditor(s, { state, send }) {
  const nameKey = key(s.module, "ui", "name");
  const colourKey = key(s.module, "ui", "color");
  const input = el("input", { type: "text", class: "name-edit", maxlength: String(NAME_MAX), "data-key": nameKey,
    "aria-label": `Name of ${s.label}`, enterkeyhint: "done", spellcheck: "false" });
  const shown = () => state.get(nameKey) || s.label;
  state.on(nameKey, () => {
    if (document.activeElement !== input) input.value = shown();
  });
  const commit = () => {
    const name = cleanName(input.value);
    if (name === null || name === state.get(nameKey)) {
      input.value = shown();
      return;
    }
    input.value = name;
    state.set(nameKey, name, "local");
    send(nameKey, name);
  };
  input.addEventListener("change", commit);
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") input.blur();
    if (e.key === "Escape") {
      input.value = shown();
      input.blur();
    }
  });

  const swatches = Array.from({ length: COLOURS }, (_, c) => el("button", {
    type: "button", class: "swatch", "data-color": String(c), "data-key": colourKey, "aria-pressed": "false",
    "aria-label": c === 0 ? "No colour" : `Colour ${c}`,
    onclick: () => {
      state.set(colourKey, String(c), "local");
      send(colourKey, String(c));
    },
  }));
  state.on(colourKey, (value) => {
    for (const b of swatches) b.setAttribute("aria-pressed", String(b.dataset.color === (value || "0")));
  });
  return el("div", { class: "name-row" }, el("span", { class: "strip-id" }, s.label), input,
    el("div", { class: "swatches", role: "group", "aria-label": "Colour" }, ...swatches));
}
