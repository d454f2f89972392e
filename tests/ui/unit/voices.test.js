// Voice and role choice: groups and their order, collation, role names and marks, keeping the
// stored choice valid, and the player's selects.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { fillRoleSelect, fillVoiceSelect, normalizeVoiceRole, voiceById } from "../../../ui/screens/voices.js";
import { createFakeBridge, makeContent, makeVoice } from "../support/fake_bridge.js";
import { bootPage, isHidden, settle } from "../support/page.js";
import { openReader } from "../support/player_fakes.js";

const v = (id, label, lang, extra = {}) => makeVoice({ id, label, lang, gender: "", roles: [], default_role: "", ...extra });

function groups(sel) {
  return Array.from(sel.children).map((g) => [g.getAttribute("label"), Array.from(g.children).map((o) => o.textContent)]);
}

describe("voice select", () => {
  it("Russian first, other groups in order of appearance, Russian collation, gender marks", async () => {
    const voices = [
      v("jane", "Jane", "en-US", { gender: "f" }),
      v("hans", "Hans", "de-DE"),
      v("yulia", "Юлия", "ru-RU", { gender: "f" }),
      v("aigul", "Айгуль", "kk-KZ"),
      v("anton", "Антон", "ru-RU", { gender: "m" }),
      v("dasha", "Даша", "ru-RU", { gender: "x" }),
      v("kai", "Kai", "fi-FI"),
      v("nolang", "", ""),
    ];
    const page = await bootPage({ fake: createFakeBridge({ voices }) });
    const sel = page.doc.createElement("select");
    fillVoiceSelect(page.app, sel, "dasha");
    assert.deepEqual(groups(sel), [
      ["Русские голоса", ["Антон (♂)", "Даша", "Юлия (♀)"]],
      ["Английские голоса", ["Jane (♀)"]],
      ["Немецкие голоса", ["Hans"]],
      ["Казахские голоса", ["Айгуль"]],
      ["fi", ["Kai"]],
      ["Другие голоса", ["nolang"]],
    ]);
    assert.equal(sel.value, "dasha");
    fillVoiceSelect(page.app, sel, "withdrawn");
    assert.equal(sel.value, "anton");
    page.win.close();
  });
});

describe("role select", () => {
  const cases = [
    ["with the default mark", makeVoice(), "good", true, ["Нейтральный (по умолчанию)", "Добрый"], "good", false],
    ["without the mark; an unknown role falls back to the default", makeVoice(), "evil", false, ["Нейтральный", "Добрый"], "neutral", false],
    ["no default: the first role; an id without a text shows itself", makeVoice({ roles: ["pirate", "whisper"], default_role: "" }), "", false, ["pirate", "Шёпот"], "pirate", false],
    ["no roles: one disabled default entry", makeVoice({ roles: [], default_role: "" }), "neutral", true, ["По умолчанию"], "", true],
  ];
  for (const [name, voice, current, withMark, texts, value, disabled] of cases) {
    it(name, async () => {
      const page = await bootPage();
      const sel = page.doc.createElement("select");
      fillRoleSelect(page.app, sel, voice, current, withMark);
      assert.deepEqual(Array.from(sel.options).map((o) => o.textContent), texts);
      assert.equal(sel.value, value);
      assert.equal(sel.disabled, disabled);
      page.win.close();
    });
  }
});

