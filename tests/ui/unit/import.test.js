// Import through the file dialog and by dropped files.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { refreshData, show } from "../../../ui/frame.js";
import { isSupportedPath } from "../../../ui/screens/import.js";
import { createFakeBridge, makeDocMeta, makeServerDoc } from "../support/fake_bridge.js";
import { bootPage, isHidden, settle } from "../support/page.js";

async function importPage(options = {}) {
  const page = await bootPage({ fake: createFakeBridge({ signedIn: true, ...options }) });
  page.toasts = [];
  // Every text the toast line took, also ones replaced within the same task.
  new page.win.MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) page.toasts.push(n.textContent);
  }).observe(page.$("toast"), { childList: true });
  page.imports = () => page.fake.calls.filter((c) => c.name === "import_doc").map((c) => c.args);
  page.reloads = () => page.fake.names().filter((n) => n === "list_docs").length;
  page.answer = async (value) => {
    await settle();
    const button = Array.from(page.$("promptFoot").children).find((b) => b.textContent === value);
    button.click();
  };
  return page;
}

describe("file dialog", () => {
  it("five files with the second failing: progress, the named failure, no closing message, one reload", async () => {
    const page = await importPage({ signedIn: false });
    const paths = [1, 2, 3, 4, 5].map((n) => `/home/u/f${n}.txt`);
    page.fake.world.nextOpen = paths;
    const original = page.fake.world;
    page.fake.on("import_doc", (args) => {
      if (args.path.endsWith("f2.txt")) throw "unsupported_format: .txt";
      original.docs.push({ id: "l" + original.docs.length, title: args.path });
      return original.docs.at(-1);
    });
    const reloadsBefore = page.reloads();
    page.$("addDocBtn").click();
    await settle(40);
    const fail = "f2.txt: Формат не поддерживается";
    assert.deepEqual(page.toasts, [
      "Импорт документа… (1/5)",
      "Импорт документа… (2/5)",
      fail,
      "Импорт документа… (3/5)",
      "Импорт документа… (4/5)",
      "Импорт документа… (5/5)",
      fail,
    ]);
    assert.equal(page.reloads() - reloadsBefore, 1);
    assert.deepEqual(page.fake.calls.find((c) => c.name === "dialog.open").args, {
      multiple: true,
      title: "+ Документ",
      filters: [{ name: "Documents", extensions: ["pdf", "doc", "docx", "txt", "fb2", "epub", "odt", "rtf", "html", "htm", "md"] }],
    });
    assert.ok(page.imports().every((a) => a.upload === false && a.categoryId === null));
    page.win.close();
  });

  it("upload question: cancel imports without upload; upload with every file failing still reloads", async () => {
    const page = await importPage();
    page.fake.world.nextOpen = "/home/u/one.pdf";
    page.$("addDocBtn").click();
    await page.answer("Отмена");
    await settle();
    assert.deepEqual(page.imports(), [{ path: "/home/u/one.pdf", categoryId: null, upload: false }]);
    assert.equal(page.toasts.at(-1), "Документ добавлен");

    page.fake.on("import_doc", () => {
      throw "http_503";
    });
    const reloadsBefore = page.reloads();
    page.$("addDocBtn").click();
    await page.answer("Загрузить в облако");
    await settle(20);
    assert.equal(page.imports().at(-1).upload, true);
    assert.equal(page.toasts.at(-1), "one.pdf: Ошибка сети или сервер недоступен");
    assert.equal(page.reloads() - reloadsBefore, 1);
    page.win.close();
  });

  // [files, the toasts]: a batch repeats the failure at its end; a single file's line, still
  // shown then, is said once.
  const line = "one.pdf: Загрузить в облако: Недостаточно места на диске";
  const unlinked = [
    [["/home/u/one.pdf", "/home/u/two.pdf"], ["Импорт документа… (1/2)", line, "Импорт документа… (2/2)", line]],
    [["/home/u/one.pdf"], ["Импорт документа… (1/1)", line]],
  ];
  for (const [paths, toasts] of unlinked) {
    it(`an upload whose link could not be stored, ${paths.length} file(s): imported, and the upload's failure said, not 'uploaded'`, async () => {
      const page = await importPage();
      page.fake.world.nextOpen = paths;
      page.fake.on("import_doc", (args) =>
        args.path.endsWith("one.pdf")
          ? { id: "l1", title: "One", remoteId: null, uploadError: "cannot write /d/index-1.json.tmp: No space left on device" }
          : { id: "l2", title: "Two", remoteId: 7 },
      );
      const reloadsBefore = page.reloads();
      page.$("addDocBtn").click();
      await page.answer("Загрузить в облако");
      await settle(40);
      assert.deepEqual(page.toasts, toasts);
      assert.equal(page.reloads() - reloadsBefore, 1);
      page.win.close();
    });
  }

  it("a PDF with damaged pages is imported and the closing message names the pages", async () => {
    const page = await importPage({ signedIn: false });
    page.fake.world.nextOpen = ["/home/u/torn.pdf", "/home/u/whole.pdf"];
    page.fake.on("import_doc", (args) =>
      args.path.endsWith("torn.pdf") ? { id: "l1", title: "Torn", unreadablePages: [2, 17] } : { id: "l2", title: "Whole" },
    );
    page.$("addDocBtn").click();
    await settle(40);
    const line = "torn.pdf: не прочитаны повреждённые страницы: 2, 17";
    assert.deepEqual(page.toasts, ["Импорт документа… (1/2)", line, "Импорт документа… (2/2)", line]);
    page.win.close();
  });

  it("the batch goes into the chosen category; all and none give none; a cancelled dialog does nothing", async () => {
    const page = await importPage({ signedIn: false, categories: [{ id: "c1", name: "A" }] });
    for (const [cat, want] of [["all", null], ["none", null], ["c1", "c1"]]) {
      page.app.state.currentCat = cat;
      page.fake.world.nextOpen = ["/a.txt"];
      page.$("addDocBtn").click();
      await settle(20);
      assert.equal(page.imports().at(-1).categoryId, want, cat);
    }
    const before = page.fake.calls.length;
    page.fake.world.nextOpen = null;
    page.$("addDocBtn").click();
    await settle();
    assert.deepEqual(page.fake.names().slice(before), ["dialog.open"]);
    page.win.close();
  });
});

