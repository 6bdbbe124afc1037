// The personal mix page (mix.html?bus=N): one bus's sends as large faders,
// the bus master with its meter, and the main mix's fader (shown only) to
// hear against. Without a bus in the address it opens on the bus the login
// may change (a musician's own). The musician's order and hidden strips stay
// in this browser.

import { el } from "./controls.js";
import { SEND_SOURCES, busNumber, busStrip, sendKeys } from "./mixes.js";
import { browserStorage, loadLayout, moveStrip, saveLayout, toggleHidden } from "./mixorder.js";
import { openSession } from "./session.js";
import { MASTER, key, stripKeys } from "./strips.js";
import { meterElement } from "./stripview.js";
import { touchFader } from "./touchfader.js";

const $ = (selector) => document.querySelector(selector);

function row(s, level, { state, send, meters }, extra = [], options = {}) {
  const name = el("span", { class: "mix-name" }, s.label);
  state.on(key(s.module, "ui", "name"), (value) => {
    name.textContent = value || s.label;
  });
  const { meter } = meterElement(s, meters);
  const { track, readout } = touchFader(state, level, send, `${s.label} level`, options);
  const node = el("li", { class: "mix-row", "data-module": s.module },
    el("div", { class: "mix-head" }, name, readout, ...extra), el("div", { class: "mix-body" }, meter, track));
  state.on(key(s.module, "ui", "color"), (value) => {
    node.dataset.color = value || "0";
  });
  return node;
}

// Offered until the rights say whose mix this is, or when they do not.
function chooseBus(root) {
  root.prepend(el("div", { id: "choose-bus" }, el("p", {}, "Which bus is your mix?"), el("nav", { class: "bus-choice" },
    ...Array.from({ length: 8 }, (_, i) => el("a", { href: `?bus=${i + 1}` }, `Bus ${i + 1}`)))));
}

function showMix(session, bus) {
  $("#choose-bus")?.remove();
  const { state, link, meters, read } = session;
  const master = busStrip(bus);
  $("#bus-label").textContent = master.label;
  state.on(key(master.module, "ui", "name"), (value) => {
    $("#bus-label").textContent = value || master.label;
    document.title = `${value || master.label} · my mix`;
  });

  const storage = browserStorage();
  // Each row is built once; arranging only reorders and hides them.
  const rows = new Map(SEND_SOURCES.map((s) => {
    const send = sendKeys(s, bus);
    const off = el("span", { class: "send-off", hidden: "" }, "off");
    state.on(send.on, (value) => {
      off.hidden = value === "1";
    });
    const pre = el("span", { class: "send-pre", hidden: "" }, "pre");
    state.on(send.pre, (value) => {
      pre.hidden = value !== "1";
    });
    const node = row(s, send.level, session, [pre, off]);
    const arrange = (action) => () => {
      layout = action(layout, s.module);
      saveLayout(storage, bus, layout);
      showLayout();
    };
    node.append(el("div", { class: "arrange" },
      el("button", { type: "button", "data-action": "up", "aria-label": "Move up", onclick: arrange((l, m) => moveStrip(l, m, -1)) }, "▲"),
      el("button", { type: "button", "data-action": "down", "aria-label": "Move down", onclick: arrange((l, m) => moveStrip(l, m, 1)) }, "▼"),
      el("button", { type: "button", "data-action": "hide", onclick: arrange(toggleHidden) }, "Hide")));
    return [s.module, node];
  }));
  let layout = loadLayout(storage, bus, SEND_SOURCES.map((s) => s.module));
  const list = $("#sends");
  const showLayout = () => {
    list.replaceChildren(...layout.order.map((m) => rows.get(m)));
    for (const [m, node] of rows) {
      node.classList.toggle("hidden", layout.hidden.has(m));
      node.querySelector("[data-action=hide]").textContent = layout.hidden.has(m) ? "Show" : "Hide";
    }
  };
  showLayout();
  $("#master-slot").append(row(master, key(master.module, "output", "fader"), session),
    row(MASTER, key(MASTER.module, "output", "fader"), session, [], { reference: true }));

  const arrangeButton = $("#arrange");
  arrangeButton.addEventListener("click", () => {
    const on = document.body.classList.toggle("arranging");
    arrangeButton.setAttribute("aria-pressed", String(on));
  });

  const readMix = () => read([...stripKeys(master), ...stripKeys(MASTER), ...SEND_SOURCES.flatMap((s) => [
    ...Object.values(sendKeys(s, bus)), key(s.module, "ui", "name"), key(s.module, "ui", "color")])]);
  link.addEventListener("ready", readMix);
  if (link.state === "online") readMix();
  globalThis.zr56mix = { bus, state, link, meters, rights: session.rights, layout: () => layout };
}

function main() {
  const session = openSession();
  if (!globalThis.mqtt) {
    $("#conn-text").textContent = "MQTT library missing (vendor/mqtt.min.js)";
    return;
  }
  const { link, meters, connection, start } = session;
  const asked = busNumber(session.params.get("bus"));
  if (asked !== null) {
    showMix(session, asked);
  } else {
    chooseBus($("#mix"));
    const openOwn = (e) => {
      const own = e.detail.ownBus();
      if (own === null) return;
      link.removeEventListener("rights", openOwn);
      history.replaceState(null, "", `?bus=${own}`);
      showMix(session, own);
    };
    link.addEventListener("rights", openOwn);
  }
  const showConnection = () => {
    $("#conn").dataset.state = connection();
    $("#conn-text").textContent = connection() === "online" ? "Live" : "Reconnecting…";
  };
  link.addEventListener("state", showConnection);
  meters.addEventListener("state", showConnection);
  showConnection();
  start();
}

main();
