// The direction a document's own text is laid out in, by most of its letters, and the places that
// show such text: the reader's chunks, contents and title, the library's titles and authors, the
// rename field and the delete question.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { isolated, textDirection } from "../../../ui/direction.js";
import { createFakeBridge, makeContent, makeDocMeta, makeServerDoc } from "../support/fake_bridge.js";
import { bootPage, settle } from "../support/page.js";
import { openReader } from "../support/player_fakes.js";

const ZWNJ = "\u200C";

describe("the direction of a text", () => {
  const cases = [
    // right-to-left paragraphs that open with a Latin word or a number
    ["Linux ומחשבים", "rtl"],
    ["WebKit הוא מנוע דפדפן, ועל Linux הוא עובד היטב.", "rtl"],
    ["Linux هو الأداة الأكثر استخداما أكثر من Python", "rtl"],
    ["Version 2 של התוכנה 3", "rtl"],
    ["2024 הייתה שנה טובה.", "rtl"],
    ["1909-2009: مئة عام من التاريخ", "rtl"],
    ["فایل نصب را از پوشه Downloads اجرا می" + ZWNJ + "کند.", "rtl"],
    ["ܫܠܡܐ ܥܠܡܐ", "rtl"], // Syriac
    ["ދިވެހި ބަސް", "rtl"], // Thaana
    ["ߒߞߏ ߞߊ߲", "rtl"], // N'Ko
    ["𞤀𞤣𞤤𞤢𞤥 PDF", "rtl"], // Adlam, beyond the first plane
    // Arabic shaped into presentation forms, as a PDF's drawn text may hold it: "العربية في PDF"
    // in forms B, "PDF پیک گپ" in forms A
    ["\uFE8D\uFEDF\uFECC\uFEAE\uFE91\uFEF4\uFE94 \uFED3\uFEF2 PDF", "rtl"],
    ["PDF \uFB58\uFBFF\uFB8F \uFB94\uFB57", "rtl"],
    ["שָׁלוֹם עוֹלָם Linux", "rtl"], // points are no letters: 8 against 5
    // left-to-right ones that open with a right-to-left word
    ["שלום is how a Hebrew speaker says hello", "ltr"],
    ["مرحبا means hello in Arabic", "ltr"],
    ["Первый абзац книги.", "ltr"],
    // no letters: the direction of what holds the text
    ["2024-01-05", null],
    ["— 12 % · 3.5", null],
    ["", null],
    [undefined, null],
    // as many on each side: the first letter decides; the joiner counts for neither side
    ["abc אבג", "ltr"],
    ["אבג abc", "rtl"],
    ["12 אבג abc", "rtl"],
    ["می" + ZWNJ + "کند Linux", "rtl"],
    ["Linux می" + ZWNJ + "کند", "ltr"],
  ];
  for (const [text, dir] of cases) {
    it(`${JSON.stringify(text)} → ${dir}`, () => assert.equal(textDirection(text), dir));
  }

  it("set apart in a sentence by the isolate of its direction; a text without letters as it is", () => {
    assert.equal(isolated("Linux ומחשבים"), "\u2067Linux ומחשבים\u2069");
    assert.equal(isolated("שלום world wide"), "\u2066שלום world wide\u2069");
    assert.equal(isolated("2024"), "2024");
  });
});

describe("document text on the page", () => {
  const hebrew = makeContent(
    ["Linux ומחשבים הם חברים טובים.", "WebKit הוא מנוע דפדפן.", "Первый абзац.", "2024", { text: "Python ist eine Sprache, לא נחש", heading: 1 }],
    [
      { level: 1, title: "Linux ומחשבים", chunk: 0 },
      { level: 2, title: "Первый раздел", chunk: 2 },
      { level: 2, title: "12.5", chunk: 3 },
    ],
  );

  it("the reader lays each chunk, contents entry and the title out by most of its letters", async () => {
    const page = await openReader({ content: hebrew, meta: { title: "WebKit בעברית ובערבית" } });
    const dirs = (nodes) => Array.from(nodes, (n) => n.getAttribute("dir"));
    assert.deepEqual(dirs(page.$("chunkView").querySelectorAll(".chunk")), ["rtl", "rtl", "ltr", null, "ltr"]);
    assert.deepEqual(dirs(page.$("tocList").children), ["rtl", "ltr", null]);
    assert.equal(page.$("readerTitle").getAttribute("dir"), "rtl");
    // The program's own controls keep the page's direction.
    assert.deepEqual(dirs([page.$("playerBar"), page.$("posLabel"), page.$("tocBtn")]), [null, null, null]);
    page.win.close();
  });

  it("the library: titles of local and cloud documents, the author among the card's facts", async () => {
    const fake = createFakeBridge({
      signedIn: true,
      docs: [makeDocMeta({ id: "l1", title: "Linux ומחשבים", author: "Tux הפינגווין" }), makeDocMeta({ id: "l2", title: "Книга", author: "Автор" })],
      cloudDocs: [makeServerDoc({ id: 9, title: "WebKit הוא מנוע" })],
    });
    const page = await bootPage({ fake });
    await page.app.library.drawn;
    const titleDirs = () => Array.from(page.doc.querySelectorAll("#docGrid .doc-title"), (n) => [n.textContent, n.getAttribute("dir")]);
    const expected = [["Linux ומחשבים", "rtl"], ["Книга", "ltr"], ["WebKit הוא מנוע", "rtl"]];
    assert.deepEqual(titleDirs().sort(), expected.slice().sort());
    page.$("viewCardsBtn").click();
    await settle();
    assert.deepEqual(titleDirs().sort(), expected.slice().sort());
    const metas = Array.from(page.doc.querySelectorAll("#docGrid .doc-meta"), (n) => n.textContent.split(" · ")[0]);
    assert.ok(metas.includes("\u2067Tux הפינגווין\u2069"), JSON.stringify(metas));
    assert.ok(metas.includes("\u2066Автор\u2069"), JSON.stringify(metas));

    // The actions menu: the rename field follows what it holds; the delete question sets the
    // title apart, so that a Hebrew title does not carry the question's mark and quotes along.
    const menuOf = (id) => page.doc.querySelector(`[data-doc-id="${id}"] .ghost`);
    const entry = (action) => page.$("docMenu").querySelector(`[data-action="${action}"]`);
    menuOf("l1").click();
    entry("rename").click();
    await settle();
    const field = page.$("promptBody").querySelector("input");
    const typed = [];
    for (const value of ["Linux ומחשבים", "Linux и компьютеры", "  42 "]) {
      field.value = value;
      field.dispatchEvent(new page.win.Event("input"));
      typed.push(field.getAttribute("dir"));
    }
    assert.deepEqual(typed, ["rtl", "ltr", null]);
    page.$("promptFoot").firstChild.click();
    menuOf("l1").click();
    entry("delete").click();
    await settle();
    assert.equal(page.$("promptBody").textContent, "Удалить документ «\u2067Linux ומחשבים\u2069»?");
    page.win.close();
  });

  it("the rename field opens in the direction of the title it holds", async () => {
    const fake = createFakeBridge({ signedIn: true, docs: [makeDocMeta({ id: "l1", title: "WebKit הוא מנוע" })] });
    const page = await bootPage({ fake });
    await page.app.library.drawn;
    page.doc.querySelector('[data-doc-id="l1"] .ghost').click();
    page.$("docMenu").querySelector('[data-action="rename"]').click();
    await settle();
    assert.equal(page.$("promptBody").querySelector("input").getAttribute("dir"), "rtl");
    page.win.close();
  });
});