describe("an upload's end after a delete", () => {
  // "+ Document" with upload; while the upload's answer is held, a reload lists the new document
  // (and the service its copy), and the user may delete the document. The program then removes
  // the copy and the import answers not_found.
  // [case, delete during the upload ("all", "local" or null), whether the delete's answer is held
  //  past the import's end, the import's end, the toasts after the delete]
  const gone = "Книга.txt: Не найдено — возможно, уже удалено";
  const cases = [
    ["deleted also from the cloud", "all", false, "not_found", ["Документ удалён"]],
    ["deleted here only", "local", false, "not_found", ["Документ удалён"]],
    ["deleted, the import ending before the delete answers", "all", true, "not_found", ["Документ удалён"]],
    ["not deleted, the document gone all the same", null, false, "not_found", [gone]],
  ];
  for (const [name, deleteAnswer, deleteHeld, end, toasts] of cases) {
    it(`${name}: the copy is never offered, and only the messages that apply`, async () => {
      const page = await importPage({ docs: [makeDocMeta({ id: "l0", title: "Старая", size: 5000 })] });
      const cloudTitles = () => Array.from(page.doc.querySelectorAll("#docGrid tr:not([data-doc-id]) .doc-title"), (n) => n.textContent);
      const held = page.fake.hold("import_doc");
      page.fake.world.nextOpen = ["/home/u/Книга.txt"];
      page.$("addDocBtn").click();
      await page.answer("Загрузить в облако");
      await held.started;
      // The import has added the document and the service keeps its copy; the lists reload.
      const book = makeDocMeta({ id: "l1", title: "Книга" });
      page.fake.world.docs.push(book);
      page.fake.world.cloudDocs.push(makeServerDoc({ id: 77, title: book.title, ext: book.ext, size: book.size }));
      await refreshData(page.app);
      assert.deepEqual(cloudTitles(), []);
      const heldDelete = deleteHeld ? page.fake.hold("delete_doc") : null;
      page.toasts.length = 0;
      if (deleteAnswer) {
        page.doc.querySelector('#docGrid [data-doc-id="l1"] .row-actions .ghost').click();
        page.$("docMenu").querySelector('[data-action="delete"]').click();
        await page.answer(deleteAnswer === "all" ? "Удалить также из облака" : "Удалить");
        if (heldDelete) await heldDelete.started;
        await settle();
      } else {
        page.fake.world.docs = page.fake.world.docs.filter((d) => d.id !== "l1");
      }
      await refreshData(page.app);
      assert.deepEqual(cloudTitles(), []);
      page.fake.world.cloudDocs = [];
      held.reject(end);
      await settle(20);
      if (heldDelete) {
        assert.deepEqual(page.toasts, []);
        heldDelete.resolve();
        await settle();
      }
      assert.deepEqual(page.toasts, toasts);
      assert.deepEqual(cloudTitles(), []);
      page.win.close();
    });
  }
});

