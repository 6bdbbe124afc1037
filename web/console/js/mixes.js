// The mixes a strip bank can show: the main mix (each strip's own fader,
// mute and solo) or one bus's mix, where a channel's or stereo input's
// fader, switch and pre/post are its send to that bus and the bus itself
// takes the master's place.

import { STRIPS, MASTER, key } from "./strips.js";

export const BUS_COUNT = 8;
export const MAIN = 0;

// A bus number from text, or null unless it is 1..8 exactly.
export function busNumber(text) {
  return /^[1-8]$/.test(String(text ?? "")) ? Number(text) : null;
}

export const SEND_SOURCES = STRIPS.filter((s) => s.kind === "ch" || s.kind === "st");
export const busStrip = (bus) => STRIPS.find((s) => s.module === `bus${bus}`);

export function sendKeys(s, bus) {
  const base = `sendBus${bus}`;
  return { level: key(s.module, "send", `${base}Gain`), on: key(s.module, "send", base), pre: key(s.module, "send", `${base}Pre`) };
}

// What one strip's fader and two buttons control in a mix.
export function stripControls(s, mix) {
  if (mix === MAIN || s.kind === "bus" || s.kind === "main") {
    return {
      level: key(s.module, "output", "fader"),
      buttons: [
        { key: key(s.module, "output", "mute"), label: "MUTE", cls: "mute" },
        { key: key(s.module, "output", "solo"), label: "SOLO", cls: "solo" },
      ],
    };
  }
  const send = sendKeys(s, mix);
  return {
    level: send.level,
    buttons: [
      { key: send.on, label: "ON", cls: "send-on" },
      { key: send.pre, label: "PRE", cls: "pre" },
    ],
  };
}

// The strips of the bank and the one in the master's place.
export function mixLayout(mix) {
  if (mix === MAIN) return { bank: STRIPS, master: MASTER };
  return { bank: SEND_SOURCES, master: busStrip(mix) };
}

// Every key a mix shows that the strips' own keys do not cover.
export function mixKeys(mix) {
  if (mix === MAIN) return [];
  return SEND_SOURCES.flatMap((s) => Object.values(sendKeys(s, mix)));
}
