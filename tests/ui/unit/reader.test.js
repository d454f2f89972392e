// The reader: opening, the chunk view and its content, the contents panel, pages of long books.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { PAGE_SIZE, closeReader, fillChunk, openDoc, updateWindow } from "../../../ui/screens/reader.js";
import { jumpTo } from "../../../ui/screens/player.js";
import { applySearch, gotoHit } from "../../../ui/screens/search.js";
import { createFakeBridge, makeContent, makeDocMeta } from "../support/fake_bridge.js";
import { bootPage, isHidden, settle, visibleScreen } from "../support/page.js";
import { DOC_ID, openReader } from "../support/player_fakes.js";

// Text nodes as they are, (class:...) for spans, <...> for hit marks, * after the current hit.
function written(node) {
  return Array.from(node.childNodes)
    .map((n) => {
      if (n.nodeType === 3) return n.data;
      if (n.tagName === "MARK") return "<" + n.textContent + ">" + (n.classList.contains("search-cur") ? "*" : "");
      return "(" + n.className + ":" + written(n) + ")";
    })
    .join("");
}

describe("fillChunk", () => {
  const img = { at: 10, len: 0, s: "\uFFFC ", kind: "img" };
  const cases = [
    ["plain text", { text: "Просто текст." }, true, null, "Просто текст."],
    ["markup stays text", { text: "<b>x</b>" }, true, null, "<b>x</b>"],
    ["a cut address at its offset", { text: "Пишите на сайт.", omitted: [{ at: 10, len: 0, s: "https://a.example/ ", kind: "cut" }] }, true, null, "Пишите на (omitted:https://a.example/ )сайт."],
    ["an image with its space", { text: "Смотрите: рисунок", omitted: [img] }, true, null, "Смотрите: (omitted:🖼 )рисунок"],
    ["an image without text", { text: "Смотрите: рисунок", omitted: [{ ...img, s: "" }] }, true, null, "Смотрите: (omitted:🖼)рисунок"],
    ["a bullet, and • for an empty one", { text: "один", omitted: [{ at: 0, len: 0, s: "", kind: "bullet" }] }, false, null, "(bullet:•)один"],
    ["showOmitted off keeps spans and bullets", { text: "a b c d", omitted: [{ at: 0, len: 0, s: "– ", kind: "bullet" }, { at: 2, len: 0, s: "x@y.z ", kind: "cut" }, { at: 2, len: 0, s: "", kind: "img" }, { at: 4, len: 1, s: "", kind: "cut" }] }, false, null, "(bullet:– )a b (omitted:c) d"],
    ["a chunker cut before a rule span at one offset", { text: "до удалить после", omitted: [{ at: 3, len: 0, s: "w.example ", kind: "cut" }, { at: 3, len: 7, s: "", kind: "cut" }] }, true, null, "до (omitted:w.example )(omitted:удалить) после"],
    ["hits inside and across a span", { text: "abc abc abc", omitted: [{ at: 4, len: 3, s: "", kind: "cut" }] }, true, [[0, 3], [5, 9]], "<abc> (omitted:a<bc>)< a>bc"],
    ["overlapping spans never write text twice", { text: "0123456789", omitted: [{ at: 2, len: 4, s: "", kind: "cut" }, { at: 4, len: 4, s: "", kind: "cut" }] }, true, null, "01(omitted:2345)(omitted:67)89"],
    ["offsets past the end are clipped", { text: "abc", omitted: [{ at: 2, len: 50, s: "", kind: "cut" }, { at: 99, len: 0, s: "tail ", kind: "cut" }] }, true, null, "ab(omitted:c)(omitted:tail )"],
    ["an entry inside written text puts its content at the current place", { text: "abcdef", omitted: [{ at: 1, len: 3, s: "", kind: "cut" }, { at: 2, len: 0, s: "X", kind: "cut" }] }, true, null, "a(omitted:bcd)(omitted:X)ef"],
  ];
  for (const [name, chunk, showOmitted, hits, expected] of cases) {
    it(name, async () => {
      const page = await bootPage({ fake: createFakeBridge({ settings: { showOmitted } }) });
      const node = page.doc.createElement("div");
      fillChunk(page.app, node, { omitted: [], ...chunk }, hits);
      assert.equal(written(node), expected);
      page.win.close();
    });
  }

  it("an image's tooltip names it", async () => {
    const page = await bootPage();
    const node = page.doc.createElement("div");
    fillChunk(page.app, node, { text: "Смотрите: рисунок", omitted: [{ at: 10, len: 0, s: "\uFFFC", kind: "img" }] }, null);
    assert.equal(node.querySelector(".omitted").getAttribute("title"), "изображение");
    page.win.close();
  });
});

