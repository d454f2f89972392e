// The document actions menu and the download of cloud documents.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, it } from "node:test";

import { refreshData } from "../../../ui/frame.js";
import { placeMenu, suggestedFileName } from "../../../ui/screens/docmenu.js";
import { createFakeBridge, makeDocMeta, makeServerDoc } from "../support/fake_bridge.js";
import { bootPage, isHidden, settle } from "../support/page.js";

async function menuPage(options = {}) {
  const page = await bootPage({ fake: createFakeBridge({ signedIn: true, ...options }) });
  if (options.signedIn === false) await refreshData(page.app); // the boot stopped at the sign-in screen
  await page.app.library.drawn;
  page.menuBtn = (id) => page.doc.querySelector(`#docGrid [data-doc-id="${id}"] .row-actions .ghost`);
  page.open = (id) => page.menuBtn(id).click();
  page.entries = () => Array.from(page.$("docMenu").children, (n) => (n.tagName === "BUTTON" ? n.dataset.action : "category"));
  page.entry = (action) => page.$("docMenu").querySelector(`[data-action="${action}"]`);
  page.menuShown = () => !isHidden(page.$("docMenu"));
  page.confirm = async (value) => {
    await settle();
    if (value !== undefined) page.$("promptBody").querySelector("input").value = value;
    page.$("promptFoot").lastChild.click();
    await settle();
  };
  page.titles = () => Array.from(page.doc.querySelectorAll("#docGrid .doc-title"), (n) => n.textContent);
  return page;
}

describe("entries", () => {
  const all = ["audio", "upload", "reprocess", "rename", "category", "delete"];
  const remote = ["audio", "original", "reprocess", "rename", "category", "delete"];
  const signedOut = ["audio", "reprocess", "rename", "category", "delete"];
  // [case, options, document, entries, prepare-audio tooltip (null: enabled)]
  const cases = [
    ["local, signed in", { signedIn: true }, {}, all, null],
    ["in cloud, signed in", { signedIn: true }, { remoteId: 5 }, remote, null],
    ["in cloud, signed out", { signedIn: false }, { remoteId: 5 }, signedOut, null],
    ["audio ready", { signedIn: true }, { audioReady: true }, all, "Озвучка готова для офлайна"],
    ["audio on import", { signedIn: true, settings: { ttsOnImport: true } }, {}, all, "Озвучка готовится автоматически"],
    ["ready and on import", { signedIn: true, settings: { ttsOnImport: true } }, { audioReady: true }, all, "Озвучка готова для офлайна"],
  ];
  for (const [name, options, fields, entries, tooltip] of cases) {
    it(name, async () => {
      const page = await menuPage({ ...options, docs: [makeDocMeta({ id: "l1", ...fields })] });
      page.open("l1");
      assert.ok(page.menuShown());
      assert.deepEqual(page.entries(), entries);
      assert.equal(page.entry("audio").disabled, tooltip !== null);
      assert.equal(page.entry("audio").getAttribute("title"), tooltip);
      page.win.close();
    });
  }

  it("prepare audio stays disabled from the press on: while pending, then with the count", async () => {
    const page = await menuPage({ docs: [makeDocMeta({ id: "l1" })] });
    const held = page.fake.hold("download_doc_audio");
    page.open("l1");
    page.entry("audio").click();
    await held.started;
    assert.ok(!page.menuShown());
    assert.equal(page.$("toast").textContent, "Загрузка…");
    page.open("l1");
    assert.ok(page.entry("audio").disabled);
    page.fake.emit("audio-download-progress", { docId: "l1", done: 1, total: 4, failed: 0 });
    page.open("l1");
    assert.equal(page.entry("audio").getAttribute("title"), "Озвучка: 1 из 4");
    held.reject("doc_content_missing");
    await settle();
    assert.equal(page.$("toast").textContent, "Текст документа не найден — добавьте файл заново");
    assert.equal(page.fake.names().filter((n) => n === "download_doc_audio").length, 1);
    page.win.close();
  });

  it("the delete question: three buttons signed in, two signed out", async () => {
    for (const [signedIn, labels] of [
      [true, ["Отмена", "Удалить", "Удалить также из облака"]],
      [false, ["Отмена", "Удалить"]],
    ]) {
      const page = await menuPage({ signedIn, docs: [makeDocMeta({ id: "l1", title: "<i>x</i>" })] });
      page.open("l1");
      page.entry("delete").click();
      await settle();
      assert.equal(page.$("promptBody").textContent, "Удалить документ «\u2066<i>x</i>\u2069»?");
      assert.deepEqual(Array.from(page.$("promptFoot").children, (b) => b.textContent), labels);
      page.$("promptFoot").lastChild.click();
      await settle();
      assert.deepEqual(page.fake.calls.find((c) => c.name === "delete_doc").args, { docId: "l1", alsoRemote: signedIn });
      assert.equal(page.$("toast").textContent, "Документ удалён");
      assert.equal(page.titles().length, 0);
      page.win.close();
    }
  });
});

