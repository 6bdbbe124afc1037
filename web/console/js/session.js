// One page's connection to the mixer: the MQTT link, the meter stream and the
// page's copy of the state, wired so every echo lands in the state. The
// console and the personal mix page both start here.

import { Link, browserClientId } from "./link.js";
import { loginFlow } from "./login.js";
import { MeterStream } from "./meters.js";
import { followRights } from "./rights.js";
import { MixerState } from "./state.js";

const READ_CHUNK = 100;

// commandRows: the command rows the page offers, whose rights it asks for.
export function openSession(location = globalThis.location, commandRows = []) {
  const params = new URLSearchParams(location.search);
  const host = location.hostname || "localhost";
  const clientId = browserClientId();
  const state = new MixerState();
  const link = new Link(params.get("mqtt") || `ws://${host}:1888/ws`, clientId);
  const meters = new MeterStream(params.get("meter") || `ws://${host}:1889/meter`);
  const send = (key, value) => link.change(key, value);

  // Values by UI key, in parts so no single reply grows large.
  const read = async (keys) => {
    for (let i = 0; i < keys.length; i += READ_CHUNK) {
      try {
        const values = await link.read(keys.slice(i, i + READ_CHUNK));
        for (const [k, v] of Object.entries(values)) state.set(k, v);
      } catch {
        return; // offline: everything is read again on the next connection
      }
    }
  };
  link.addEventListener("dataChange", (e) => state.set(e.detail.key, e.detail.value));

  // "online" when both parts are, "partial" when one is.
  const connection = () => {
    const parts = [link.state, meters.state];
    if (parts.every((s) => s === "online")) return "online";
    return parts.some((s) => s === "online") ? "partial" : "offline";
  };
  const rights = followRights(link, document.body, commandRows);
  const start = () => {
    link.start(loginFlow(link, document.querySelector("header.top")));
    meters.start();
  };
  return { params, clientId, state, link, meters, send, read, connection, start, rights };
}
