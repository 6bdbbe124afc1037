// Scenes: the service's scene list with load, save, new, rename and delete.
// The list is read again whenever the service announces a change (the scene
// sync notice) and after each of this page's own scene commands.

import { el } from "./controls.js";

const SCENE = "/_system/_scene";
// The rows behind the buttons, whose rights the page asks for.
export const SCENE_ROWS = ["new", "save", "load", "rename", "delete"].map((row) => `${SCENE}/${row}`);

export class ScenesView {
  constructor(root, link, notify) {
    this.link = link;
    this.notify = notify;
    this.scenes = [];
    this.current = "";
    this.selected = null;
    this.list = el("ol", { class: "scene-list", "aria-label": "Scenes" });
    this.name = el("input", { type: "text", class: "scene-name", placeholder: "Scene name", maxlength: "64", "aria-label": "Scene name" });
    this.currentLabel = el("span", { class: "scene-current" });
    const button = (label, action, id) => el("button", { type: "button", "data-action": id, "data-command": `${SCENE}/${id}`, onclick: () => action() }, label);
    this.deleteButton = button("Delete", () => this.remove(), "delete");
    root.append(
      el("div", { class: "scene-head" }, el("span", {}, "Current: "), this.currentLabel),
      this.list,
      el("div", { class: "scene-actions" }, this.name,
        button("New", () => this.create(), "new"),
        button("Save", () => this.save(), "save"),
        button("Load", () => this.load(), "load"),
        button("Rename", () => this.rename(), "rename"),
        this.deleteButton),
    );
  }

  async refresh() {
    try {
      const list = JSON.parse(await this.link.ask(`${SCENE}/get`));
      this.scenes = list.Scenes || [];
      const current = JSON.parse(await this.link.ask(`${SCENE}/getCurrent`));
      this.current = current.Value || "";
    } catch {
      return; // offline or no answer: the next sync or connection reads again
    }
    this.render();
  }

  render() {
    this.currentLabel.textContent = this.current || "–";
    if (!this.scenes.some((s) => s.Name === this.selected)) this.selected = null;
    this.list.replaceChildren(
      ...this.scenes.map((s) => {
        const when = s.Time ? new Date(s.Time * 1000).toLocaleString() : "";
        const item = el("li", { class: "scene", "data-name": s.Name, tabindex: "0", "aria-selected": String(s.Name === this.selected) },
          el("span", { class: "scene-title" }, s.Name), el("time", {}, when));
        item.classList.toggle("current", s.Name === this.current);
        item.addEventListener("click", () => this.select(s.Name));
        return item;
      }),
    );
  }

  select(name) {
    this.selected = name;
    this.name.value = name;
    this.render();
  }

  requireSelection() {
    if (this.selected) return this.selected;
    this.notify("Select a scene first");
    return null;
  }

  // A new scene from the current mixer state; with a name typed, it is
  // renamed at once. The service puts a new scene at the top of its list.
  async create() {
    const wanted = this.name.value.trim();
    this.link.command(`${SCENE}/new`);
    if (wanted && validName(wanted)) {
      try {
        const list = JSON.parse(await this.link.ask(`${SCENE}/get`));
        const made = list.Scenes?.[0]?.Name;
        if (made && made !== wanted) this.link.command(`${SCENE}/rename`, JSON.stringify({ Scene: made, Rename: wanted }));
        this.selected = wanted;
      } catch {
        // the sync notice reads the list again
      }
    }
    await this.refresh();
  }

  async save() {
    const name = this.requireSelection();
    if (!name) return;
    this.link.command(`${SCENE}/save`, name);
    this.notify(`Saved to ${name}`);
  }

  async load() {
    const name = this.requireSelection();
    if (name) this.link.command(`${SCENE}/load`, name);
  }

  async rename() {
    const name = this.requireSelection();
    const wanted = this.name.value.trim();
    if (!name || !wanted || wanted === name) return;
    if (!validName(wanted)) return this.notify("A scene name cannot contain / or be . or ..");
    this.link.command(`${SCENE}/rename`, JSON.stringify({ Scene: name, Rename: wanted }));
    this.selected = wanted;
  }

  // Two clicks: the first arms the button for a few seconds.
  remove() {
    const name = this.requireSelection();
    if (!name) return;
    if (this.deleteButton.dataset.armed !== "1") {
      this.deleteButton.dataset.armed = "1";
      this.deleteButton.textContent = `Delete ${name}?`;
      setTimeout(() => this.disarm(), 4000);
      return;
    }
    this.disarm();
    this.link.command(`${SCENE}/delete`, name);
  }

  disarm() {
    delete this.deleteButton.dataset.armed;
    this.deleteButton.textContent = "Delete";
  }
}

// The service refuses these names (they would not be one file).
export function validName(name) {
  return name !== "" && name !== "." && name !== ".." && !name.includes("/");
}