describe("placement and names", () => {
  // [anchor rectangle, menu size, window size, expected {left, top}]
  const cases = [
    [{ top: 100, bottom: 130, right: 900 }, [260, 300], [1180, 780], { left: 640, top: 136 }],
    [{ top: 700, bottom: 730, right: 900 }, [260, 300], [1180, 780], { left: 640, top: 394 }], // opens above
    [{ top: 100, bottom: 130, right: 120 }, [260, 300], [1180, 780], { left: 8, top: 136 }], // left margin
    [{ top: 100, bottom: 130, right: 1200 }, [260, 300], [1180, 780], { left: 912, top: 136 }], // right margin
    [{ top: 200, bottom: 230, right: 900 }, [260, 700], [1180, 780], { left: 640, top: 8 }], // no room either way
  ];
  for (const [anchor, [mw, mh], [w, h], want] of cases) {
    it(`menu at ${JSON.stringify(anchor)}`, () => assert.deepEqual(placeMenu(anchor, mw, mh, w, h), want));
  }

  const names = [
    [{ id: "l1", title: "a/b:c", ext: "pdf" }, "a_b_c.pdf"],
    [{ id: "l1", title: '\\/:*?"<>|', ext: "txt" }, "_.txt"],
    [{ id: "l1", title: "   ", ext: "txt" }, "l1.txt"],
    [{ id: "l1", title: "", ext: "" }, "l1.bin"],
    [{ id: "l1", title: " x?? y ", ext: "epub" }, "x_ y.epub"],
  ];
  for (const [d, want] of names) {
    it(`file name for ${JSON.stringify(d.title)}`, () => assert.equal(suggestedFileName(d), want));
  }

  it("save the original: the dialog's title and name, then the download; cancel stops", async () => {
    const page = await menuPage({ docs: [makeDocMeta({ id: "l1", title: "a/b", ext: "pdf", remoteId: 9 })] });
    page.fake.world.dialogAnswers.push(null, "/home/u/a_b.pdf");
    for (let i = 0; i < 2; i++) {
      page.open("l1");
      page.entry("original").click();
      await settle();
    }
    assert.deepEqual(page.fake.calls.filter((c) => c.name === "dialog.save").map((c) => c.args), [
      { title: "Скачать оригинал из облака", defaultPath: "a_b.pdf" },
      { title: "Скачать оригинал из облака", defaultPath: "a_b.pdf" },
    ]);
    assert.deepEqual(page.fake.calls.filter((c) => c.name === "download_original_file").map((c) => c.args), [{ remoteId: 9, path: "/home/u/a_b.pdf" }]);
    assert.equal(page.$("toast").textContent, "Скачано из облака");
    page.win.close();
  });
});

