// The settings screen: what opening shows and saving stores, the usage box, a failed save.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createFakeBridge, makeDocMeta, makeVoice } from "../support/fake_bridge.js";
import { isHidden, settle, visibleScreen } from "../support/page.js";
import { settingsPage } from "../support/settings_page.js";

function setBox(page, id, ticked) {
  page.$(id).checked = ticked;
}

function chooseVoice(page, id) {
  page.$("setVoice").value = id;
  page.$("setVoice").dispatchEvent(new page.win.Event("change"));
}

const RU_VOICES = [
  makeVoice(),
  makeVoice({ id: "anna", label: "Анна", gender: "f", lang: "ru-RU", roles: ["good", "evil"], default_role: "evil" }),
  makeVoice({ id: "jane", label: "Jane", gender: "f", lang: "en-US", roles: [], default_role: "" }),
];

describe("open, then save", () => {
  // Each case: the stored settings and program state, what opening shows, what the user changes,
  // what is stored and which toast says so.
  const cases = [
    {
      name: "untouched: the stored values go back unchanged and only 'saved' shows",
      settings: { speed: 1.3, volume: 0.4 },
      shown: { setSpeed: "1.3", setSpeedVal: "1.3", setVolume: "0.4", setHeadingDelay: "0.5", setFormat: "oggopus" },
      stored: { speed: 1.3, volume: 0.4, headingDelay: 0.5, voice: "alexander", role: "neutral" },
      toast: "Сохранено",
    },
    {
      name: "a pause of 3 opens at 2 and is stored as 2",
      settings: { headingDelay: 3 },
      shown: { setHeadingDelay: "2", setHeadingDelayVal: "2.0" },
      stored: { headingDelay: 2 },
    },
    {
      name: "a pause that is no number opens at 0.5 and is stored as 0.5",
      settings: { headingDelay: "x" },
      shown: { setHeadingDelay: "0.5", setHeadingDelayVal: "0.5" },
      stored: { headingDelay: 0.5 },
    },
    {
      name: "unticking code and tables stores skip.code false; skip.tables keeps its value",
      edit: (page) => setBox(page, "skCode", false),
      stored: { skip: { urls: true, emails: true, code: false, quotes: false, footnotes: true, numbers: true, tables: true, headers: true } },
      toast: "Сохранено",
    },
    {
      name: "changing the headers box shows the re-parse hint instead of 'saved'",
      edit: (page) => setBox(page, "skHeaders", false),
      stored: { skip: { urls: true, emails: true, code: true, quotes: false, footnotes: true, numbers: true, tables: true, headers: false } },
      toast: "Настройка колонтитулов применяется при разборе: нажмите ↻ в меню документа (⋯)",
    },
    {
      name: "headers missing from the stored skip opens ticked",
      settings: { skip: { urls: false }, showOmitted: null, ttsOnImport: 1 },
      shown: { skHeaders: true, skUrls: false, skShowOmitted: true, setTtsOnImport: false },
      stored: { skip: { urls: false, emails: false, code: false, quotes: false, footnotes: false, numbers: false, headers: true }, showOmitted: true, ttsOnImport: false },
      toast: "Сохранено",
    },
    {
      name: "a cleared server address stores the address the page booted with; spaces are trimmed",
      settings: { serverUrl: "http://127.0.0.1:9000" },
      edit: (page) => (page.$("setServerUrl").value = "   "),
      stored: { serverUrl: "http://127.0.0.1:9000" },
    },
    {
      name: "a typed server address is stored trimmed; another server ends the session",
      edit: (page) => (page.$("setServerUrl").value = "  https://speech.example.org  "),
      stored: { serverUrl: "https://speech.example.org" },
      screen: "auth",
      toast: "Сохранено — войдите на новом сервере",
    },
    {
      name: "another voice takes its default role and its language",
      voices: RU_VOICES,
      edit: (page) => {
        chooseVoice(page, "anna");
        assert.equal(page.$("setRole").value, "evil");
        assert.deepEqual(Array.from(page.$("setRole").options, (o) => o.textContent), ["Добрый", "Злой (по умолчанию)"]);
      },
      stored: { voice: "anna", role: "evil", voiceLang: "ru-RU" },
    },
    {
      name: "a voice without roles shows the default entry disabled and stores the empty role",
      voices: RU_VOICES,
      edit: (page) => {
        chooseVoice(page, "jane");
        assert.ok(page.$("setRole").disabled);
      },
      stored: { voice: "jane", role: "", voiceLang: "en-US" },
    },
    {
      name: "going back to the stored voice shows the stored role again",
      voices: RU_VOICES,
      settings: { role: "good" },
      edit: (page) => {
        chooseVoice(page, "anna");
        chooseVoice(page, "alexander");
      },
      stored: { voice: "alexander", role: "good" },
    },
    {
      name: "with no voices known the stored voice, role and voice language stay",
      voices: [],
      settings: { voice: "ermil", role: "good", voiceLang: "ru-RU" },
      stored: { voice: "ermil", role: "good", voiceLang: "ru-RU" },
    },
    {
      name: "without Ogg Opus playback the format shows and stores mp3",
      ogg: false,
      shown: { setFormat: "mp3" },
      stored: { audioFormat: "mp3" },
      check: (page) => assert.ok(Array.from(page.$("setFormat").options).find((o) => o.value === "oggopus").disabled),
    },
    {
      name: "an empty format opens as Ogg Opus where it plays",
      settings: { audioFormat: "" },
      shown: { setFormat: "oggopus" },
      stored: { audioFormat: "oggopus" },
    },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      const options = { settings: c.settings || {} };
      if (c.voices) options.voices = c.voices;
      const page = await settingsPage(options, { ogg: c.ogg !== false });
      assert.deepEqual(visibleScreen(page.doc), ["settingsPage"]);
      for (const [id, value] of Object.entries(c.shown || {})) {
        const node = page.$(id);
        const actual = typeof value === "boolean" ? node.checked : node.tagName === "SPAN" ? node.textContent : node.value;
        assert.equal(actual, value, id);
      }
      if (c.check) c.check(page);
      if (c.edit) c.edit(page);
      await page.save();
      assert.deepEqual(visibleScreen(page.doc), [c.screen || "library"]);
      for (const [key, value] of Object.entries(c.stored)) assert.deepEqual(page.stored()[key], value, key);
      assert.deepEqual(page.app.state.settings, page.stored());
      if (c.toast) assert.equal(page.toast(), c.toast);
      page.win.close();
    });
  }

  it("a switch to English turns every keyed text and the drawn library English at once", async () => {
    const page = await settingsPage({ docs: [makeDocMeta()] });
    assert.equal(page.$("docGrid").querySelector("[data-doc-id] button.primary").textContent, "Читать");
    page.$("setLang").value = "en";
    await page.save();
    assert.equal(page.stored().lang, "en");
    assert.equal(page.doc.documentElement.lang, "en");
    assert.equal(page.$("addDocBtn").textContent, "+ Document");
    assert.equal(page.$("docGrid").querySelector("[data-doc-id] button.primary").textContent, "Read");
    assert.equal(page.toast(), "Saved");
    await page.open();
    assert.equal(page.doc.querySelector('[data-tab="general"]').textContent, "General");
    page.win.close();
  });

  it("reopens on the tab last used; closing drops unsaved edits", async () => {
    const page = await settingsPage();
    page.doc.querySelector('[data-tab="general"]').click();
    page.$("setServerUrl").value = "http://elsewhere.example";
    page.$("settingsClose").click();
    await page.open();
    assert.ok(page.$("tab-general").classList.contains("active"));
    assert.ok(!page.$("tab-speech").classList.contains("active"));
    assert.ok(page.doc.querySelector('[data-tab="general"]').classList.contains("active"));
    assert.equal(page.$("setServerUrl").value, "http://127.0.0.1:8787");
    page.win.close();
  });

  it("the pause read-out follows its slider", async () => {
    const page = await settingsPage();
    page.$("setHeadingDelay").value = "1.7";
    page.$("setHeadingDelay").dispatchEvent(new page.win.Event("input"));
    assert.equal(page.$("setHeadingDelayVal").textContent, "1.7");
    page.win.close();
  });
});

