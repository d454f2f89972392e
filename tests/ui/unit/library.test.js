// The library view: sorting, filters, the cloud section, progress, badges, long lists.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { cloudOnlyDocs, filteredDocs, progressPercent, readViewPrefs, sortedDocs } from "../../../ui/screens/library.js";
import { createFakeBridge, makeDocMeta, makeServerDoc } from "../support/fake_bridge.js";
import { bootPage, settle } from "../support/page.js";

export async function libraryPage(options = {}, windowOptions = {}) {
  const page = await bootPage({ fake: createFakeBridge({ signedIn: true, ...options }), ...windowOptions });
  await page.app.library.drawn;
  page.titles = () => Array.from(page.doc.querySelectorAll("#docGrid .doc-title"), (n) => n.textContent);
  page.rows = () => Array.from(page.doc.querySelectorAll("#docGrid tbody tr"));
  return page;
}

const sortApp = (key, dir) => ({ state: { sortState: { key, dir } } });

describe("sorting", () => {
  // Entries a..e; b has no title/size/addedAt/ext, c and d are equal on every key but id.
  const docs = [
    { id: "a", title: "beta", ext: "txt", size: 30, nChars: 5, addedAt: "2026-01-02T00:00:00Z" },
    { id: "b" },
    { id: "c", title: "Alpha", ext: "PDF", size: 10, nChars: "x", addedAt: "2026-01-01T00:00:00Z" },
    { id: "d", title: "alpha", ext: "PDF", size: 10, nChars: null, addedAt: "2026-01-01T00:00:00Z" },
    { id: "e", title: "Ärger", ext: "md", size: 20, nChars: 700, addedAt: "2027-01-01T00:00:00Z" },
  ];
  const cases = [
    ["title", "asc", "bcdae"], // missing title is "", case ignored, code-point order puts Ä last, c before d (stable)
    ["title", "desc", "eacdb"],
    ["ext", "asc", "bcdea"], // plain code order: "" < "PDF" < "md" < "txt"
    ["ext", "desc", "aecdb"],
    ["added", "asc", "bcdae"], // a missing time is the oldest
    ["added", "desc", "eacdb"],
    ["size", "desc", "aecdb"], // missing size counts as 0
    ["size", "asc", "bcdea"],
    ["nChars", "desc", "eabcd"], // "x" and null count as 0, ties keep list order
    ["nChars", "asc", "bcdae"],
  ];
  for (const [key, dir, order] of cases) {
    it(`${key} ${dir}`, () => {
      assert.equal(sortedDocs(sortApp(key, dir), docs).map((d) => d.id).join(""), order);
    });
  }

  it("the heads: newest first by default, again flips; text keys start ascending, numbers descending; all saved", async () => {
    const docs = [
      makeDocMeta({ id: "l1", title: "b", size: 1, addedAt: "2026-01-01T00:00:00Z" }),
      makeDocMeta({ id: "l2", title: "C", size: 3, addedAt: "2026-03-01T00:00:00Z" }),
      makeDocMeta({ id: "l3", title: "a", size: 2, addedAt: "2026-02-01T00:00:00Z" }),
    ];
    const page = await libraryPage({ docs });
    const head = (key) => page.doc.querySelector(`#docGrid th[data-sort="${key}"]`);
    const steps = [
      [null, ["C", "a", "b"], "▼"],
      ["added", ["b", "a", "C"], "▲"],
      ["title", ["a", "b", "C"], "▲"],
      ["size", ["C", "a", "b"], "▼"],
    ];
    for (const [click, titles, arrow] of steps) {
      if (click) head(click).click();
      await page.app.library.drawn;
      assert.deepEqual(page.titles(), titles, String(click));
      assert.equal(page.doc.querySelectorAll("#docGrid th .arrow").length, 1);
      assert.equal(page.doc.querySelector("#docGrid th .arrow").textContent, arrow);
    }
    assert.equal(page.win.localStorage.getItem("zelt.sortKey"), "size");
    assert.equal(page.win.localStorage.getItem("zelt.sortDir"), "desc");
    assert.equal(page.win.localStorage.getItem("zelt.view"), "table");
    page.win.close();
  });

  it("stored preferences outside the allowed values are ignored", async () => {
    const cases = [
      [{ "zelt.view": "cards", "zelt.sortKey": "title", "zelt.sortDir": "asc" }, "cards", "title", "asc"],
      [{ "zelt.view": "grid", "zelt.sortKey": "author", "zelt.sortDir": "up" }, "table", "added", "desc"],
      [{}, "table", "added", "desc"],
    ];
    for (const [storage, view, key, dir] of cases) {
      const page = await libraryPage({}, { storage });
      assert.deepEqual([page.app.state.viewMode, page.app.state.sortState.key, page.app.state.sortState.dir], [view, key, dir]);
      assert.equal(page.$("docGrid").classList.contains("as-table"), view === "table");
      assert.ok(page.$(view === "table" ? "viewTableBtn" : "viewCardsBtn").classList.contains("active"));
      page.win.close();
    }
    assert.deepEqual(readViewPrefs({ get localStorage() { throw new Error("denied"); } }).sortState, { key: "added", dir: "desc" });
  });
});

