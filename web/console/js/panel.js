// The selected strip: name and colour, trim, pan, EQ (with its curve),
// dynamics and insert slots of one strip. Its keys are read when the strip
// is selected and kept live by the echoes.

import { choice, el, paramSlider, toggle } from "./controls.js";
import { nameEditor } from "./names.js";
import { peqCurve } from "./peqview.js";
import { panelGroups, panelKeys } from "./strips.js";

// The panel reads its keys when shown; the caller reads them again on every connection.
export function showSelected(root, s, { state, send, read }) {
  const groups = panelGroups(s);
  const eq = peqCurve(s, { state, send });
  const body = groups.map((g) =>
    el("fieldset", { class: "group" }, el("legend", {}, g.title),
      ...(g.title === "EQ" ? [eq.element] : []),
      el("div", { class: "group-body" }, ...g.controls.map((spec) => {
        if (spec.toggle) return el("div", { class: "param-row" }, el("span", { class: "param-label" }, spec.label), toggle(state, spec.key, "ON", send));
        if (spec.choices) return choice(state, spec, send);
        return paramSlider(state, spec, send);
      }))));
  root.replaceChildren(nameEditor(s, { state, send }), el("div", { class: "groups" }, ...body));
  root.dataset.module = s.module;
  read(panelKeys(s));
  return { eqCurve: eq.curve };
}