describe("actions", () => {
  it("rename after a reload replaced the lists: the new title is drawn", async () => {
    const page = await menuPage({ docs: [makeDocMeta({ id: "l1", title: "old" }), makeDocMeta({ id: "l2", title: "other" })] });
    page.open("l1");
    await refreshData(page.app); // the menu's record is no longer in the page's lists
    page.entry("rename").click();
    await page.confirm("  new  ");
    assert.deepEqual(page.fake.calls.find((c) => c.name === "rename_doc").args, { docId: "l1", title: "new" });
    assert.deepEqual(page.titles().sort(), ["new", "other"]);
    assert.equal(page.$("toast").textContent, "Сохранено");
    page.win.close();
  });

  it("an action on a document that is gone reloads and calls nothing", async () => {
    const page = await menuPage({ docs: [makeDocMeta({ id: "l1", title: "old" })] });
    page.open("l1");
    page.fake.world.docs = [];
    await refreshData(page.app);
    const before = page.fake.calls.length;
    page.entry("rename").click();
    await settle();
    assert.ok(isHidden(page.$("promptModal")));
    assert.deepEqual(page.fake.names().slice(before), ["list_categories", "list_docs", "list_cloud_docs"]);
    page.win.close();
  });

  it("an empty rename answer calls nothing", async () => {
    const page = await menuPage({ docs: [makeDocMeta({ id: "l1", title: "old" })] });
    page.open("l1");
    page.entry("rename").click();
    await page.confirm("   ");
    assert.ok(!page.fake.names().includes("rename_doc"));
    page.win.close();
  });

  it("move to no category sends null and leaves the old category's list at once", async () => {
    const page = await menuPage({ categories: [{ id: "c1", name: "A" }], docs: [makeDocMeta({ id: "l1", categoryId: "c1" })] });
    page.doc.querySelector('#catList [data-cat="c1"]').click();
    page.open("l1");
    const select = page.$("docMenu").querySelector("select");
    assert.deepEqual(Array.from(select.options, (o) => [o.value, o.textContent]), [["", "Без категории"], ["c1", "A"]]);
    assert.equal(select.value, "c1");
    select.value = "";
    select.dispatchEvent(new page.win.Event("change"));
    await settle();
    assert.ok(!page.menuShown());
    assert.deepEqual(page.fake.calls.find((c) => c.name === "set_doc_category").args, { docId: "l1", categoryId: null });
    assert.equal(page.titles().length, 0);
    assert.equal(page.doc.querySelector('#catList [data-cat="none"] .cnt').textContent, "1");
    page.win.close();
  });

  it("upload, re-read and cloud download toast and reload; failures are toasted", async () => {
    const page = await menuPage({ docs: [makeDocMeta({ id: "l1" })], cloudDocs: [makeServerDoc({ id: 41, title: "cloudy" })] });
    page.open("l1");
    page.entry("upload").click();
    await settle();
    assert.equal(page.$("toast").textContent, "Загружено в облако");
    assert.equal(page.doc.querySelector('[data-doc-id="l1"] .badge').textContent, "в облаке");

    page.open("l1");
    page.entry("reprocess").click();
    await settle();
    assert.equal(page.$("toast").textContent, "Документ переобработан");

    page.doc.querySelector("#docGrid tr:last-child .btn.primary").click();
    await settle();
    assert.deepEqual(page.fake.calls.find((c) => c.name === "download_cloud_doc").args, { remoteId: 41, categoryId: null });
    assert.equal(page.$("toast").textContent, "Скачано из облака");
    assert.ok(page.titles().includes("cloudy"));
    assert.equal(page.doc.querySelector("#docGrid .table-sep"), null);

    page.fake.on("upload_doc", () => {
      throw "not_logged_in";
    });
    page.open("l1");
    page.fake.world.docs[0].remoteId = null;
    await refreshData(page.app);
    page.open("l1");
    page.entry("upload").click();
    await settle();
    assert.equal(page.$("toast").textContent, "Требуется вход в аккаунт");
    page.win.close();
  });
});

// Every text the toast line takes, in order.
function recordToasts(page) {
  const shown = [];
  new page.win.MutationObserver(() => shown.push(page.$("toast").textContent)).observe(page.$("toast"), { childList: true, characterData: true, subtree: true });
  return shown;
}

const cloudTitles = (page) => Array.from(page.doc.querySelectorAll("#docGrid tr:not([data-doc-id]) .doc-title"), (n) => n.textContent);

async function chooseDelete(page, id, label) {
  page.open(id);
  page.entry("delete").click();
  await settle();
  Array.from(page.$("promptFoot").children).find((b) => b.textContent === label).click();
}

