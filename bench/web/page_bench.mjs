// The console in Debian's chromium against a running service (run inside its
// network namespace; see run.sh):
//  1. delay from an app's change (published over MQTT) to the page's fader
//     having moved, over N changes: p50, p99, max;
//  2. the page's frame rate while the 27 strip meters update at 20 frames a
//     second (zr56sim plays the DSP and sends changing meter blocks).
//
// Usage: node page_bench.mjs ROOT ZR56SIM [CHANGES] [SECONDS]
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { launchPage } from "../../tests/blackbox/browser/page_driver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../web/package.json"));
const mqtt = require("mqtt");

const [root, sim, changesArg = "500", secondsArg = "10"] = process.argv.slice(2);
const CHANGES = Number(changesArg);
const SECONDS = Number(secondsArg);
const now = () => performance.timeOrigin + performance.now();
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const FADER = ".strip[data-module=ch1] input.fader";

async function openConsole(page) {
  await page.goto("http://127.0.0.1:8888/");
  await page.waitForFunction(() => document.querySelector("#conn").dataset.state === "online", null, { timeout: 30000 });
  await page.waitForFunction(() => document.querySelector(".strip[data-module=ch1] .strip-name").textContent === "CH1");
}

async function changeDelay(page) {
  const app = await mqtt.connectAsync("mqtt://127.0.0.1:1883", { clientId: "benchapp", protocolVersion: 4, clean: true });
  const delays = [];
  for (let i = 0; i < CHANGES + 20; ++i) {
    // Alternating levels half a dB apart or more: every change moves the fader.
    const db = (-40 + (i % 2) * 20 + (i % 37) * 0.5).toFixed(1);
    const before = await page.$eval(FADER, (e) => e.dataset.movedAt || "");
    const sent = now();
    await app.publishAsync("/client/benchapp/dataChange/_ch1/_output/fader", JSON.stringify({ Value: db }), { qos: 1 });
    const handle = await page.waitForFunction(
      ([selector, old]) => { const m = document.querySelector(selector).dataset.movedAt; return m && m !== old ? m : null; },
      [FADER, before], { timeout: 10000, polling: "raf" });
    const moved = Number(await handle.jsonValue());
    if (i >= 20) delays.push(moved - sent); // the first ones warm up the path
  }
  await app.endAsync();
  delays.sort((a, b) => a - b);
  return delays;
}

function meterBlock(t) {
  // Every position moves: a slow wave per position, in -72..0 dB.
  const block = Buffer.alloc(100);
  for (let i = 0; i < 100; ++i) block[i] = Math.round(-36 + 34 * Math.sin(t * 3 + i * 0.7)) & 0xff;
  return block.toString("hex");
}

async function meterFrameRate(page) {
  const peers = spawn(sim, ["--root", root, "--peers", "dsp", "--meter-hz", "20", "--record", "/dev/null"],
    { stdio: ["pipe", "ignore", "inherit"] });
  const start = now();
  const feeder = setInterval(() => peers.stdin.write(`${JSON.stringify({ cmd: "meter", hex: meterBlock((now() - start) / 1000) })}\n`), 50);
  await new Promise((r) => setTimeout(r, 2000));
  const result = await page.evaluate(async (seconds) => {
    const stats = window.zr56console.meters.stats;
    const first = { frames: stats.frames, draws: stats.draws };
    const intervals = [];
    let last = performance.now();
    const end = last + seconds * 1000;
    await new Promise((done) => {
      const tick = (t) => {
        intervals.push(t - last);
        last = t;
        if (t < end) requestAnimationFrame(tick);
        else done();
      };
      requestAnimationFrame(tick);
    });
    intervals.sort((a, b) => a - b);
    return {
      fps: intervals.length / seconds,
      worstFrameMs: intervals.at(-1),
      p99FrameMs: intervals[Math.floor(intervals.length * 0.99)],
      meterFramesPerSecond: (stats.frames - first.frames) / seconds,
      meterDrawsPerSecond: (stats.draws - first.draws) / seconds,
    };
  }, SECONDS);
  clearInterval(feeder);
  peers.kill("SIGTERM");
  return result;
}

const { page, close } = await launchPage(1400, 900);
try {
  await openConsole(page);
  const delays = await changeDelay(page);
  console.log(`app change -> page fader moved, ${delays.length} changes: p50=${percentile(delays, 50).toFixed(2)} ms` +
    ` p99=${percentile(delays, 99).toFixed(2)} ms max=${delays.at(-1).toFixed(2)} ms`);
  const m = await meterFrameRate(page);
  console.log(`27 meters at 20 frames/s, ${SECONDS} s: page ${m.fps.toFixed(1)} fps (p99 frame ${m.p99FrameMs.toFixed(1)} ms,` +
    ` worst ${m.worstFrameMs.toFixed(1)} ms); meter frames received ${m.meterFramesPerSecond.toFixed(1)}/s,` +
    ` drawn ${m.meterDrawsPerSecond.toFixed(1)}/s`);
} finally {
  await close();
}