describe("a failed save", () => {
  it("shows the error line and changes neither the stored nor the page's settings", async () => {
    const page = await settingsPage();
    const before = structuredClone(page.app.state.settings);
    page.fake.on("set_settings", () => {
      throw "error sending request";
    });
    setBox(page, "skCode", false);
    page.$("setLang").value = "en";
    await page.save();
    assert.deepEqual(visibleScreen(page.doc), ["settingsPage"]);
    assert.ok(!isHidden(page.$("settingsError")));
    assert.equal(page.$("settingsError").textContent, "Ошибка сети или сервер недоступен");
    assert.deepEqual(page.app.state.settings, before);
    assert.equal(page.stored().skip.code, true);
    assert.equal(page.$("skCode").checked, false, "the fields stay as they were");

    // The next save of another control (the theme) must not carry the collected values along.
    page.fake.on("set_settings", (args, world) => (world.settings = args.settings));
    page.$("setTheme").value = "dark";
    page.$("setTheme").dispatchEvent(new page.win.Event("change"));
    await settle();
    assert.equal(page.stored().theme, "dark");
    assert.equal(page.stored().skip.code, true);
    assert.equal(page.stored().lang, "ru");

    // Opening again hides the old error.
    page.$("settingsClose").click();
    await page.open();
    assert.ok(isHidden(page.$("settingsError")));
    page.win.close();
  });
});

