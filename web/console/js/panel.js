// The selected strip: trim, pan, EQ, dynamics and insert slots of one strip.
// Its keys are read when the strip is selected and kept live by the echoes.

import { choice, el, paramSlider, toggle } from "./controls.js";
import { panelGroups, panelKeys } from "./strips.js";

// The panel reads its keys when shown; the caller reads them again on every connection.
export function showSelected(root, s, { state, send, read }) {
  const groups = panelGroups(s);
  const title = el("h2", { class: "selected-title" }, `${s.label}`);
  state.on(`/_${s.module}/_ui/name`, (value) => {
    title.textContent = value ? `${value} (${s.label})` : s.label;
  });
  const body = groups.map((g) =>
    el("fieldset", { class: "group" }, el("legend", {}, g.title),
      el("div", { class: "group-body" }, ...g.controls.map((spec) => {
        if (spec.toggle) return el("div", { class: "param-row" }, el("span", { class: "param-label" }, spec.label), toggle(state, spec.key, "ON", send));
        if (spec.choices) return choice(state, spec, send);
        return paramSlider(state, spec, send);
      }))));
  root.replaceChildren(title, el("div", { class: "groups" }, ...body));
  root.dataset.module = s.module;
  read(panelKeys(s));
}
