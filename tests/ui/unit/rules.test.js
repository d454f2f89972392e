// The speech-rule box: rows and badges, the automatic group, refreshes, and the opt-ins it stores.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createFakeBridge } from "../support/fake_bridge.js";
import { settle } from "../support/page.js";
import { settingsPage } from "../support/settings_page.js";

function makeRule(overrides = {}) {
  return {
    slug: "rule",
    name: "",
    nameI18n: {},
    description: "",
    descriptionI18n: {},
    pattern: "x",
    replacement: "",
    kind: "optin",
    visible: false,
    lang: "",
    tts: "",
    priority: 0,
    ...overrides,
  };
}

// A fake program whose stored rule set is `rules`; optedIn follows the stored settings.
function bridgeWithRules(rules, options = {}) {
  const fake = createFakeBridge({ signedIn: true, ...options });
  fake.world.rules = rules;
  fake.on("artifacts_list", (args, world) => world.rules.map((r) => ({ ...r, optedIn: world.settings.artifactOptIn.includes(r.slug) })));
  return fake;
}

const rows = (page) =>
  Array.from(page.$("artifactsBox").querySelectorAll(".artifact-row")).map((row) => {
    const box = row.querySelector("input");
    return {
      slug: box.dataset.slug,
      name: row.querySelector(".artifact-name").textContent,
      badges: row.querySelector(".artifact-badges").textContent,
      title: row.getAttribute("title"),
      ticked: box.checked,
      disabled: box.disabled,
      grouped: Boolean(row.closest("details.artifact-auto")),
    };
  });

const tick = (page, slug, ticked) => {
  page.$("artifactsBox").querySelector(`input[data-slug="${slug}"]`).checked = ticked;
};

const RULES = [
  makeRule({ slug: "abbr", kind: "auto", name: "Сокращения", nameI18n: { en: "Abbreviations" }, lang: "ru", tts: "yandex" }),
  makeRule({ slug: "yo", name: "Буква ё", description: "Ставит ё", descriptionI18n: { en: "Puts ё back" }, lang: "ru", tts: "yandex" }),
  makeRule({ slug: "roman", name: "", nameI18n: { en: "" } }),
  makeRule({ slug: "units", kind: "", name: "Единицы", tts: "espeak" }),
  makeRule({ slug: "<b>x</b>", name: "<img src=x onerror=\"window.hit=1\">", description: "<i>d</i>" }),
];

describe("rows and badges", () => {
  for (const [lang, expected] of [
    [
      "ru",
      [
        { slug: "yo", name: "Буква ё", badges: "по галочке · RU · yandex", title: "Ставит ё", ticked: true, disabled: false, grouped: false },
        { slug: "roman", name: "roman", badges: "по галочке", title: null, ticked: false, disabled: false, grouped: false },
        { slug: "<b>x</b>", name: '<img src=x onerror="window.hit=1">', badges: "по галочке", title: "<i>d</i>", ticked: false, disabled: false, grouped: false },
        { slug: "abbr", name: "Сокращения", badges: "авто · RU · yandex", title: null, ticked: true, disabled: true, grouped: true },
        { slug: "units", name: "Единицы", badges: "авто · espeak", title: null, ticked: true, disabled: true, grouped: true },
      ],
    ],
    [
      "en",
      [
        { slug: "yo", name: "Буква ё", badges: "opt-in · RU · yandex", title: "Puts ё back", ticked: true, disabled: false, grouped: false },
        { slug: "roman", name: "roman", badges: "opt-in", title: null, ticked: false, disabled: false, grouped: false },
        { slug: "<b>x</b>", name: '<img src=x onerror="window.hit=1">', badges: "opt-in", title: "<i>d</i>", ticked: false, disabled: false, grouped: false },
        { slug: "abbr", name: "Abbreviations", badges: "auto · RU · yandex", title: null, ticked: true, disabled: true, grouped: true },
        { slug: "units", name: "Единицы", badges: "auto · espeak", title: null, ticked: true, disabled: true, grouped: true },
      ],
    ],
  ]) {
    it(`in ${lang}: opt-in rows first, automatic ones ticked and disabled in a closed group`, async () => {
      const page = await settingsPage({ fake: bridgeWithRules(RULES, { settings: { lang, artifactOptIn: ["yo", "abbr"] } }) });
      assert.deepEqual(rows(page), expected);
      const group = page.$("artifactsBox").querySelector("details.artifact-auto");
      assert.equal(group.open, false);
      assert.equal(group.querySelector("summary").textContent, (lang === "ru" ? "Автоматические правила" : "Automatic rules") + " (2)");
      assert.equal(page.$("artifactsRev").textContent, lang === "ru" ? "Правил на сервере: 5" : "Rules on server: 5");
      assert.equal(page.$("artifactsBox").querySelector("img"), null);
      page.win.close();
    });
  }

  it("saving stores the ticked opt-in rules in list order, never an automatic one", async () => {
    const page = await settingsPage({ fake: bridgeWithRules(RULES, { settings: { artifactOptIn: ["yo", "abbr", "gone"] } }) });
    tick(page, "yo", false);
    tick(page, "<b>x</b>", true);
    tick(page, "roman", true);
    await page.save();
    assert.deepEqual(page.stored().artifactOptIn, ["roman", "<b>x</b>"]);
    page.win.close();
  });
});