describe("opening and closing", () => {
  const content = makeContent(
    [{ text: "Глава", heading: 1 }, "Первый абзац.", { text: "Пропуск", skip: true }, { text: "Подраздел", heading: 5 }, "Последний абзац."],
    [{ level: 1, title: "Глава", chunk: 0 }, { level: 2, title: "Подраздел", chunk: 3 }],
  );

  for (const [progressChunk, expected] of [[undefined, 0], [2, 2], [99, 4]]) {
    it(`saved chunk ${progressChunk} opens at ${expected}`, async () => {
      const page = await openReader({ content, meta: { progressChunk } });
      assert.deepEqual(visibleScreen(page.doc), ["reader"]);
      assert.equal(page.state.curChunk, expected);
      assert.equal(page.$("chunkView").querySelector(".chunk.current").dataset.idx, String(expected));
      assert.equal(page.$("readerTitle").textContent, "Книга");
      page.win.close();
    });
  }

  it("draws chunk classes, the skip prefix, contents and the player bar; opening starts no playback", async () => {
    const page = await openReader({ content, meta: { progressChunk: 3 } });
    const chunks = Array.from(page.$("chunkView").querySelectorAll(".chunk"));
    assert.deepEqual(
      chunks.map((c) => c.className),
      ["chunk head h1", "chunk", "chunk skipped", "chunk head h3 current", "chunk"],
    );
    assert.equal(chunks[2].textContent, "— Пропуск");
    const items = Array.from(page.$("tocList").children);
    assert.deepEqual(items.map((i) => [i.className, i.textContent]), [["toc-item l1", "Глава"], ["toc-item l2 active", "Подраздел"]]);
    // The document's text takes the direction of its letters (right-to-left ones: direction.test.js).
    assert.deepEqual([...chunks, ...items, page.$("readerTitle")].map((n) => n.getAttribute("dir")), Array(8).fill("ltr"));
    assert.equal(page.$("posLabel").textContent, "Блок 4 из 5 · 80%");
    assert.equal(page.$("playGl").textContent, "▶");
    assert.equal(page.$("voiceSel").value, "alexander");
    assert.equal(page.media.plays, 0);
    page.win.close();
  });

  it("a document without contents says so; a failed get_doc keeps the library", async () => {
    const page = await openReader({ content: makeContent(["a"]) });
    assert.equal(page.$("tocList").textContent, "Оглавление не найдено");
    closeReader(page.app);
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    assert.equal(page.state.doc, null);
    await openDoc(page.app, "l-missing");
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    assert.equal(page.$("toast").textContent, "Не найдено — возможно, уже удалено");
    page.win.close();
  });

  it("picking a contents entry moves there; a narrow window then hides the panel", async () => {
    const page = await openReader({ content });
    page.$("tocPanel").classList.remove("hidden");
    page.$("tocList").children[1].click();
    assert.equal(page.state.curChunk, 3);
    assert.ok(!isHidden(page.$("tocPanel")));
    page.win.innerWidth = 700;
    page.$("tocList").children[0].click();
    assert.equal(page.state.curChunk, 0);
    assert.ok(isHidden(page.$("tocPanel")));
    page.win.close();
  });

  it("a click on a chunk moves there, a click that ends a selection does not", async () => {
    const page = await openReader({ content });
    const chunk = page.$("chunkView").children[0].children[4];
    chunk.click();
    assert.equal(page.state.curChunk, 4);
    const range = page.doc.createRange();
    range.selectNodeContents(page.$("chunkView").querySelector('[data-idx="1"]'));
    page.win.getSelection().addRange(range);
    page.$("chunkView").querySelector('[data-idx="1"]').click();
    assert.equal(page.state.curChunk, 4);
    page.win.close();
  });
});

