// Loads ui/index.html into jsdom with a fake bridge and a controllable colour-scheme query, and
// boots the page's own modules against them.
import { readFileSync } from "node:fs";
import { JSDOM, VirtualConsole } from "jsdom";

import { createFakeBridge } from "./fake_bridge.js";

export const uiDir = new URL("../../../ui/", import.meta.url);
export const indexHtml = readFileSync(new URL("index.html", uiDir), "utf8");

// The inline script of the head, run before the first paint.
export const prePaintScript = indexHtml.match(/<script>([\s\S]*?)<\/script>/)[1];

// A (prefers-color-scheme: dark) query whose answer the test sets.
export function fakeColorScheme(dark = false) {
  const listeners = new Set();
  const query = {
    media: "(prefers-color-scheme: dark)",
    matches: dark,
    addEventListener: (type, fn) => type === "change" && listeners.add(fn),
    removeEventListener: (type, fn) => listeners.delete(fn),
  };
  return {
    query,
    set(value) {
      query.matches = value;
      for (const fn of listeners) fn({ matches: value, media: query.media });
    },
  };
}

// A jsdom window on index.html; nothing of the page's own scripts runs yet.
export function makeWindow({ dark = false, storage = {}, matchMedia = true } = {}) {
  const virtualConsole = new VirtualConsole();
  virtualConsole.on("jsdomError", (e) => {
    // jsdom has no media playback or navigation; everything else is a real fault.
    if (!/Not implemented: (HTMLMediaElement|navigation)/.test(e.message)) console.error(e);
  });
  const dom = new JSDOM(indexHtml, { url: "http://localhost/index.html", pretendToBeVisual: true, runScripts: "outside-only", virtualConsole });
  const win = dom.window;
  for (const [key, value] of Object.entries(storage)) win.localStorage.setItem(key, value);
  const scheme = fakeColorScheme(dark);
  if (matchMedia) win.matchMedia = () => scheme.query;
  return { dom, win, doc: win.document, scheme };
}

const frame = await import(new URL("frame.js", uiDir));

// Boots the page on a fake bridge and waits for the boot to end.
export async function bootPage({ fake = createFakeBridge(), ...windowOptions } = {}, beforeBoot) {
  const page = makeWindow(windowOptions);
  page.win.zelt = fake.api;
  const app = frame.launch(page.win, page.doc);
  if (beforeBoot) beforeBoot(app);
  await app.booted;
  return { ...page, app, fake, $: (id) => page.doc.getElementById(id) };
}

export function visibleScreen(doc) {
  return frame.SCREEN_IDS.filter((id) => !doc.getElementById(id).classList.contains("hidden"));
}

export function isHidden(node) {
  return node.classList.contains("hidden");
}

// Lets pending promise callbacks run.
export function settle(times = 10) {
  let p = Promise.resolve();
  for (let i = 0; i < times; i++) p = p.then(() => new Promise((r) => setImmediate(r)));
  return p;
}