describe("an upload's end", () => {
  // The service keeps the copy before it answers; while that answer is held the user may delete
  // the document. The program then removes the copy and the upload answers not_found.
  // [case, delete during the upload ("all", "local" or null), whether the delete's answer is held
  //  past the upload's end, the upload's end, whether the service still holds the copy
  //  afterwards, the toasts from the upload's start on]
  const cases = [
    ["deleted also from the cloud", "all", false, "not_found", false, ["Документ удалён"]],
    ["deleted here only", "local", false, "not_found", false, ["Документ удалён"]],
    ["deleted, the upload ending before the delete answers", "all", true, "not_found", false, ["Документ удалён"]],
    ["not deleted, the document gone all the same", null, false, "not_found", false, ["Не найдено — возможно, уже удалено"]],
    ["not deleted, no answer in time", null, false, "error sending request (operation timed out)", true, ["Ошибка сети или сервер недоступен"]],
  ];
  for (const [name, deleteAnswer, deleteHeld, end, copyStays, toasts] of cases) {
    it(`${name}: the copy is never offered, the lists follow the end, and only the messages that apply`, async () => {
      const book = makeDocMeta({ id: "l1", title: "Книга" });
      const page = await menuPage({ docs: [book] });
      const shown = recordToasts(page);
      const held = page.fake.hold("upload_doc");
      page.open("l1");
      page.entry("upload").click();
      await held.started;
      // The service's copy of the file on its way, listed before the upload answers.
      page.fake.world.cloudDocs.push(makeServerDoc({ id: 77, title: book.title, ext: book.ext, size: book.size }));
      const heldDelete = deleteHeld ? page.fake.hold("delete_doc") : null;
      if (deleteAnswer) {
        await chooseDelete(page, "l1", deleteAnswer === "all" ? "Удалить также из облака" : "Удалить");
        if (heldDelete) await heldDelete.started;
        await settle();
      } else {
        page.fake.world.docs = [];
      }
      // A reload while the upload runs: its copy is not offered for download.
      await refreshData(page.app);
      assert.deepEqual(cloudTitles(page), []);
      if (!copyStays) page.fake.world.cloudDocs = [];
      held.reject(end);
      await settle();
      if (heldDelete) {
        assert.deepEqual(shown, []);
        heldDelete.resolve();
        await settle();
      }
      assert.deepEqual(cloudTitles(page), copyStays ? ["Книга"] : []);
      assert.deepEqual(shown, toasts);
      page.win.close();
    });
  }

  // Another cloud document that shares some of what the upload sends: [case, its record].
  const others = [
    ["another size", { title: "Другая", size: 2049 }],
    ["the same format and size, another title", { title: "Другая", size: 2048 }],
    ["the same format, size and title, another author", { title: "Книга", author: "Другой", size: 2048 }],
  ];
  for (const [name, other] of others) {
    it(`${name}: stays offered while an upload runs; the copy is offered once the upload failed`, async () => {
      const book = makeDocMeta({ id: "l1", title: "Книга", author: "" });
      const page = await menuPage({ docs: [book], cloudDocs: [makeServerDoc({ id: 41, ext: book.ext, ...other })] });
      const held = page.fake.hold("upload_doc");
      page.open("l1");
      page.entry("upload").click();
      await held.started;
      // The service's copy: the title and author as sent, less surrounding white space.
      page.fake.world.cloudDocs.push(makeServerDoc({ id: 77, title: " Книга ", author: "", ext: "TXT", size: book.size }));
      await refreshData(page.app);
      assert.deepEqual(cloudTitles(page), [other.title]);
      held.reject("error sending request (operation timed out)");
      await settle();
      assert.deepEqual(cloudTitles(page).sort(), [" Книга ", other.title].sort());
      page.win.close();
    });
  }

  // The white space the copy is matched without, as the program and the service trim it (the
  // program's tests run the same table): [{case, sent, listed, one}], sent and listed {title, author}.
  const trims = JSON.parse(readFileSync(new URL("../../data/cloud/upload_copy_titles.json", import.meta.url), "utf8"));
  for (const row of trims) {
    it(`${row.case}: the listed copy is ${row.one ? "the upload's, not offered" : "another, offered"} while the upload runs`, async () => {
      const book = makeDocMeta({ id: "l1", ...row.sent });
      const page = await menuPage({ docs: [book] });
      const held = page.fake.hold("upload_doc");
      page.open("l1");
      page.entry("upload").click();
      await held.started;
      page.fake.world.cloudDocs.push(makeServerDoc({ id: 77, ...row.listed, ext: book.ext, size: book.size }));
      await refreshData(page.app);
      assert.deepEqual(cloudTitles(page), row.one ? [] : [row.listed.title]);
      page.win.close();
    });
  }
});

