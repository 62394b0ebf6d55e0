#!/usr/bin/env node
// Drives the machine's Chromium through a scenario of steps, for the tests of
// the pages (tests/BrowserDriver.h runs it). The scenario comes as JSON on
// standard input:
//
//   { "timeout": 10000,                       each step's limit, ms (default 10000)
//     "viewport": { "width": 1280, "height": 900 },             (default 1280 x 900)
//     "steps": [
//       { "goto": "file:///tmp/game.html#turn=3" },
//       { "click": "#next-move" },                               a button, a link
//       { "click": "#arena", "at": [17, 125] },                  that point of the element
//       { "type": "#jump", "text": "12", "replace": true },      replace: the value first emptied
//       { "focus": "#slider" },                                  the keys go to it
//       { "press": "Shift+ArrowRight" },                         a key, with modifiers
//       { "select": "#speed", "value": "10" },
//       { "upload": "#team-file", "file": "/tmp/team.zip" },       a file chosen for an <input type=file>
//       { "wait": "#viewer:not([hidden])" },                     an element appears
//       { "waitText": "Turn 3 of 30" },                          a text appears in the page
//       { "expect": "#turn", "text": "3" },                      the element's text, exactly
//       { "expect": "#inspect", "contains": "serial 4" },        or a part of it
//       { "read": "#position" },                                 the element's text into the results
//       { "read": "#speed", "property": "value" },               or one of its properties
//       { "read": "" },                                          the page's whole text
//       { "screenshot": "/tmp/shot.png" } ] }
//
// A step may carry its own "timeout", and a "note" that its failure shows.
// "wait", "waitText" and "expect" look again until they hold or the step's
// time is out, so that a page that answers a little later passes as well as
// one that answers at once.
//
// It prints one JSON line: { "ok", "steps" (how many passed), "reads" (the
// texts read, each with its step's number), "failure" (the step's number,
// what it wanted and what it saw), "errors" (the page's console errors,
// uncaught exceptions, dialogs and refused requests), "launchMs", "ms" },
// and exits 0 when every step passed and the page reported no error, else 1.
//
// Nothing is fetched but the page under test: a file: page may load only
// itself, an http: page only its own origin; every other request is refused
// and counts as an error. The browser's profile is a fresh folder, removed at
// the end.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const DEFAULT_TIMEOUT = 10000;
const POLL_MS = 50;

// The browser's fresh profile, removed however the run ends.
let profile = null;
const removeProfile = () => {
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
  profile = null;
};

// Chromium from ZOLT_CHROMIUM, else the first chromium on PATH: a user's
// browser need not be Debian's.
function findChromium() {
  if (process.env.ZOLT_CHROMIUM) return process.env.ZOLT_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (e) {
        // not here
      }
    }
  }
  return null;
}

function readStdin() {
  return fs.readFileSync(0, "utf8");
}