describe("lists", () => {
  const state = {
    currentCat: "all",
    docs: [
      { id: "l1", remoteId: 41, categoryId: "c1" },
      { id: "l2", remoteId: null, categoryId: null },
      { id: "l3", categoryId: "" },
    ],
    cloudDocs: [{ id: 41, title: "held" }, { id: 42, title: "beta" }, { id: 43 }, { id: 44, title: "Alpha" }],
  };
  for (const [cat, ids] of [["all", "l1 l2 l3"], ["none", "l2 l3"], ["c1", "l1"], ["c9", ""]]) {
    it(`filter ${cat}`, () => {
      assert.equal(filteredDocs({ ...state, currentCat: cat }).map((d) => d.id).join(" "), ids);
    });
  }
  it("the cloud list leaves out documents held in any category, by title", () => {
    assert.deepEqual(cloudOnlyDocs({ ...state, currentCat: "none" }).map((c) => c.id), [43, 44, 42]);
  });

  const pct = [
    [{ progressChunk: 0, nChunks: 10 }, null],
    [{ progressChunk: 9, nChunks: 10 }, 100],
    [{ progressChunk: 3, nChunks: 0 }, null],
    [{ progressChunk: 3 }, null],
    [{ progressChunk: 1, nChunks: 8 }, 25],
    [{ progressChunk: 1, nChunks: 400 }, 1], // 0.5 rounds up
    [{ progressChunk: 50, nChunks: 10 }, 100],
  ];
  for (const [d, want] of pct) {
    it(`progress ${JSON.stringify(d)} -> ${want}`, () => assert.equal(progressPercent(d), want));
  }

  it("rows: cells, badges, buttons; the cloud section; markup in names stays text", async () => {
    const evil = '<img src=x onerror="window.pwned=1">';
    const docs = [
      makeDocMeta({ id: "l1", title: evil, ext: "txt", remoteId: 41, audioReady: true, progressChunk: 2, nChunks: 3, nChars: 8899, size: 1536 }),
      makeDocMeta({ id: "l2", title: "", ext: "pdf", nChars: 0, progressChunk: 0 }),
    ];
    const cloudDocs = [makeServerDoc({ id: 41 }), makeServerDoc({ id: 42, title: evil + "!" })];
    const page = await libraryPage({ docs, cloudDocs });
    const cells = (tr) => Array.from(tr.children, (td) => td.textContent);
    const [r1, r2, sep, c1] = page.rows();
    assert.deepEqual(cells(r1), [evil + "в облаке♪ offline", "9K", "2 KB", "TXT", "2026-12-14", "100%", "Продолжить⋯"]);
    assert.deepEqual(cells(r2), ["—локально", "—", "2 KB", "PDF", "2026-12-14", "—", "Читать⋯"]);
    assert.equal(sep.className, "table-sep");
    assert.equal(sep.firstChild.getAttribute("colspan"), "7");
    assert.deepEqual(cells(c1), [evil + "!", "—", "4 KB", "PDF", "", "—", "⬇ Скачать из облака"]);
    assert.equal(page.rows().length, 4);
    assert.equal(page.doc.querySelectorAll("#docGrid img").length, 0);
    assert.equal(page.win.pwned, undefined);

    page.$("viewCardsBtn").click();
    await page.app.library.drawn;
    const cards = page.doc.querySelectorAll("#docGrid .doc-card");
    assert.equal(cards.length, 3);
    assert.equal(cards[0].querySelector(".doc-meta").textContent, "TXT · 9K симв. · 2 KB");
    assert.equal(page.doc.querySelector("#docGrid .form-sep").textContent, "В облаке (ещё не скачано)");
    page.win.close();
  });

  it("the listen button and the title open the document in the reader", async () => {
    for (const selector of ["#docGrid .row-actions .btn.primary", "#docGrid .doc-title"]) {
      const page = await libraryPage({ docs: [makeDocMeta({ id: "l1", title: "one" })] });
      page.doc.querySelector(selector).click();
      await settle();
      assert.deepEqual(page.fake.calls.find((c) => c.name === "get_doc").args, { docId: "l1" });
      assert.ok(!page.$("reader").classList.contains("hidden"), selector);
      page.win.close();
    }
  });

  it("empty library: one line; a category with only cloud documents elsewhere: only the head", async () => {
    const empty = await libraryPage();
    assert.equal(empty.doc.querySelector("#docGrid .muted").textContent, "Библиотека пуста. Добавьте документ — PDF, DOCX, TXT, FB2, EPUB…");
    empty.win.close();

    const page = await libraryPage({ categories: [{ id: "c1", name: "A" }], cloudDocs: [makeServerDoc()] });
    page.app.state.currentCat = "c1";
    page.app.hooks.renderDocs(page.app);
    assert.equal(page.rows().length, 0);
    assert.ok(page.doc.querySelector("#docGrid thead"));
    assert.equal(page.doc.querySelector("#docGrid .muted"), null);
    page.win.close();
  });
});

