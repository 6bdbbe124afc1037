// Drives one page of Debian's chromium for the black-box tests: one JSON
// command per line on standard input, one JSON reply line on standard output
// ({"ok":true,"value":...} or {"ok":false,"error":...}). Run it inside the
// service's network namespace so localhost is the service's.
//
//   {"cmd":"open","url":U,"width":W,"height":H,"touch":T}   a fresh browser profile, one page (T: a touch screen)
//   {"cmd":"eval","expr":E}                       the value of expression E in the page
//   {"cmd":"wait","expr":E,"timeout":MS}          until E is truthy; its value
//   {"cmd":"click","selector":S}
//   {"cmd":"fill","selector":S,"text":T}
//   {"cmd":"press","selector":S,"key":K}           a key pressed in S ("Enter")
//   {"cmd":"drag","selector":S,"fraction":F}      mouse drag on a vertical slider to F of its height (0 bottom)
//   {"cmd":"stroke","selector":S,"from":[X,Y],"to":[X,Y],"touch":T}
//                                                 a drag from one point of S to another, as fractions of its
//                                                 box (0,0 top left), with the mouse or (T) one finger
//   {"cmd":"wheel","selector":S,"at":[X,Y],"dy":D}   the mouse wheel turned by D at a point of S
//   {"cmd":"pinch","selector":S,"at":[X,Y],"from":A,"to":B}
//                                                 two fingers about a point of S, from A to B pixels apart
//   {"cmd":"screenshot","path":P}
//   {"cmd":"errors"}                              page errors and console errors so far
//   {"cmd":"close"}

import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../../web/package.json"));
const { chromium } = require("playwright-core");

export const CHROMIUM = "/usr/bin/chromium";
// The machine has no network beyond the loopback: keep chromium from trying.
export const CHROMIUM_ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];

export async function launchPage(width, height, touch = false) {
  const profile = mkdtempSync(path.join(tmpdir(), "zr56-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, viewport: { width, height },
    hasTouch: touch, isMobile: touch,
  });
  const page = context.pages()[0] || (await context.newPage());
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { page, close };
}

async function main() {
  let session = null;
  const errors = [];
  const handlers = {
    async open({ url, width = 1400, height = 900, touch = false }) {
      session = await launchPage(width, height, touch);
      session.page.on("pageerror", (e) => errors.push(`pageerror: ${e.message}`));
      session.page.on("console", (m) => m.type() === "error" && errors.push(`console: ${m.text()}`));
      await session.page.goto(url);
    },
    eval: ({ expr }) => session.page.evaluate(expr),
    async wait({ expr, timeout = 30000 }) {
      const handle = await session.page.waitForFunction(expr, null, { timeout, polling: 50 });
      return handle.jsonValue();
    },
    click: ({ selector }) => session.page.click(selector),
    fill: ({ selector, text }) => session.page.fill(selector, text),
    press: ({ selector, key }) => session.page.press(selector, key),
    async drag({ selector, fraction }) {
      const box = await session.page.locator(selector).boundingBox();
      const x = box.x + box.width / 2;
      const from = box.y + box.height / 2;
      const to = box.y + box.height * (1 - fraction);
      await session.page.mouse.move(x, from);
      await session.page.mouse.down();
      await session.page.mouse.move(x, to, { steps: 12 });
      await session.page.mouse.up();
    },
    async stroke({ selector, from, to, touch = false }) {
      const box = await session.page.locator(selector).boundingBox();
      const at = ([fx, fy]) => ({ x: box.x + box.width * fx, y: box.y + box.height * fy });
      const [a, b] = [at(from), at(to)];
      const steps = 12;
      const points = Array.from({ length: steps }, (_, i) => ({
        x: a.x + ((b.x - a.x) * (i + 1)) / steps, y: a.y + ((b.y - a.y) * (i + 1)) / steps,
      }));
      if (!touch) {
        await session.page.mouse.move(a.x, a.y);
        await session.page.mouse.down();
        for (const p of points) await session.page.mouse.move(p.x, p.y);
        await session.page.mouse.up();
        return;
      }
      // Touch events as a finger makes them; the page sees pointer events of type "touch".
      const cdp = await session.page.context().newCDPSession(session.page);
      const touchEvent = (type, p) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: p ? [{ x: p.x, y: p.y }] : [] });
      await touchEvent("touchStart", a);
      for (const p of points) await touchEvent("touchMove", p);
      await touchEvent("touchEnd");
      await cdp.detach();
    },
    async wheel({ selector, at, dy }) {
      const box = await session.page.locator(selector).boundingBox();
      await session.page.mouse.move(box.x + box.width * at[0], box.y + box.height * at[1]);
      await session.page.mouse.wheel(0, dy);
    },
    async pinch({ selector, at, from, to }) {
      const box = await session.page.locator(selector).boundingBox();
      const x = box.x + box.width * at[0];
      const y = box.y + box.height * at[1];
      const fingers = (apart) => [{ x: x - apart / 2, y, id: 0 }, { x: x + apart / 2, y, id: 1 }];
      const cdp = await session.page.context().newCDPSession(session.page);
      const touchEvent = (type, touchPoints) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints });
      await touchEvent("touchStart", fingers(from));
      for (let i = 1; i <= 12; ++i) await touchEvent("touchMove", fingers(from + ((to - from) * i) / 12));
      await touchEvent("touchEnd", []);
      await cdp.detach();
    },
    async screenshot({ path: file }) {
      await session.page.screenshot({ path: file });
    },
    errors: () => errors.splice(0),
    async close() {
      await session?.close();
      session = null;
    },
  };
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (!line.trim()) continue;
    let reply;
    try {
      const command = JSON.parse(line);
      const handler = handlers[command.cmd];
      if (!handler) throw new Error(`unknown command ${command.cmd}`);
      const value = await handler(command);
      reply = { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      reply = { ok: false, error: String(error?.message || error) };
    }
    process.stdout.write(`${JSON.stringify(reply)}\n`);
  }
  await session?.close();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