describe("general and account", () => {
  const grouped = (n) => n.toLocaleString();

  for (const c of [
    {
      name: "a daily limit of 0 reads as ∞",
      usage: { today_chars: 1234, month_chars: 56789, total_chars: 1234567, yandex_chars: 10, daily_limit: 0 },
      lines: [
        `Сегодня: ${grouped(1234)} знаков / ∞`,
        `За 30 дней: ${grouped(56789)} знаков`,
        `Всего знаков: ${grouped(1234567)} знаков`,
        "Из них к Яндексу: 10 знаков",
        "reader@example.com",
      ],
    },
    {
      name: "a positive daily limit is grouped like the figures",
      usage: { today_chars: 5, daily_limit: 100000 },
      lines: [`Сегодня: 5 знаков / ${grouped(100000)}`],
    },
  ]) {
    it(c.name, async () => {
      const page = await settingsPage({ usage: c.usage });
      const lines = Array.from(page.$("usageBox").children).map((n) => n.textContent);
      assert.deepEqual(lines.slice(0, c.lines.length), c.lines);
      assert.equal(page.$("accountEmail").textContent, "reader@example.com");
      page.win.close();
    });
  }

  it("signed out the account shows a dash and the sign-in notice", async () => {
    const page = await settingsPage({ signedIn: false });
    // Signed out the library is not reachable; the screen still fills from what the page knows.
    assert.equal(page.$("accountEmail").textContent, "—");
    assert.deepEqual(Array.from(page.$("usageBox").children).map((n) => n.textContent), ["Требуется вход"]);
    page.win.close();
  });

  it("markup in the address is shown as text; a user without usage shows only the address", async () => {
    const email = '<img src=x onerror="window.hit=1">@example.com';
    const fake = createFakeBridge({ signedIn: true, user: { email } });
    fake.on("me", (args, world) => ({ user: world.user }));
    const page = await settingsPage({ fake });
    assert.equal(page.$("accountEmail").textContent, email);
    assert.deepEqual(Array.from(page.$("usageBox").children).map((n) => n.textContent), [email]);
    assert.equal(page.$("usageBox").querySelector("img"), null);
    page.win.close();
  });

  it("the interface version is the installed bundle's folder, else the program's version", async () => {
    const page = await settingsPage();
    assert.equal(page.$("webuiVersionLabel").textContent, "Версия интерфейса: 0.5.0");
    page.app.state.boot.webuiBase = "zelt-marovin://localhost/webui/0.6.1";
    await page.open();
    assert.equal(page.$("webuiVersionLabel").textContent, "Версия интерфейса: 0.6.1");
    page.win.close();
  });
});