describe("drawing and refreshing", () => {
  it("no stored rules: the notice, an empty count, and saving keeps the stored opt-ins", async () => {
    const page = await settingsPage({ fake: bridgeWithRules([], { settings: { artifactOptIn: ["yo"] } }) });
    assert.equal(page.$("artifactsBox").textContent, "Правила ещё не загружены с сервера");
    assert.equal(page.$("artifactsRev").textContent, "");
    await page.save();
    assert.deepEqual(page.stored().artifactOptIn, ["yo"]);
    page.win.close();
  });

  it("saving before the box is first drawn keeps the stored opt-ins", async () => {
    const slow = bridgeWithRules(RULES, { settings: { artifactOptIn: ["yo"] } });
    const held = slow.hold("artifacts_list");
    const p = await settingsPage({ fake: slow });
    await held.started;
    assert.equal(p.$("artifactsBox").children.length, 0);
    await p.save();
    assert.deepEqual(p.stored().artifactOptIn, ["yo"]);
    held.resolve(undefined);
    p.win.close();
  });

  it("a new rule set shows the update toast and the new count; refresh redraws", async () => {
    const fake = bridgeWithRules(RULES.slice(0, 2));
    const page = await settingsPage({ fake });
    assert.equal(page.$("artifactsRev").textContent, "Правил на сервере: 2");
    fake.world.rules = RULES;
    fake.on("artifacts_sync", () => ({ rev: "r2", count: 5, updated: true }));
    page.$("artifactsRefreshBtn").click();
    await settle();
    assert.equal(page.toast(), "Правила озвучки обновлены");
    assert.equal(page.$("artifactsRev").textContent, "Правил на сервере: 5");
    page.win.close();
  });

  it("a failed sync or an answer with an error still lists the stored rules, without a toast", async () => {
    for (const sync of [
      () => {
        throw "error sending request";
      },
      () => ({ rev: "r1", count: 2, updated: false, error: "http_503" }),
    ]) {
      const fake = bridgeWithRules(RULES.slice(0, 2));
      fake.on("artifacts_sync", sync);
      const page = await settingsPage({ fake });
      assert.equal(rows(page).length, 2);
      assert.equal(page.toast(), null);
      page.win.close();
    }
  });

  it("a failed list keeps what the box showed and the slugs it stores", async () => {
    const fake = bridgeWithRules(RULES, { settings: { artifactOptIn: ["yo"] } });
    const page = await settingsPage({ fake });
    fake.on("artifacts_list", () => {
      throw "http_500";
    });
    page.$("artifactsRefreshBtn").click();
    await settle();
    assert.equal(rows(page).length, 5);
    tick(page, "roman", true);
    await page.save();
    assert.deepEqual(page.stored().artifactOptIn, ["yo", "roman"]);
    page.win.close();
  });
});

describe("ticks across visits and late lists", () => {
  it("reopening shows the stored opt-ins at once, not the last visit's unsaved ticks", async () => {
    const fake = bridgeWithRules(RULES, { settings: { artifactOptIn: ["yo"] } });
    const page = await settingsPage({ fake });
    tick(page, "yo", false);
    tick(page, "roman", true);
    page.$("settingsClose").click();

    const held = fake.hold("artifacts_list");
    await page.open();
    await held.started;
    const ticked = () => rows(page).filter((r) => !r.disabled && r.ticked).map((r) => r.slug);
    assert.deepEqual(ticked(), ["yo"]);
    // A quick save, before the new list arrives, stores the stored choice again.
    await page.save();
    assert.deepEqual(page.stored().artifactOptIn, ["yo"]);
    held.resolve(undefined);
    await settle();
    page.win.close();
  });

  it("a list that arrives late keeps the ticks the user just changed for rules it still lists", async () => {
    const fake = bridgeWithRules(RULES, { settings: { artifactOptIn: ["yo"] } });
    const page = await settingsPage({ fake });
    page.$("settingsClose").click();
    const held = fake.hold("artifacts_list");
    await page.open();
    await held.started;
    tick(page, "roman", true);
    tick(page, "yo", false);
    // The late list drops one rule and brings a new opt-in rule that is stored as chosen.
    fake.world.rules = [RULES[1], RULES[2], makeRule({ slug: "new", name: "Новое" })];
    fake.world.settings.artifactOptIn = ["yo", "new"];
    held.resolve(fake.world.rules.map((r) => ({ ...r, optedIn: fake.world.settings.artifactOptIn.includes(r.slug) })));
    await settle();
    assert.deepEqual(
      rows(page).map((r) => [r.slug, r.ticked]),
      [
        ["yo", false],
        ["roman", true],
        ["new", true],
      ],
    );
    await page.save();
    assert.deepEqual(page.stored().artifactOptIn, ["roman", "new"]);
    page.win.close();
  });
});