describe("a delete also from the cloud", () => {
  // The program removes the document here, then waits for the service's answer to the cloud
  // delete, which it does not pass on.
  // [case, the delete's answer, whether the service still lists the copy afterwards ("down":
  //  its list fails), toasts]
  const cases = [
    ["the service deletes the copy", true, false, ["Удаление из облака…", "Документ удалён"]],
    ["the service keeps the copy", true, true, ["Удаление из облака…", "Документ удалён", "Документ удалён здесь; копия в облаке осталась"]],
    ["the service is down: its list cannot tell", true, "down", ["Удаление из облака…", "Документ удалён", "Документ удалён здесь; проверить копию в облаке не удалось — она могла остаться"]],
    ["the delete fails here", "cannot write /d/index.json: No space left on device", true, ["Удаление из облака…", "Недостаточно места на диске"]],
  ];
  for (const [name, answer, copyStays, toasts] of cases) {
    it(`${name}: the row says so while it waits, then the messages that apply`, async () => {
      const page = await menuPage({ docs: [makeDocMeta({ id: "l1", title: "Книга", remoteId: 41 })], cloudDocs: [makeServerDoc({ id: 41, title: "Книга" })] });
      const shown = recordToasts(page);
      const held = page.fake.hold("delete_doc");
      await chooseDelete(page, "l1", "Удалить также из облака");
      await held.started;
      const row = () => page.doc.querySelector('#docGrid [data-doc-id="l1"]');
      assert.deepEqual(Array.from(row().querySelectorAll(".badge"), (b) => b.textContent), ["в облаке", "Удаление из облака…"]);
      assert.ok(Array.from(row().querySelectorAll("button")).every((b) => b.disabled));
      // Gone here already; a reload meanwhile does not offer the copy on its way out.
      const docs = page.fake.world.docs;
      page.fake.world.docs = [];
      await refreshData(page.app);
      assert.deepEqual(cloudTitles(page), []);
      page.fake.world.docs = docs;
      if (answer === true) {
        if (!copyStays) page.fake.world.cloudDocs = [];
        if (copyStays === "down") {
          page.fake.on("list_cloud_docs", () => {
            throw "http_503";
          });
        }
        held.resolve();
      } else {
        held.reject(answer);
      }
      await settle();
      assert.deepEqual(shown, toasts);
      if (answer === true) assert.deepEqual(cloudTitles(page), copyStays === true ? ["Книга"] : []);
      else {
        await refreshData(page.app);
        assert.deepEqual(Array.from(row().querySelectorAll(".badge"), (b) => b.textContent), ["в облаке"]);
        assert.ok(Array.from(row().querySelectorAll("button")).every((b) => !b.disabled));
      }
      page.win.close();
    });
  }
});

describe("audio preparation of a deleted document", () => {
  // [case, deleted by the user during the run, the run's end, the toast after it (null: none)]
  const cases = [
    ["deleted: the chunks it no longer asked for", true, { failed: 34 }, null],
    ["deleted: the run stopped by the daily limit", true, { failed: 3, error: "tts_limit" }, null],
    ["kept: failures are reported", false, { failed: 34 }, "Не удалось озвучить 34 блоков"],
  ];
  for (const [name, deleted, end, toast] of cases) {
    it(name, async () => {
      const page = await menuPage({ docs: [makeDocMeta({ id: "l1", title: "Книга" }), makeDocMeta({ id: "l2", title: "Другая" })] });
      const held = page.fake.hold("download_doc_audio");
      page.open("l1");
      page.entry("audio").click();
      await held.started;
      if (deleted) {
        await chooseDelete(page, "l1", "Удалить");
        await settle();
        assert.equal(page.$("toast").textContent, "Документ удалён");
      }
      const shown = recordToasts(page);
      page.fake.emit("audio-download-done", { docId: "l1", ...end });
      held.resolve({ done: 0, failed: end.failed });
      await settle();
      assert.deepEqual(shown, toast === null ? [] : [toast]);
      page.win.close();
    });
  }
});

describe("closing", () => {
  it("Escape, a click outside, a scroll of the list and a resize close it; the ⋯ button reopens it", async () => {
    const page = await menuPage({ docs: [makeDocMeta({ id: "l1" }), makeDocMeta({ id: "l2" })] });
    const triggers = [
      () => page.doc.dispatchEvent(new page.win.KeyboardEvent("keydown", { key: "Escape" })),
      () => page.$("libTitle").click(),
      () => page.$("docGrid").dispatchEvent(new page.win.Event("scroll")),
      () => page.win.dispatchEvent(new page.win.Event("resize")),
    ];
    for (const close of triggers) {
      page.open("l1");
      page.open("l2");
      assert.ok(page.menuShown());
      page.$("docMenu").querySelector("select").click(); // inside: stays
      assert.ok(page.menuShown());
      close();
      assert.ok(!page.menuShown());
    }
    page.win.close();
  });
});