describe("normalizeVoiceRole", () => {
  const alexander = makeVoice();
  const jane = v("jane", "Jane", "en-US", { roles: ["good", "whisper"], default_role: "whisper" });
  const cases = [
    ["a valid choice stays", [alexander, jane], { voice: "jane", role: "good", voiceLang: "en-US" }, { voice: "jane", role: "good", voiceLang: "en-US" }, false],
    ["a withdrawn voice becomes alexander, keeping a role it offers", [jane, alexander], { voice: "gone", role: "good", voiceLang: "de-DE" }, { voice: "alexander", role: "good", voiceLang: "ru-RU" }, true],
    ["without alexander the first voice, with its default role", [jane], { voice: "gone", role: "neutral", voiceLang: "ru-RU" }, { voice: "jane", role: "whisper", voiceLang: "en-US" }, true],
    ["a voice without roles stores an empty role", [v("x", "X", "")], { voice: "x", role: "neutral", voiceLang: "ru-RU" }, { voice: "x", role: "", voiceLang: "ru-RU" }, true],
    ["no voices known: nothing changes", [], { voice: "alexander", role: "neutral", voiceLang: "ru-RU" }, { voice: "alexander", role: "neutral", voiceLang: "ru-RU" }, false],
  ];
  for (const [name, voices, before, after, changed] of cases) {
    it(name, async () => {
      const page = await bootPage({ fake: createFakeBridge({ voices }) }, (app) => {
        app.hooks.normalizeVoiceRole = () => false; // judge the stored choice below, not at boot
      });
      page.app.state.voices = voices;
      Object.assign(page.app.state.settings, before);
      assert.equal(normalizeVoiceRole(page.app), changed);
      const { voice, role, voiceLang } = page.app.state.settings;
      assert.deepEqual({ voice, role, voiceLang }, after);
      page.win.close();
    });
  }

  it("the boot saves a repaired choice, and saves nothing when the voice list could not be read", async () => {
    const repaired = await bootPage({ fake: createFakeBridge({ settings: { voice: "gone" } }) });
    assert.deepEqual(repaired.fake.world.settings.voice, "alexander");
    repaired.win.close();
    const fake = createFakeBridge();
    fake.on("list_voices", () => {
      throw "error sending request";
    });
    const offline = await bootPage({ fake });
    assert.ok(!offline.fake.names().includes("set_settings"));
    assert.equal(offline.app.state.settings.role, "neutral");
    offline.win.close();
  });
});

describe("player selects", () => {
  const voices = [makeVoice(), v("jane", "Jane", "en-US", { roles: ["good"], default_role: "good" }), v("kai", "Kai", "fi-FI")];

  it("the role select shows for a voice of several roles only", async () => {
    const page = await openReader({ voices, content: makeContent(["a"]) });
    assert.ok(!isHidden(page.$("roleSel")));
    assert.deepEqual(Array.from(page.$("roleSel").options).map((o) => o.textContent), ["Нейтральный", "Добрый"]);
    for (const id of ["jane", "kai"]) {
      page.$("voiceSel").value = id;
      page.$("voiceSel").dispatchEvent(new page.win.Event("change"));
      await settle();
      assert.ok(isHidden(page.$("roleSel")), id);
      assert.equal(page.$("roleSel").options.length, 0);
    }
    assert.equal(voiceById(page.app, "kai").label, "Kai");
    page.win.close();
  });

  it("another voice while paused is saved first, then the chunk plays again in it", async () => {
    const page = await openReader({ voices, content: makeContent(["a", "b"]) });
    page.$("playBtn").click();
    await settle();
    page.$("playBtn").click();
    const firstFile = page.net.made.at(-1).path;
    page.$("voiceSel").value = "jane";
    page.$("voiceSel").dispatchEvent(new page.win.Event("change"));
    await settle();
    const sent = page.fake.calls.filter((c) => c.name === "set_settings").at(-1).args.settings;
    assert.deepEqual([sent.voice, sent.role, sent.voiceLang], ["jane", "good", "en-US"]);
    const names = page.fake.names();
    assert.ok(names.lastIndexOf("set_settings") < names.lastIndexOf("tts_get_audio"));
    assert.notEqual(page.net.made.at(-1).path, firstFile);
    assert.equal(page.state.audio.dataset.chunk, "0");
    assert.equal(page.$("playGl").textContent, "⏸");
    page.win.close();
  });

  it("a failed save keeps the choice and plays nothing again", async () => {
    const page = await openReader({ voices, content: makeContent(["a"]) });
    page.$("playBtn").click();
    await settle();
    page.fake.on("set_settings", () => {
      throw "disk full";
    });
    const made = page.net.made.length;
    page.$("roleSel").value = "good";
    page.$("roleSel").dispatchEvent(new page.win.Event("change"));
    await settle();
    assert.equal(page.state.settings.role, "good");
    assert.equal(page.net.made.length, made);
    assert.equal(page.$("toast").classList.contains("hidden"), true);
    page.win.close();
  });
});
