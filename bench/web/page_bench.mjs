// The console in Debian's chromium against a running service (run inside its
// network namespace; see run.sh):
//  1. delay from an app's change (published over MQTT) to the page's fader
//     having moved, over N changes: p50, p99, max;
//  2. the page's frame rate while the 27 strip meters update at 20 frames a
//     second (zr56sim plays the DSP and sends changing meter blocks);
//  3. both again with bus 3's mix on the faders (an app's change to ch1's
//     send to bus 3 moving the send fader);
//  4. the time the selected strip's EQ curve takes to redraw for one band
//     change, over N changes.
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

async function changeDelay(page, key) {
  const app = await mqtt.connectAsync("mqtt://127.0.0.1:1883", { clientId: "benchapp", protocolVersion: 4, clean: true });
  const delays = [];
  for (let i = 0; i < CHANGES + 20; ++i) {
    // Alternating levels half a dB apart or more: every change moves the fader.
    const db = (-40 + (i % 2) * 20 + (i % 37) * 0.5).toFixed(1);
    const before = await page.$eval(FADER, (e) => e.dataset.movedAt || "");
    const sent = now();
    await app.publishAsync(`/client/benchapp/dataChange${key}`, JSON.stringify({ Value: db }), { qos: 1 });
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

// Each change goes through the page's state as an echo would; the curve redraws before set() returns.
async function curveRedraw(page) {
  return page.evaluate((changes) => {
    const { state, view } = window.zr56console;
    const times = [];
    for (let i = 0; i < changes; ++i) {
      const started = performance.now();
      state.set("/_ch1/_peq/peqLmfGain", ((i % 73) * 0.5 - 18).toFixed(1));
      times.push(performance.now() - started);
    }
    return { times: times.sort((a, b) => a - b), draws: view.eqCurve.stats.draws };
  }, CHANGES);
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

function reportDelays(what, delays) {
  console.log(`${what}, ${delays.length} changes: p50=${percentile(delays, 50).toFixed(2)} ms` +
    ` p99=${percentile(delays, 99).toFixed(2)} ms max=${delays.at(-1).toFixed(2)} ms`);
}

function reportFrames(what, m) {
  console.log(`${what}, ${SECONDS} s: page ${m.fps.toFixed(1)} fps (p99 frame ${m.p99FrameMs.toFixed(1)} ms,` +
    ` worst ${m.worstFrameMs.toFixed(1)} ms); meter frames received ${m.meterFramesPerSecond.toFixed(1)}/s,` +
    ` drawn ${m.meterDrawsPerSecond.toFixed(1)}/s`);
}

const { page, close } = await launchPage(1400, 900);
try {
  await openConsole(page);
  reportDelays("main mix: app change -> page fader moved", await changeDelay(page, "/_ch1/_output/fader"));
  reportFrames("main mix: 27 meters at 20 frames/s", await meterFrameRate(page));

  await page.evaluate(() => window.zr56console.pickMix(3));
  await page.waitForFunction((f) => document.querySelector(f).dataset.key === "/_ch1/_send/sendBus3Gain", FADER);
  reportDelays("bus 3 on the faders: app change -> page send fader moved", await changeDelay(page, "/_ch1/_send/sendBus3Gain"));
  reportFrames("bus 3 on the faders: 27 meters at 20 frames/s", await meterFrameRate(page));

  const curve = await curveRedraw(page);
  console.log(`EQ curve redraw per band change, ${curve.times.length} changes: p50=${percentile(curve.times, 50).toFixed(2)} ms` +
    ` p99=${percentile(curve.times, 99).toFixed(2)} ms max=${curve.times.at(-1).toFixed(2)} ms (${curve.draws} draws)`);
} finally {
  await close();
}
