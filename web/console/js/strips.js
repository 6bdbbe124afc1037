// The 27 strips of the console: channels, stereo inputs, buses and the main
// mix, with their keys, meter positions and what the selected-strip panel shows.

const CH = 16;
const ST = 2;
const BUS = 8;

// Meter positions in the DSP meter block (mono: one level, stereo: two).
function channelMeter(index) {
  if (index < 12) return [3 * index + 2];
  if (index < 14) return [index + 26];
  return [index + 28];
}
const ST_METERS = [[58, 59], [62, 63]];
function busMeter(n) {
  return n <= 4 ? [n + 67] : [72 + 2 * (n - 5), 73 + 2 * (n - 5)];
}

function strip(module, kind, label, meter, layer) {
  return { module, kind, label, meter, layer };
}

export const STRIPS = [
  ...Array.from({ length: CH }, (_, i) => strip(`ch${i + 1}`, "ch", `${i + 1}`, channelMeter(i), i < 8 ? "in1" : "in2")),
  ...Array.from({ length: ST }, (_, i) => strip(`st${i + 1}`, "st", `ST${i + 1}`, ST_METERS[i], "st")),
  ...Array.from({ length: BUS }, (_, i) => strip(`bus${i + 1}`, "bus", `B${i + 1}`, busMeter(i + 1), "bus")),
];
export const MASTER = strip("masterlr", "main", "LR", [66, 67], "main");
export const ALL_STRIPS = [...STRIPS, MASTER];

export const LAYERS = [
  { id: "in1", label: "1–8" },
  { id: "in2", label: "9–16" },
  { id: "st", label: "ST" },
  { id: "bus", label: "BUS" },
  { id: "all", label: "ALL" },
];

export const key = (module, sub, para) => `/_${module}/_${sub}/${para}`;

// What every strip shows: requested at start and kept live.
export function stripKeys(s) {
  const keys = ["name", "color"].map((p) => key(s.module, "ui", p));
  keys.push(...["fader", "mute", "solo"].map((p) => key(s.module, "output", p)));
  keys.push(panKey(s));
  return keys;
}

export function panKey(s) {
  return s.kind === "ch" || s.kind === "st" ? key(s.module, "send", "sendLRPan") : key(s.module, "output", "pan");
}

// The selected-strip panel, as groups of controls. Ranges are the parameter
// tables'; "log" sliders move on a logarithmic scale (frequencies).
const BANDS = [["Hf", "HF"], ["Hmf", "HMF"], ["Lmf", "LMF"], ["Lf", "LF"]];

export function panelGroups(s) {
  const m = s.module;
  const groups = [];
  const input = [];
  if (s.kind === "ch" || s.kind === "st") {
    const st2 = m === "st2";
    input.push({ key: key(m, "input", "trimL"), label: s.kind === "st" ? "Trim L" : "Trim", min: st2 ? -40 : -20, max: st2 ? 0 : 20, step: 0.1, unit: "dB" });
    if (s.kind === "st") input.push({ key: key(m, "input", "trimR"), label: "Trim R", min: st2 ? -40 : -20, max: st2 ? 0 : 20, step: 0.1, unit: "dB" });
    input.push({ key: key(m, "input", "hpf"), label: "HPF", toggle: true });
    input.push({ key: key(m, "input", "hpfFreq"), label: "HPF freq", min: 16, max: 400, log: true, unit: "Hz" });
  }
  input.push({ key: panKey(s), label: "Pan", min: -100, max: 100, step: 2, unit: "" });
  groups.push({ title: "Input", controls: input });

  const eq = [{ key: key(m, "peq", "peqBypass"), label: "EQ bypass", toggle: true }];
  for (const [band, label] of BANDS) {
    eq.push({ key: key(m, "peq", `peq${band}`), label: `${label} on`, toggle: true });
    eq.push({ key: key(m, "peq", `peq${band}Freq`), label: `${label} freq`, min: 20, max: 20000, log: true, unit: "Hz" });
    eq.push({ key: key(m, "peq", `peq${band}Gain`), label: `${label} gain`, min: -18, max: 18, step: 0.1, unit: "dB" });
    eq.push({ key: key(m, "peq", `peq${band}Q`), label: `${label} Q`, min: 0.5, max: 10, step: 0.05, unit: "" });
  }
  eq.push({ key: key(m, "peq", "lowShelfType"), label: "Low shelf", toggle: true });
  eq.push({ key: key(m, "peq", "highShelfType"), label: "High shelf", toggle: true });
  groups.push({ title: "EQ", controls: eq });

  if (s.kind === "ch" || s.kind === "st") {
    const d = (para, label, min, max, step, unit) => ({ key: key(m, "dynamic", para), label, min, max, step, unit });
    groups.push({
      title: "Dynamics",
      controls: [
        { key: key(m, "dynamic", "dynamicBypass"), label: "Dyn bypass", toggle: true },
        { key: key(m, "dynamic", "gate"), label: "Gate", toggle: true },
        d("gateThold", "Gate thresh", -80, 0, 0.1, "dB"),
        d("gateDepth", "Gate depth", -80, 0, 0.1, "dB"),
        d("gateAttack", "Gate attack", 0.5, 100, 0.1, "ms"),
        d("gateHold", "Gate hold", 2, 2000, 1, "ms"),
        d("gateRelease", "Gate release", 2, 2000, 1, "ms"),
        { key: key(m, "dynamic", "comp"), label: "Comp", toggle: true },
        d("compThold", "Comp thresh", -80, 0, 0.1, "dB"),
        d("compRatio", "Comp ratio", 1, 20, 0.1, ":1"),
        d("compAttack", "Comp attack", 0.5, 100, 0.1, "ms"),
        d("compRelease", "Comp release", 20, 5000, 1, "ms"),
        d("compGain", "Comp gain", -12, 12, 0.1, "dB"),
      ],
    });
  }

  const slots = s.kind === "ch" || s.kind === "st" ? ["insertSlot1"] : ["insertSlot1", "insertSlot2"];
  groups.push({
    title: "Inserts",
    controls: slots.map((slot, i) => ({ key: key(m, "input", slot), label: `Slot ${i + 1}`, choices: INSERT_EFFECTS })),
  });
  return groups;
}

export const panelKeys = (s) => panelGroups(s).flatMap((g) => g.controls.map((c) => c.key));

export const INSERT_EFFECTS = ["off", "reverb1", "modulation1", "delay1", "geq1", "reverb2", "modulation2", "delay2", "geq2"];
