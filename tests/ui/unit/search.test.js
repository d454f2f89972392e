// In-document search: hits ignoring case at offsets of the stored text, the counter, stepping
// with wrap-around, the keys, and redrawing only the chunks whose hits changed.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { computeMatches, foldCase } from "../../../ui/screens/search.js";
import { makeContent } from "../support/fake_bridge.js";
import { isHidden, settle } from "../support/page.js";
import { openReader } from "../support/player_fakes.js";

const content = makeContent([
  "аааа",
  "Кит и КИТ",
  { text: "пропуск с китом", skip: true },
  { text: "Здесь кит не говорят", omitted: [{ at: 6, len: 3, s: "", kind: "cut" }] },
  "İstanbul: iİi",
  "ёлка и елка",
]);

function key(page, k, extra = {}) {
  const ev = new page.win.KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...extra });
  const target = extra.target || page.$("searchInput");
  target.dispatchEvent(ev);
  return ev;
}

async function search(page, text) {
  page.$("searchInput").value = text;
  key(page, "Enter");
  await settle();
}

const hitTexts = (page) => Array.from(page.$("chunkView").querySelectorAll("mark.search-hit")).map((m) => m.textContent);
const current = (page) => Array.from(page.$("chunkView").querySelectorAll("mark.search-cur")).map((m) => m.closest(".chunk").dataset.idx + ":" + m.textContent);

describe("computeMatches", () => {
  const cases = [
    ["a letter twice finds non-overlapping hits", "аа", { 0: [[0, 2], [2, 4]] }],
    ["lower case finds capitals", "кит", { 1: [[0, 3], [6, 9]], 2: [[10, 13]], 3: [[6, 9]] }],
    ["capitals find lower case", "КИТОМ", { 2: [[10, 15]] }],
    ["offsets after an İ stay those of the text", "i", { 4: [[0, 1], [10, 11], [11, 12], [12, 13]] }],
    ["ё and е stay apart", "ёлка", { 5: [[0, 4]] }],
  ];
  for (const [name, query, expected] of cases) {
    it(name, async () => {
      const page = await openReader({ content });
      assert.deepEqual(Object.fromEntries(computeMatches(page.app, query)), expected);
      page.win.close();
    });
  }

  it("folding keeps every UTF-16 length", () => {
    for (const text of ["İSTANBUL", "ΣΑΣ", "Straße ẞ", "𐐀𐐁 ǅ", "ŉ ﬃ"]) assert.equal(foldCase(text).length, text.length, text);
    assert.equal(foldCase("İSTANBUL"), "istanbul");
  });
});

describe("the search bar", () => {
  it("marks hits in the text and in unspoken spans, counts, and wraps both ways", async () => {
    const page = await openReader({ content });
    page.$("searchBtn").click();
    assert.ok(!isHidden(page.$("searchBar")));
    assert.ok(page.$("searchBtn").classList.contains("active"));
    await search(page, "  кит ");
    assert.deepEqual(hitTexts(page), ["Кит", "КИТ", "кит", "кит"]);
    assert.equal(page.$("chunkView").querySelector('[data-idx="3"] .omitted mark').textContent, "кит");
    assert.equal(page.$("searchCount").textContent, "1/4");
    assert.deepEqual(current(page), ["1:Кит"]);
    key(page, "Enter", { shiftKey: true });
    assert.deepEqual(current(page), ["3:кит"]);
    assert.equal(page.$("searchCount").textContent, "4/4");
    key(page, "Enter");
    assert.equal(page.$("searchCount").textContent, "1/4");
    page.$("searchPrev").click();
    page.$("searchPrev").click();
    assert.deepEqual(current(page), ["2:кит"]);
    assert.equal(page.state.curChunk, 0, "going to a hit moves neither the mark nor the player");
    page.win.close();
  });

  it("the marks after an İ cover the letters found", async () => {
    const page = await openReader({ content });
    await search(page, "İSTANBUL");
    assert.deepEqual(hitTexts(page), ["İstanbul"]);
    await search(page, "ii");
    assert.deepEqual(hitTexts(page), ["iİ"]);
    page.win.close();
  });

  it("spaces only count as empty; a text not found shows 0/0 and Enter changes nothing", async () => {
    const page = await openReader({ content });
    await search(page, "   ");
    assert.equal(page.$("searchCount").textContent, "");
    await search(page, "носорог");
    assert.equal(page.$("searchCount").textContent, "0/0");
    key(page, "Enter");
    assert.equal(page.$("searchCount").textContent, "0/0");
    page.win.close();
  });

  it("typing applies 200 ms after the last key; Enter applies at once", async () => {
    const page = await openReader({ content });
    const input = page.$("searchInput");
    input.value = "ки";
    input.dispatchEvent(new page.win.Event("input"));
    page.clock.advance(150);
    input.value = "кит";
    input.dispatchEvent(new page.win.Event("input"));
    page.clock.advance(199);
    assert.equal(page.$("searchCount").textContent, "");
    page.clock.advance(1);
    assert.equal(page.$("searchCount").textContent, "1/4");
    input.value = "аа";
    input.dispatchEvent(new page.win.Event("input"));
    key(page, "Enter");
    assert.equal(page.$("searchCount").textContent, "1/2");
    assert.deepEqual(page.clock.pending().filter((ms) => ms === 200), []);
    page.win.close();
  });

  it("redraws only the chunks whose hits change", async () => {
    const page = await openReader({ content });
    await search(page, "кит");
    const kept = page.state.chunkEls.get(0).firstChild;
    const redrawn = page.state.chunkEls.get(1).firstChild;
    await search(page, "ки");
    assert.equal(page.state.chunkEls.get(0).firstChild, kept);
    assert.notEqual(page.state.chunkEls.get(1).firstChild, redrawn);
    assert.ok(page.state.chunkEls.get(0).classList.contains("current"));
    page.win.close();
  });

  it("Escape and ✕ close the bar and remove every mark; reopening shows an empty input", async () => {
    for (const close of [(page) => key(page, "Escape"), (page) => page.$("searchClose").click()]) {
      const page = await openReader({ content });
      page.$("searchBtn").click();
      await search(page, "кит");
      close(page);
      assert.ok(isHidden(page.$("searchBar")));
      assert.deepEqual(hitTexts(page), []);
      page.$("searchBtn").click();
      assert.equal(page.$("searchInput").value, "");
      page.win.close();
    }
  });

  it("Ctrl+F opens the bar in the reader only", async () => {
    const page = await openReader({ content });
    const onBody = { target: page.doc.body };
    for (const k of ["f", "F"]) {
      page.$("searchClose").click();
      const ev = key(page, k, { ctrlKey: true, ...onBody });
      assert.ok(ev.defaultPrevented);
      assert.ok(!isHidden(page.$("searchBar")));
    }
    assert.ok(!key(page, "f", onBody).defaultPrevented, "no Ctrl: an ordinary key");
    page.$("backBtn").click();
    const ev = key(page, "f", { ctrlKey: true, ...onBody });
    assert.ok(!ev.defaultPrevented);
    page.win.close();
  });
});
