// The translation tables, t and the keyed elements of the page.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { I18N, applyLang, t } from "../../../ui/i18n.js";
import { indexHtml, makeWindow } from "../support/page.js";

describe("translation tables", () => {
  it("hold the same 208 keys in the same order, none empty", () => {
    const ru = Object.keys(I18N.ru);
    assert.equal(ru.length, 208);
    assert.deepEqual(Object.keys(I18N.en), ru);
    for (const lang of ["ru", "en"]) {
      for (const [key, text] of Object.entries(I18N[lang])) assert.ok(typeof text === "string" && text.trim(), `${lang}.${key}`);
    }
  });

  it("cover every key the page skeleton carries", () => {
    const keys = [...indexHtml.matchAll(/data-i18n(?:-ph|-title)?="([^"]+)"/g)].map((m) => m[1]);
    assert.ok(keys.length > 40);
    for (const key of keys) assert.ok(Object.hasOwn(I18N.ru, key), key);
  });

  it("never repeat a placeholder in one text", () => {
    for (const lang of ["ru", "en"]) {
      for (const [key, text] of Object.entries(I18N[lang])) {
        for (const n of ["{0}", "{1}"]) assert.ok(text.split(n).length <= 2, `${lang}.${key}`);
      }
    }
  });
});

describe("t", () => {
  const { doc } = makeWindow();
  const cases = [
    // lang, key, args, text
    ["ru", "blockOf", [3, 10], "Блок 3 из 10"],
    ["en", "blockOf", [3, 10], "Block 3 of 10"],
    ["ru", "blockOf", [3], "Блок 3 из {1}"],
    ["en", "registerPending", ["a@b.c"], "Almost done: we sent a confirmation link to a@b.c. Follow the link in the email, then sign in."],
    ["en", "sessionExpired", [], "Session expired — sign in again"],
    ["de", "login", [], "Вход"],
    ["", "login", [], "Вход"],
    ["en", "noSuchKey", [], "noSuchKey"],
    ["en", "toString", [], "toString"],
  ];
  for (const [lang, key, args, text] of cases) {
    it(`${lang || "(none)"} ${key} ${JSON.stringify(args)}`, () => {
      applyLang(doc, { lang });
      assert.equal(t(key, ...args), text);
    });
  }
});

describe("applyLang", () => {
  it("rewrites texts, placeholders and titles, and sets the document language as given", () => {
    const { doc } = makeWindow();
    doc.getElementById("libTitle").textContent = "Категория из данных";
    applyLang(doc, { lang: "en" });
    assert.equal(doc.documentElement.lang, "en");
    assert.equal(doc.getElementById("tabLogin").textContent, "Sign in");
    assert.equal(doc.getElementById("fPassword").placeholder, "Password");
    assert.equal(doc.getElementById("settingsBtn").title, "Settings");
    assert.equal(doc.getElementById("libTitle").textContent, "Library");
    // Texts without a key read the same in both languages.
    assert.equal(doc.getElementById("fEmail").placeholder, "Email");
    assert.equal(doc.getElementById("menuBtn").title, "Меню");

    applyLang(doc, { lang: "kk" });
    assert.equal(doc.documentElement.lang, "kk");
    assert.equal(doc.getElementById("tabLogin").textContent, "Вход");
  });
});