describe("audio progress", () => {
  it("patches the entry alone once per frame; total 0 shows nothing; the end reloads into ♪ offline", async () => {
    const docs = [makeDocMeta({ id: "l1", title: "one" }), makeDocMeta({ id: "l2", title: "two" })];
    const page = await libraryPage({ docs });
    const [row1, row2] = page.rows();
    const badge = () => page.doc.querySelector('#docGrid tr[data-doc-id="l1"] .doc-badges').textContent;
    const nextFrame = () => new Promise((r) => page.win.requestAnimationFrame(() => r()));

    page.fake.emit("audio-download-progress", { docId: "l1", done: 0, total: 0, failed: 0 });
    await nextFrame();
    assert.equal(badge(), "локально");
    page.fake.emit("audio-download-progress", { docId: "l1", done: 1, total: 3, failed: 0 });
    page.fake.emit("audio-download-progress", { docId: "l1", done: 2, total: 3, failed: 0 });
    await nextFrame();
    assert.equal(badge(), "локальноОзвучка: 2 из 3");
    assert.equal(page.rows()[1], row2, "the other entry is not redrawn");
    assert.notEqual(page.rows()[0], row1);

    page.fake.world.docs[0].audioReady = true;
    page.fake.emit("audio-download-done", { docId: "l1", failed: 0 });
    await settle();
    await page.app.library.drawn;
    assert.equal(badge(), "локально♪ offline");
    assert.equal(page.$("toast").textContent, "Озвучка готова для офлайна");
    page.win.close();
  });

  it("a long list draws a first screenful at once and the rest in slices", async () => {
    const docs = Array.from({ length: 700 }, (_, i) => makeDocMeta({ id: "l" + i, title: "d" + String(i).padStart(4, "0"), addedAt: "2026-01-01T00:00:00Z" }));
    const page = await libraryPage({ docs });
    page.$("viewCardsBtn").click();
    const first = page.doc.querySelectorAll("#docGrid .doc-card").length;
    assert.ok(first > 0 && first < 700, String(first));
    // A progress event for an entry not drawn yet is picked up when its slice comes.
    page.fake.emit("audio-download-progress", { docId: "l650", done: 1, total: 2, failed: 0 });
    await page.app.library.drawn;
    assert.equal(page.doc.querySelectorAll("#docGrid .doc-card").length, 700);
    assert.equal(page.doc.querySelector('#docGrid [data-doc-id="l650"] .progress-mini').textContent, "Озвучка: 1 из 2");
    // A redraw started while slices are pending replaces the old one.
    page.$("viewTableBtn").click();
    page.$("viewCardsBtn").click();
    await page.app.library.drawn;
    assert.equal(page.doc.querySelectorAll("#docGrid .doc-card").length, 700);
    page.win.close();
  });
});