const describe = (value) => JSON.stringify(value === undefined ? null : value);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the page may load: the pages the scenario goes to (a file: page
// exactly, without its fragment; an http: page's whole origin).
class Allowed {
  constructor() {
    this.files = new Set();
    this.origins = new Set();
  }
  add(url) {
    const u = new URL(url);
    if (u.protocol === "file:") this.files.add(u.protocol + u.pathname);
    else this.origins.add(u.origin);
  }
  has(url) {
    const u = new URL(url);
    if (u.protocol === "data:" || u.protocol === "blob:" || url === "about:blank") return true;
    if (u.protocol === "file:") return this.files.has(u.protocol + u.pathname);
    return this.origins.has(u.origin);
  }
}

// A step's failure: its message says what was wanted and what was seen.
class StepFailure extends Error {}

// Looks again until `test` gives a value other than undefined, or the time
// is out; then the failure names what `seen` shows.
async function poll(timeout, test, failure) {
  const end = Date.now() + timeout;
  for (;;) {
    const result = await test();
    if (result.done) return result.value;
    if (Date.now() >= end) throw new StepFailure(failure(result.value));
    await sleep(POLL_MS);
  }
}

// A page that is navigating has no document to read for a moment: its text
// is then none, and the polling steps look again.
function isNavigating(e) {
  return /Execution context was destroyed|Cannot find context with specified id|navigat/i.test(String(e && e.message));
}

async function textOf(page, selector, property) {
  try {
    return await readText(page, selector, property);
  } catch (e) {
    if (isNavigating(e)) return { found: false, text: "" };
    throw e;
  }
}

async function readText(page, selector, property) {
  return page.evaluate(
    (sel, prop) => {
      if (sel === "") return { found: true, text: document.body ? document.body.innerText : "" };
      const e = document.querySelector(sel);
      if (!e) return { found: false };
      const value = e[prop];
      return { found: true, text: value === undefined || value === null ? null : String(value) };
    },
    selector,
    property || "textContent",
  );
}

// "Shift+ArrowRight": the modifiers held while the key is pressed.
async function press(page, combination) {
  const keys = combination.length > 1 ? combination.split("+").filter((k) => k !== "") : [combination];
  if (combination.endsWith("++")) keys.push("+");
  const key = keys.pop();
  for (const k of keys) await page.keyboard.down(k);
  await page.keyboard.press(key);
  for (const k of keys.reverse()) await page.keyboard.up(k);
}

async function element(page, selector, timeout) {
  try {
    return await page.waitForSelector(selector, { timeout, visible: true });
  } catch (e) {
    const seen = await textOf(page, selector);
    throw new StepFailure(seen.found ? "the element " + selector + " is not shown" : "no element " + selector);
  }
}

async function runStep(page, step, timeout, allowed, reads, number) {
  if ("goto" in step) {
    allowed.add(step.goto);
    await page.goto(step.goto, { waitUntil: "load", timeout });
  } else if ("click" in step) {
    const e = await element(page, step.click, timeout);
    if (Array.isArray(step.at)) {
      await e.scrollIntoView();
      const box = await e.boundingBox();
      await page.mouse.click(box.x + step.at[0], box.y + step.at[1]);
    } else await e.click();
  } else if ("type" in step) {
    const e = await element(page, step.type, timeout);
    await e.focus();
    if (step.replace) await e.evaluate((input) => input.select());
    await page.keyboard.type(String(step.text));
  } else if ("focus" in step) {
    await (await element(page, step.focus, timeout)).focus();
  } else if ("press" in step) {
    await press(page, step.press);
  } else if ("select" in step) {
    await element(page, step.select, timeout);
    const chosen = await page.select(step.select, String(step.value));
    if (!chosen.includes(String(step.value)))
      throw new StepFailure("no option " + describe(step.value) + " in " + step.select);
  } else if ("upload" in step) {
    const e = await element(page, step.upload, timeout);
    if (!fs.existsSync(step.file)) throw new StepFailure("no file " + step.file + " to upload");
    await e.uploadFile(step.file);
  } else if ("wait" in step) {
    await element(page, step.wait, timeout);
  } else if ("waitText" in step) {
    await poll(
      timeout,
      async () => {
        const seen = await textOf(page, "");
        return { done: seen.text.includes(step.waitText), value: seen.text };
      },
      (seen) => "no text " + describe(step.waitText) + " in the page, which reads " + describe(seen),
    );
  } else if ("expect" in step) {
    const exact = "text" in step;
    const wanted = String(exact ? step.text : step.contains);
    await poll(
      timeout,
      async () => {
        const seen = await textOf(page, step.expect, step.property);
        const holds =
          seen.found && seen.text !== null && (exact ? seen.text === wanted : seen.text.includes(wanted));
        return { done: holds, value: seen };
      },
      (seen) =>
        (exact ? "the text " : "a text holding ") +
        describe(wanted) +
        " expected of " +
        step.expect +
        ", " +
        (seen.found ? "saw " + describe(seen.text) : "no such element"),
    );
  } else if ("read" in step) {
    const seen = await textOf(page, step.read, step.property);
    if (!seen.found) throw new StepFailure("no element " + step.read + " to read");
    reads.push({ step: number, text: seen.text });
  } else if ("screenshot" in step) {
    await page.screenshot({ path: step.screenshot });
  } else {
    throw new StepFailure("no such step: " + describe(step));
  }
}

async function main() {
  const started = Date.now();
  const report = { ok: false, steps: 0, reads: [], failure: null, errors: [], launchMs: 0, ms: 0 };
  let browser = null;
  const finish = (code) => {
    report.ms = Date.now() - started;
    removeProfile();
    process.stdout.write(JSON.stringify(report) + "\n");
    process.exit(code);
  };
  // A deadline from outside (timeout(1)): the browser goes with us.
  process.on("SIGTERM", () => {
    report.failure = report.failure || { step: report.steps + 1, what: "stopped from outside (SIGTERM)" };
    if (browser && browser.process()) browser.process().kill("SIGKILL");
    finish(1);
  });

  let scenario;
  try {
    scenario = JSON.parse(readStdin());
    if (!Array.isArray(scenario.steps)) throw new Error('no "steps" list');
  } catch (e) {
    report.failure = { step: 0, what: "the scenario cannot be read: " + e.message };
    return finish(1);
  }
  const chromium = findChromium();
  if (!chromium) {
    report.failure = { step: 0, what: "no chromium on PATH (nor ZOLT_CHROMIUM)" };
    return finish(1);
  }
  const timeout = Number.isFinite(scenario.timeout) ? scenario.timeout : DEFAULT_TIMEOUT;
  const viewport = scenario.viewport || { width: 1280, height: 900 };
  profile = fs.mkdtempSync(path.join(os.tmpdir(), "zolt-chromium-"));
  const args = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--hide-scrollbars",
    "--force-device-scale-factor=1",
  ];
  // Chromium's sandbox refuses to start as root; other users keep it.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");

  let page;
  try {
    browser = await puppeteer.launch({
      executablePath: chromium,
      headless: true,
      userDataDir: profile,
      args,
      defaultViewport: viewport,
      handleSIGTERM: false,
      handleSIGINT: false,
      handleSIGHUP: false,
      timeout,
    });
    page = await browser.newPage();
  } catch (e) {
    report.failure = { step: 0, what: "chromium did not start: " + e.message };
    if (browser) await browser.close().catch(() => {});
    return finish(1);
  }
  report.launchMs = Date.now() - started;

  const allowed = new Allowed();
  page.on("console", (message) => {
    if (message.type() === "error") report.errors.push("console: " + message.text());
  });
  page.on("pageerror", (error) =>
    report.errors.push("uncaught: " + (error && error.message ? error.message : String(error))),
  );
  page.on("dialog", (dialog) => {
    report.errors.push("dialog (" + dialog.type() + "): " + dialog.message());
    dialog.dismiss().catch(() => {});
  });
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (allowed.has(request.url())) return request.continue();
    report.errors.push("refused request: " + request.url());
    return request.abort("blockedbyclient");
  });

  for (const [i, step] of scenario.steps.entries()) {
    const number = i + 1;
    const limit = Number.isFinite(step.timeout) ? step.timeout : timeout;
    page.setDefaultTimeout(limit);
    try {
      await runStep(page, step, limit, allowed, report.reads, number);
    } catch (e) {
      const why = e instanceof StepFailure ? e.message : String(e.message || e);
      report.failure = { step: number, what: describe(step) + ": " + why };
      break;
    }
    report.steps = number;
  }
  // An error the page reports a little after the last step still counts.
  await sleep(POLL_MS);
  await browser.close().catch(() => {});
  report.ok = report.failure === null && report.errors.length === 0;
  finish(report.ok ? 0 : 1);
}

main().catch((e) => {
  removeProfile();
  const failure = { step: 0, what: String(e && e.stack ? e.stack : e) };
  const report = { ok: false, steps: 0, reads: [], failure, errors: [], launchMs: 0, ms: 0 };
  process.stdout.write(JSON.stringify(report) + "\n");
  process.exit(1);
});