describe("drops", () => {
  const support = [
    ["/x/Book.PDF", true],
    ["/x/notes.md", true],
    ["/x/data.xyz", false],
    ["/x/a.exe", false],
    ["/x/README", false],
    ["/x/folder.d/", false],
    ["/x/server.log", false],
    ["/x/odd.tx t", false],
    ["/x/archive.tar.docx", true],
  ];
  for (const [path, want] of support) {
    it(`${path} supported: ${want}`, () => assert.equal(isSupportedPath(path), want));
  }

  it("two supported and one exe: both imported as dropped, then the skipped count", async () => {
    const page = await importPage();
    page.fake.drag("enter", ["/x/Book.PDF"]);
    assert.ok(!isHidden(page.$("dropOverlay")));
    page.fake.drag("drop", ["/x/Book.PDF", "/x/a.exe", "/x/<b>.txt"]);
    await settle(20);
    assert.ok(isHidden(page.$("dropOverlay")));
    assert.deepEqual(page.imports(), [
      { path: "/x/Book.PDF", categoryId: null, upload: false },
      { path: "/x/<b>.txt", categoryId: null, upload: false },
    ]);
    assert.equal(page.toasts.at(-1), "Пропущены файлы неподдерживаемого формата: 1");
    page.win.close();
  });

  it("only unsupported files: the message and no import; an empty drop does nothing", async () => {
    const page = await importPage();
    page.fake.drag("drop", ["/x/data.xyz"]);
    await settle();
    assert.equal(page.toasts.at(-1), "Формат не поддерживается");
    page.fake.drag("drop", []);
    page.fake.drag("drop");
    await settle();
    assert.equal(page.imports().length, 0);
    page.win.close();
  });

  it("a failure and a skipped file: the closing line keeps the failure", async () => {
    const page = await importPage();
    page.fake.on("import_doc", () => {
      throw "file_not_found";
    });
    page.fake.drag("drop", ["/x/gone.txt", "/x/a.exe"]);
    await settle(20);
    assert.equal(page.toasts.at(-1), "gone.txt: Файл не найден или недоступен; Пропущены файлы неподдерживаемого формата: 1");
    page.win.close();
  });

  it("on other screens neither the overlay nor an import; leaving hides the overlay", async () => {
    const page = await importPage();
    for (const screen of ["reader", "settingsPage", "auth"]) {
      show(page.app, screen);
      page.fake.drag("over", ["/x/a.txt"]);
      assert.ok(isHidden(page.$("dropOverlay")), screen);
      page.fake.drag("drop", ["/x/a.txt"]);
      await settle();
    }
    assert.equal(page.imports().length, 0);
    show(page.app, "library");
    page.fake.drag("over", ["/x/a.txt"]);
    assert.ok(!isHidden(page.$("dropOverlay")));
    page.fake.drag("leave", []);
    assert.ok(isHidden(page.$("dropOverlay")));
    page.win.close();
  });
});