describe("pages of a long book", () => {
  const n = 5 * PAGE_SIZE + 10;
  const content = makeContent(Array.from({ length: n }, (_, i) => (i === n - 1 ? "последний кит" : "абзац " + i)));

  it("draws the page of the current chunk only; a jump or a hit draws its page first", async () => {
    const page = await openReader({ content });
    const drawn = () => Array.from(page.state.chunkEls.keys());
    assert.deepEqual([Math.min(...drawn()), Math.max(...drawn())], [0, PAGE_SIZE - 1]);
    assert.equal(page.$("chunkView").children.length, 6);

    jumpTo(page.app, n - 1, true);
    assert.ok(page.state.chunkEls.has(n - 1));
    assert.ok(page.state.chunkEls.get(n - 1).classList.contains("current"));
    assert.equal(page.$("chunkView").querySelectorAll(".chunk.current").length, 1);

    jumpTo(page.app, 2 * PAGE_SIZE + 5, true);
    page.$("searchInput").value = "кит";
    applySearch(page.app);
    assert.equal(page.$("searchCount").textContent, "1/1");
    assert.equal(written(page.state.chunkEls.get(n - 1)), "последний <кит>*");
    page.win.close();
  });

  it("a page dropped far from view and drawn again gets its current mark and hits back", async () => {
    const page = await openReader({ content });
    page.$("searchInput").value = "абзац 3";
    applySearch(page.app);
    gotoHit(page.app, 1); // "абзац 30"
    // Lay the column out: pages 8,000 px high, the view 800 px high, scrolled to page `at`.
    let at = 0;
    const scroller = page.$("chunkView").parentElement;
    Object.defineProperty(scroller, "clientHeight", { value: 800 });
    scroller.getBoundingClientRect = () => ({ top: 0, bottom: 800, height: 800 });
    page.state.pages.forEach((p, k) => {
      p.box.getBoundingClientRect = () => ({ top: (k - at) * 8000, bottom: (k - at + 1) * 8000 });
    });
    at = 4;
    updateWindow(page.app);
    assert.ok(!page.state.chunkEls.has(30));
    assert.ok(page.state.chunkEls.has(4 * PAGE_SIZE));
    assert.equal(page.state.currentChunkEl, null);
    at = 0;
    updateWindow(page.app);
    assert.ok(page.state.chunkEls.get(0).classList.contains("current"));
    assert.equal(written(page.state.chunkEls.get(30)), "<абзац 3>*0");
    assert.equal(written(page.state.chunkEls.get(3)), "<абзац 3>");
    page.win.close();
  });
});

describe("opening races", () => {
  it("an older get_doc reply that arrives last is dropped", async () => {
    const fake = createFakeBridge({ signedIn: true, docs: [makeDocMeta(), makeDocMeta({ id: "l2", title: "Вторая" })] });
    const page = await openReader({ fake, open: false });
    const first = fake.hold("get_doc");
    const opening = openDoc(page.app, DOC_ID);
    await first.started;
    await openDoc(page.app, "l2");
    first.resolve(undefined);
    await opening;
    assert.equal(page.$("readerTitle").textContent, "Вторая");
    page.win.close();
  });
});
