// Recorder and music player: transport, play mode and the song list on the
// USB stick. The state lives in the service's recorder keys, read by data
// key; the song list is a command with a reply.

import { el } from "./controls.js";

const PLAY = "/_recorder/_stat/play";
const RECORD = "/_recorder/_stat/record";
const CURRENT = "/_recorder/_music/current";
const MODE = "/_recorder/_transport/mode";
export const MEDIA_KEYS = [PLAY, RECORD, CURRENT, MODE];
const MODES = ["normal", "loop", "loopAll", "shuffle", "single"];

export class MediaView {
  constructor(root, link, state) {
    this.link = link;
    this.state = state;
    this.songs = [];
    const transport = (label, para, title) =>
      el("button", { type: "button", "data-action": para, title, onclick: () => this.transport(para) }, label);
    this.mode = el("select", { "aria-label": "Play mode" }, ...MODES.map((m) => el("option", { value: m }, m)));
    this.mode.addEventListener("change", () => {
      state.set(MODE, this.mode.value, "local");
      link.command(MODE, this.mode.value);
    });
    this.playState = el("span", { class: "play-state" });
    this.recState = el("span", { class: "rec-state" });
    this.list = el("ol", { class: "song-list", "aria-label": "Songs" });
    root.append(
      el("fieldset", { class: "group" }, el("legend", {}, "Player"),
        el("div", { class: "transport" },
          transport("⏮", "pre", "Previous"), transport("▶", "play", "Play"), transport("⏸", "pause", "Pause"),
          transport("⏹", "stop", "Stop"), transport("⏭", "next", "Next")),
        el("div", { class: "param-row" }, el("span", { class: "param-label" }, "Mode"), this.mode),
        el("div", { class: "param-row" }, el("span", { class: "param-label" }, "State"), this.playState),
        this.list),
      el("fieldset", { class: "group" }, el("legend", {}, "Recorder"),
        el("div", { class: "transport" },
          el("button", { type: "button", class: "rec", "data-action": "rec", onclick: () => this.transport("rec") }, "● REC"),
          el("button", { type: "button", "data-action": "stopRec", onclick: () => this.transport("stopRec") }, "■ Stop")),
        el("div", { class: "param-row" }, el("span", { class: "param-label" }, "State"), this.recState)),
    );
    state.on(PLAY, (v) => {
      this.playState.textContent = v || "idle";
    });
    state.on(RECORD, (v) => {
      this.recState.textContent = v || "idle";
      this.recState.classList.toggle("recording", v === "recording");
    });
    state.on(MODE, (v) => {
      if (MODES.includes(v)) this.mode.value = v;
    });
    state.on(CURRENT, () => this.render());
  }

  transport(para) {
    this.link.command(`/_recorder/_transport/${para}`);
    this.refreshState();
  }

  refreshState() {
    clearTimeout(this.pendingRead);
    // Commands run in order in the service: a read sent now is answered after them.
    this.pendingRead = setTimeout(() => this.readState(), 100);
  }

  async readState() {
    try {
      const values = await this.link.read(MEDIA_KEYS, "status");
      for (const [k, v] of Object.entries(values)) this.state.set(k, v);
    } catch {
      // offline: read again on the next connection
    }
  }

  async refreshSongs() {
    try {
      this.songs = JSON.parse(await this.link.ask("/_recorder/_music/musicList")).Musics || [];
    } catch {
      return;
    }
    this.render();
  }

  render() {
    const current = this.state.get(CURRENT);
    this.list.replaceChildren(
      ...(this.songs.length ? this.songs.map((song, id) => {
        const item = el("li", { class: "song", "data-id": String(id), tabindex: "0" }, song.Name);
        item.classList.toggle("current", String(id) === current);
        item.addEventListener("click", () => {
          this.state.set(CURRENT, String(id), "local");
          this.link.command(CURRENT, String(id));
          this.render();
        });
        return item;
      }) : [el("li", { class: "empty" }, "No songs (is a USB stick in?)")]),
    );
  }

  // Echoed commands of the recorder module: another app or the service moved it.
  onCommand(key, value) {
    if (key === "/_recorder/_music/sync") return this.refreshSongs();
    if (key === MODE) this.state.set(MODE, value);
    this.refreshState();
  }
}
