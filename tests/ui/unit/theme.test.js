// The theme: the pre-paint script, resolveTheme, and the theme following settings and system.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { resolveTheme } from "../../../ui/theme.js";
import { createFakeBridge } from "../support/fake_bridge.js";
import { bootPage, makeWindow, prePaintScript, settle } from "../support/page.js";

const theme = (doc) => doc.documentElement.getAttribute("data-theme");

describe("pre-paint script", () => {
  const cases = [
    // stored preference (undefined: nothing stored), system dark, media queries exist, painted
    [undefined, false, true, "light"],
    [undefined, true, true, "dark"],
    [undefined, true, false, "light"],
    ["system", true, true, "dark"],
    ["dark", false, true, "dark"],
    ["light", true, true, "light"],
    ["sepia", true, true, "light"],
    ["", true, true, "dark"],
  ];
  for (const [stored, dark, matchMedia, painted] of cases) {
    it(`stored ${JSON.stringify(stored)}, system ${dark ? "dark" : "light"}${matchMedia ? "" : ", no media queries"} -> ${painted}`, () => {
      const storage = stored === undefined ? {} : { "zelt.theme": stored };
      const { win, doc } = makeWindow({ dark, storage, matchMedia });
      win.eval(prePaintScript);
      assert.equal(theme(doc), painted);
    });
  }

  it("paints light when storage and the media query both throw", () => {
    const { win, doc } = makeWindow();
    Object.defineProperty(win, "localStorage", { get: () => { throw new Error("denied"); } });
    win.matchMedia = () => { throw new Error("broken"); };
    win.eval(prePaintScript);
    assert.equal(theme(doc), "light");
  });
});

describe("resolveTheme", () => {
  const dark = { matchMedia: () => ({ matches: true }) };
  const light = { matchMedia: () => ({ matches: false }) };
  const broken = { matchMedia: () => { throw new Error("x"); } };
  for (const [pref, win, resolved] of [
    ["dark", light, "dark"],
    ["light", dark, "light"],
    ["system", dark, "dark"],
    ["system", light, "light"],
    ["", dark, "dark"],
    [undefined, dark, "dark"],
    ["sepia", dark, "dark"],
    ["system", {}, "light"],
    ["system", broken, "light"],
  ]) {
    it(`${JSON.stringify(pref)} -> ${resolved}`, () => assert.equal(resolveTheme(pref, win), resolved));
  }
});

describe("theme on the running page", () => {
  it("applies the settings at boot and keeps the preference in local storage", async () => {
    const fake = createFakeBridge({ settings: { theme: "" } });
    const page = await bootPage({ fake, dark: true, storage: { "zelt.theme": "light" } });
    assert.equal(theme(page.doc), "dark");
    assert.equal(page.win.localStorage.getItem("zelt.theme"), "system");
    assert.equal(page.app.state.settings.theme, "system");
    page.win.close();
  });

  it("follows the system only while the preference is system", async () => {
    const page = await bootPage({ fake: createFakeBridge({ settings: { theme: "system" } }) });
    assert.equal(theme(page.doc), "light");
    page.scheme.set(true);
    assert.equal(theme(page.doc), "dark");

    const select = page.$("setTheme");
    select.value = "light";
    select.dispatchEvent(new page.win.Event("change"));
    assert.equal(theme(page.doc), "light");
    page.scheme.set(false);
    page.scheme.set(true);
    assert.equal(theme(page.doc), "light");
    page.win.close();
  });

  it("saves a theme choice at once, and a failed save leaves it applied", async () => {
    const fake = createFakeBridge();
    const page = await bootPage({ fake });
    fake.on("set_settings", () => {
      throw "error sending request";
    });
    const select = page.$("setTheme");
    select.value = "dark";
    select.dispatchEvent(new page.win.Event("change"));
    await settle();
    const saves = fake.calls.filter((c) => c.name === "set_settings");
    assert.equal(saves.length, 1);
    assert.equal(saves[0].args.settings.theme, "dark");
    assert.equal(saves[0].args.settings.voice, "alexander");
    assert.equal(theme(page.doc), "dark");
    assert.equal(page.win.localStorage.getItem("zelt.theme"), "dark");
    assert.ok(page.$("toast").classList.contains("hidden"));
    page.win.close();
  });
});
