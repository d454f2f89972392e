// The library in the real program against the stand-in service: real file drops, the file dialog
// with upload, categories with a real double click, the document menu, audio preparation, a
// library of 2,000 documents, and screenshots of the library's views in both themes and languages.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { By, click, HANG_LIMIT_MS, invoke, screenshot, startDevService, startHoldingRelay, startProgram, typeInto, waitFor, waitForScreen } from "./program.js";

const dragSource = process.env.ZELT_DRAG_SOURCE || "";

const TEXTS = {
  ru: { cancel: "Отмена", upload: "Загрузить в облако", inCloud: "в облаке", deleteLocal: "Удалить", deleteAll: "Удалить также из облака", deleted: "Документ удалён", skipped: "Пропущены файлы неподдерживаемого формата: 1", ready: "Озвучка готова для офлайна", deleting: "Удаление из облака…", cloudStays: "Документ удалён здесь; копия в облаке осталась", cloudMayStay: "Документ удалён здесь; проверить копию в облаке не удалось — она могла остаться", shelf: "Полка" },
  en: { cancel: "Cancel", upload: "Upload to cloud", inCloud: "in cloud", deleteLocal: "Delete", deleteAll: "Also delete from cloud", deleted: "Document deleted", skipped: "Skipped unsupported files: 1", ready: "Audio ready for offline", deleting: "Deleting from cloud…", cloudStays: "Document deleted here; the cloud copy remains", cloudMayStay: "Document deleted here; the cloud copy could not be checked and may remain", shelf: "Shelf" },
};

let counter = 0;
const newEmail = () => `lib${process.pid}x${++counter}@example.com`;
const PASSWORD = "secret-password";

// Registers an account straight at the service (it confirms at once); answers the user's id.
async function registerAtService(service, email) {
  const reply = await fetch(service.baseUrl + "/api/index.php?r=auth/register", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password: PASSWORD, name: "Читатель" }),
  });
  const body = await reply.json();
  assert.ok(body.user && body.user.id, JSON.stringify(body));
  return body.user.id;
}

async function signIn(driver, email) {
  await waitForScreen(driver, "auth");
  await typeInto(driver, "fEmail", email);
  await typeInto(driver, "fPassword", PASSWORD);
  await click(driver, "authSubmit");
  await waitForScreen(driver, "library");
}

// Keeps every text the toast line takes, also ones replaced at once.
async function recordPage(driver) {
  await driver.executeScript(`
    window.toastLog = [];
    new MutationObserver((rs) => { for (const r of rs) for (const n of r.addedNodes) window.toastLog.push(n.textContent); })
      .observe(document.getElementById("toast"), { childList: true });
    window.overlaySeen = false;
    const overlay = document.getElementById("dropOverlay");
    new MutationObserver(() => { if (!overlay.classList.contains("hidden")) window.overlaySeen = true; })
      .observe(overlay, { attributes: true });
    window.dragLog = [];
    window.zelt.onDragDrop((p) => window.dragLog.push(p.type));
    window.badgeLog = [];
    new MutationObserver(() => {
      for (const b of document.querySelectorAll("#docGrid .badge")) if (!window.badgeLog.includes(b.textContent)) window.badgeLog.push(b.textContent);
    }).observe(document.getElementById("docGrid"), { childList: true, subtree: true });`);
}

const toastSeen = (driver, text, { timeout = HANG_LIMIT_MS } = {}) =>
  waitFor(driver, `return window.toastLog.includes(${JSON.stringify(text)});`, { timeout, message: "toast " + text });

function titles(driver) {
  return driver.executeScript(`return Array.from(document.querySelectorAll("#docGrid .doc-title"), (n) => n.textContent);`);
}

function rowOf(driver, title) {
  return driver.executeScript(
    `const t = Array.from(document.querySelectorAll("#docGrid .doc-title")).find((n) => n.textContent === arguments[0]);
     const row = t && t.closest("[data-doc-id]");
     return row ? { id: row.dataset.docId, badges: Array.from(row.querySelectorAll(".badge"), (b) => b.textContent) } : null;`,
    title,
  );
}

async function openDrawer(driver) {
  // While it is open its backdrop covers the top bar, so ☰ is not pressed again.
  if (!(await driver.executeScript(`return document.getElementById("sidebar").classList.contains("open");`))) {
    // A drawer still sliding out covers the button.
    await waitFor(driver, `const s = document.getElementById("sidebar"); return !s.classList.contains("open") && s.getAnimations().length === 0;`);
    await click(driver, "menuBtn");
  }
  // Wait for the slide to end, so a click lands where the element is drawn.
  await waitFor(driver, `const s = document.getElementById("sidebar"); return s.classList.contains("open") && s.getAnimations().length === 0;`);
}

async function closeDrawer(driver) {
  if (await driver.executeScript(`return document.getElementById("sidebar").classList.contains("open");`)) await click(driver, "sideClose");
  await waitFor(driver, `const s = document.getElementById("sidebar"); return !s.classList.contains("open") && s.getAnimations().length === 0;`);
}

async function promptShown(driver) {
  await waitFor(driver, `return !document.getElementById("promptModal").classList.contains("hidden");`);
}

async function answerPrompt(driver, text) {
  await promptShown(driver);
  if (text !== undefined) {
    const field = await driver.findElement(By.css("#promptBody input"));
    await field.clear();
    await field.sendKeys(text);
  }
  await driver.findElement(By.css("#promptFoot .btn.primary")).click();
  await waitFor(driver, `return document.getElementById("promptModal").classList.contains("hidden");`);
}

async function chooseInPrompt(driver, label) {
  await promptShown(driver);
  const buttons = await driver.findElements(By.css("#promptFoot button"));
  for (const b of buttons) if ((await b.getText()) === label) return b.click();
  throw new Error("no button " + label);
}

// Imports files through "+ Document": the dialog answers with paths, the upload question with label.
async function importByDialog(driver, paths, label) {
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; window.zelt.testDialogAnswers([arguments[0]]).then(done, done);`, paths);
  await openDrawer(driver);
  await click(driver, "addDocBtn");
  await chooseInPrompt(driver, label);
}

async function openMenuOf(driver, title) {
  await closeDrawer(driver);
  const row = await rowOf(driver, title);
  await driver.findElement(By.css(`#docGrid [data-doc-id="${row.id}"] .btn.ghost`)).click();
  await waitFor(driver, `return !document.getElementById("docMenu").classList.contains("hidden");`);
  return row.id;
}

async function menuEntry(driver, action) {
  await driver.findElement(By.css(`#docMenu [data-action="${action}"]`)).click();
}

function runDrag(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(dragSource, args, { stdio: "ignore" });
    child.once("error", reject);
    child.once("exit", (code) => (code === 0 ? resolve() : reject(new Error("drag source exited " + code))));
  });
}

// True when the program answers the library's commands (they may still be placeholders).
async function libraryCommandsWork(driver) {
  for (const name of ["list_docs", "list_cloud_docs"]) {
    const reply = await invoke(driver, name);
    if (reply.err && reply.err.includes("not_implemented")) return false;
  }
  return true;
}

// A new account at the service and the program on serverUrl signed in to it, the page recorded;
// null (the program stopped) when the program's library commands are not there.
async function startSignedIn(service, serverUrl, settings) {
  const email = newEmail();
  await registerAtService(service, email);
  const run = await startProgram({ settings: { serverUrl, ...settings } });
  await waitForScreen(run.driver, "auth");
  if (!(await libraryCommandsWork(run.driver))) {
    await run.stop();
    return null;
  }
  await signIn(run.driver, email);
  await recordPage(run.driver);
  run.email = email;
  return run;
}

describe("the library in the real program", () => {
  let service = null;
  let run = null;
  let files = null;
  let ready = false;
  const email = newEmail();

  before(async () => {
    service = await startDevService(["--auto-confirm"]);
    if (!service) return;
    files = mkdtempSync(join(tmpdir(), "zelt-lib-files-"));
    await registerAtService(service, email);
    run = await startProgram({ settings: { serverUrl: service.baseUrl, lang: "ru", theme: "dark" } });
    await waitForScreen(run.driver, "auth");
    if (!(await libraryCommandsWork(run.driver))) return;
    await signIn(run.driver, email);
    await recordPage(run.driver);
    ready = true;
  });
  after(async () => {
    if (run) await run.stop();
    if (service) await service.stop();
    if (files) rmSync(files, { recursive: true, force: true });
  });

  const need = (t, extra = true) => {
    if (!ready) t.skip("needs the stand-in service and the library commands");
    else if (!extra) t.skip("needs the drag source");
    return ready && extra;
  };

  it("a real drop imports the text file with its markup as a literal title and skips the exe", async (t) => {
    if (!need(t, Boolean(dragSource))) return;
    const { driver } = run;
    const name = `<img src=x onerror="window.pwned=1">.txt`;
    const text = join(files, name);
    writeFileSync(text, "Первая строка документа. Вторая строка.\n");
    const exe = join(files, "a.exe");
    writeFileSync(exe, "MZ");
    // On a busy machine X can lose a synthesised drag before it reaches the window: try again
    // when the page saw no drop at all. The drag source has ended by now, so a drop that came is
    // in the page's log at its next turn; the window only has to outlast a busy machine's turns.
    for (let attempt = 0; attempt < 3; attempt++) {
      await driver.executeScript("window.dragLog.length = 0;");
      await runDrag([text, "500", "400", "drop", exe]);
      const dropped = await driver
        .wait(async () => driver.executeScript(`return window.dragLog.includes("drop");`), 30000)
        .catch(() => false);
      if (dropped) break;
      t.diagnostic("no drop reached the page; events: " + JSON.stringify(await driver.executeScript("return window.dragLog;")));
    }
    await waitFor(driver, `return Array.from(document.querySelectorAll("#docGrid .doc-title")).some((n) => n.textContent.includes("onerror"));`);
    await toastSeen(driver, TEXTS.ru.skipped);
    assert.equal(await driver.executeScript("return window.overlaySeen;"), true);
    assert.equal(await driver.executeScript(`return document.getElementById("dropOverlay").classList.contains("hidden");`), true);
    const shown = (await titles(driver)).find((s) => s.includes("onerror"));
    assert.ok(shown.includes("<img"), shown);
    assert.equal(await driver.executeScript(`return document.querySelectorAll("#docGrid img").length;`), 0);
    assert.equal(await driver.executeScript("return window.pwned === undefined;"), true);
    assert.equal(await driver.executeScript("return window.toastLog.at(-1);"), TEXTS.ru.skipped);
  });

  it('"+ Document" with upload gets the cloud badge', async (t) => {
    if (!need(t)) return;
    const { driver } = run;
    const path = join(files, "Облачная книга.txt");
    writeFileSync(path, "Текст для облака.\n");
    await importByDialog(driver, [path], TEXTS.ru.upload);
    await waitFor(driver, `return Array.from(document.querySelectorAll("#docGrid .doc-title")).some((n) => n.textContent === "Облачная книга");`);
    await waitFor(driver, `const t = Array.from(document.querySelectorAll("#docGrid .doc-title")).find((n) => n.textContent === "Облачная книга");
      return t && Array.from(t.closest("tr").querySelectorAll(".badge")).some((b) => b.textContent === "в облаке");`);
    await toastSeen(driver, "Загружено в облако");
  });

  it("a new category, an import into it, and a rename by a real double click", async (t) => {
    if (!need(t)) return;
    const { driver } = run;
    await openDrawer(driver);
    await click(driver, "addCatBtn");
    await answerPrompt(driver, "Полка");
    const item = `Array.from(document.querySelectorAll("#catList .cat-item")).find((n) => n.querySelector(".cat-name").textContent === arguments[0])`;
    await waitFor(driver, `return !!${item.replace("arguments[0]", '"Полка"')};`);
    const entry = await driver.executeScript(`return ${item};`, "Полка");
    await entry.click();
    await waitFor(driver, `return document.getElementById("libTitle").textContent === "Полка" && !document.getElementById("sidebar").classList.contains("open");`);

    const path = join(files, "На полке.txt");
    writeFileSync(path, "Документ в категории.\n");
    await importByDialog(driver, [path], TEXTS.ru.cancel);
    await waitFor(driver, `return Array.from(document.querySelectorAll("#docGrid .doc-title"), (n) => n.textContent).join("|") === "На полке";`);
    await waitFor(driver, `const n = ${item.replace("arguments[0]", '"Полка"')}; return n && n.querySelector(".cnt").textContent === "1";`);

    // Two real clicks 150 ms apart, as a person makes them, while the drawer would slide away.
    await openDrawer(driver);
    const target = await driver.executeScript(`return ${item};`, "Полка");
    await driver.actions({ async: true }).move({ origin: target }).press().release().pause(150).press().release().perform();
    await answerPrompt(driver, "Полка 2");
    await waitFor(driver, `return !!${item.replace("arguments[0]", '"Полка 2"')};`);
    await click(driver, "sideClose");
  });

  it("menu: rename after a reload, move, delete", async (t) => {
    if (!need(t)) return;
    const { driver } = run;
    // Back to all documents.
    await openDrawer(driver);
    await driver.findElement(By.css('#catList [data-cat="all"]')).click();
    await waitFor(driver, `return !document.getElementById("sidebar").classList.contains("open");`);

    const id = await openMenuOf(driver, "На полке");
    // A reload while the menu is open (the end of an audio preparation reloads the lists).
    const before = await driver.executeScript(`return window.toastLog.length;`);
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; window.zelt.testEmit("audio-download-done", { docId: "x", failed: 0 }).then(done, done);`);
    await waitFor(driver, `return window.toastLog.length > ${before};`);
    await menuEntry(driver, "rename");
    await answerPrompt(driver, "Новое <b>имя</b>");
    await waitFor(driver, `return Array.from(document.querySelectorAll("#docGrid .doc-title")).some((n) => n.textContent === "Новое <b>имя</b>");`);

    await openMenuOf(driver, "Новое <b>имя</b>");
    await driver.executeScript(`const s = document.querySelector("#docMenu select"); s.value = ""; s.dispatchEvent(new Event("change"));`);
    await waitFor(driver, `return document.querySelector('#catList [data-cat="none"] .cnt').textContent !== "0";`);
    const listed = await invoke(driver, "list_docs");
    assert.equal(listed.ok.find((d) => d.id === id).categoryId, null);

    await openMenuOf(driver, "Новое <b>имя</b>");
    await menuEntry(driver, "delete");
    await chooseInPrompt(driver, TEXTS.ru.deleteLocal);
    await waitFor(driver, `return !Array.from(document.querySelectorAll("#docGrid .doc-title")).some((n) => n.textContent === "Новое <b>имя</b>");`);
    await toastSeen(driver, "Документ удалён");
  });

  it("prepare audio: the count, the toast, then ♪ offline", async (t) => {
    if (!need(t)) return;
    const { driver } = run;
    const path = join(files, "Озвучка.txt");
    // Enough chunks that the preparation spans several frames and the count is drawn.
    const sentences = Array.from({ length: 160 }, (_, i) => `Предложение номер ${i + 1} для озвучки.`);
    writeFileSync(path, sentences.join(" ") + "\n");
    await importByDialog(driver, [path], TEXTS.ru.cancel);
    await waitFor(driver, `return Array.from(document.querySelectorAll("#docGrid .doc-title")).some((n) => n.textContent === "Озвучка");`);
    await openMenuOf(driver, "Озвучка");
    await menuEntry(driver, "audio");
    await toastSeen(driver, TEXTS.ru.ready);
    await waitFor(driver, `const t = Array.from(document.querySelectorAll("#docGrid .doc-title")).find((n) => n.textContent === "Озвучка");
      return t && Array.from(t.closest("tr").querySelectorAll(".badge")).some((b) => b.textContent === "♪ offline");`);
    const counts = await driver.executeScript(`return window.badgeLog.filter((b) => b.startsWith("Озвучка: "));`);
    assert.ok(counts.length > 0, "no count was shown");
    await screenshot(driver, "library-audio-ready-dark-ru");
  });
});

// Each case: a new account, the program signed in through a relay to the stand-in service.
async function withRelay(t, body) {
  const service = await startDevService(["--auto-confirm"]);
  if (!service) return t.skip("needs the stand-in service");
  const relay = await startHoldingRelay(service.baseUrl);
  const files = mkdtempSync(join(tmpdir(), "zelt-lib-relay-"));
  let run = null;
  try {
    return await body(relay, files, (settings) => startSignedIn(service, relay.url, settings).then((r) => (run = r)));
  } finally {
    if (run) await run.stop();
    await relay.stop();
    await service.stop();
    rmSync(files, { recursive: true, force: true });
  }
}

// The service keeps the uploaded copy and its reply is held; meanwhile the user deletes the
// document, also from the cloud. The delete's reload does not offer the copy, which the service
// lists already; at the upload's end the program removes it, and the lists follow: no entry that
// answers "not found", and no message beside the delete's own.
describe("a delete during an upload whose reply is held", () => {
  for (const [theme, lang] of [
    ["dark", "ru"],
    ["light", "en"],
  ]) {
    it(`${theme}, ${lang}: the copy leaves the lists with the upload's end`, (t) =>
      withRelay(t, async (relay, files, start) => {
        const run = await start({ lang, theme });
        if (!run) return t.skip("needs the library commands");
        const { driver } = run;
        const path = join(files, "Held.txt");
        writeFileSync(path, "A book whose upload is held.\n");
        await importByDialog(driver, [path], TEXTS[lang].cancel);
        await waitFor(driver, `return Array.from(document.querySelectorAll("#docGrid .doc-title")).some((n) => n.textContent === "Held");`);

        const held = relay.hold("POST", "docs");
        await openMenuOf(driver, "Held");
        await driver.executeScript("window.toastLog.length = 0;");
        await menuEntry(driver, "upload");
        await held.arrived;
        await openMenuOf(driver, "Held");
        await menuEntry(driver, "delete");
        await chooseInPrompt(driver, TEXTS[lang].deleteAll);
        await toastSeen(driver, TEXTS[lang].deleted);
        // The delete's reload: the copy, listed by the service, is not offered while its upload runs.
        await waitFor(driver, `return document.querySelectorAll("#docGrid .doc-title").length === 0;`, { message: "the delete's reload" });
        assert.equal(await driver.executeScript(`return !!document.querySelector("#docGrid .table-sep");`), false);
        assert.deepEqual((await invoke(driver, "list_cloud_docs")).ok, []);

        const sent = relay.requests.length;
        held.release();
        await waitFor(driver, `return !document.querySelector("#docGrid .table-sep");`, { message: "the lists reloaded at the upload's end" });
        assert.ok(relay.requests.slice(sent).some((r) => r.startsWith("DELETE docs/")), JSON.stringify(relay.requests.slice(sent)));
        assert.deepEqual((await invoke(driver, "list_cloud_docs")).ok, []);
        assert.deepEqual(await titles(driver), []);
        assert.deepEqual(await driver.executeScript("return window.toastLog;"), [TEXTS[lang].deleted]);
        await screenshot(driver, `library-upload-deleted-${theme}-${lang}`);
      }));
  }
});

// Imports <title>.txt with upload through "+ Document" and waits for its cloud badge; answers its
// remote id.
async function importUploaded(driver, files, title, content, text) {
  const path = join(files, title + ".txt");
  writeFileSync(path, content);
  await importByDialog(driver, [path], text.upload);
  await linkedRowShown(driver, title, text);
  return (await invoke(driver, "list_docs")).ok.find((d) => d.title === title).remoteId;
}

function linkedRowShown(driver, title, text) {
  return waitFor(
    driver,
    `const t = Array.from(document.querySelectorAll("#docGrid .doc-title")).find((n) => n.textContent === ${JSON.stringify(title)});
     return t && Array.from(t.closest("tr").querySelectorAll(".badge")).some((b) => b.textContent === ${JSON.stringify(text.inCloud)});`,
    { message: "the linked row of " + title },
  );
}

// The library's lists once more to the end (the cloud list included, which the boot and the
// sign-in draw after the local one).
async function refreshLists(driver) {
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     import(new URL("frame.js", location.href).href).then((frame) => frame.refreshData(frame.currentApp())).then(() => done(true), (e) => done(String(e)));`,
  );
}

// Reloads the page, and once the library is shown, its lists.
async function reloadLibrary(driver) {
  await driver.navigate().refresh();
  await waitForScreen(driver, "library");
  await refreshLists(driver);
}

// The page's app, kept on the window so that page scripts can read it synchronously.
async function keepApp(driver) {
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     import(new URL("frame.js", location.href).href).then((frame) => { window.__app = frame.currentApp(); done(true); }, () => done(false));`,
  );
}

// The service's replies held or failing through a relay, in the ways a user meets them.
describe("the service's replies held or failing", () => {
  const runs = [
    ["dark", "ru"],
    ["light", "en"],
  ];
  for (const [theme, lang] of runs) {
    const text = TEXTS[lang];
    it(`${theme}, ${lang}: "+ Document" with upload held, a reload and a delete meanwhile: only the delete's message`, (t) =>
      withRelay(t, async (relay, files, start) => {
        const run = await start({ lang, theme });
        if (!run) return t.skip("needs the library commands");
        const { driver } = run;
        await keepApp(driver);
        const path = join(files, "Held.txt");
        writeFileSync(path, "A book whose upload is held.\n");
        const held = relay.hold("POST", "docs");
        await importByDialog(driver, [path], text.upload);
        await held.arrived;
        // A new category reloads the lists: the document, and not its copy on the service.
        await openDrawer(driver);
        await click(driver, "addCatBtn");
        await answerPrompt(driver, text.shelf);
        await waitFor(driver, `return Array.from(document.querySelectorAll("#docGrid .doc-title"), (n) => n.textContent).join("|") === "Held";`, { message: "the reload lists the document" });
        assert.deepEqual((await invoke(driver, "list_cloud_docs")).ok, []);
        assert.equal(await driver.executeScript(`return !!document.querySelector("#docGrid .table-sep");`), false);
        await closeDrawer(driver);
        await screenshot(driver, `library-import-held-${theme}-${lang}`);

        await driver.executeScript("window.toastLog.length = 0;");
        await openMenuOf(driver, "Held");
        await menuEntry(driver, "delete");
        await chooseInPrompt(driver, text.deleteAll);
        await toastSeen(driver, text.deleted);
        await waitFor(driver, `return document.querySelectorAll("#docGrid .doc-title").length === 0;`, { message: "the delete's reload" });
        assert.equal(await driver.executeScript(`return !!document.querySelector("#docGrid .table-sep");`), false);

        held.release();
        await waitFor(driver, `return window.__app.importsRunning.size === 0 && window.__app.uploadsRunning.size === 0;`, { message: "the import's end" });
        assert.deepEqual(await titles(driver), []);
        assert.deepEqual((await invoke(driver, "list_cloud_docs")).ok, []);
        assert.ok(relay.requests.some((r) => r.startsWith("DELETE docs/")), JSON.stringify(relay.requests));
        assert.deepEqual(await driver.executeScript("return window.toastLog;"), [text.deleted]);
        await driver.executeScript(`document.getElementById("toast").classList.add("hidden");`);
        await screenshot(driver, `library-import-deleted-${theme}-${lang}`);
      }));

    it(`${theme}, ${lang}: a cloud delete the service holds, then fails: under way while it waits, then the copy named as kept`, (t) =>
      withRelay(t, async (relay, files, start) => {
        const run = await start({ lang, theme });
        if (!run) return t.skip("needs the library commands");
        const { driver } = run;
        const remoteId = await importUploaded(driver, files, "Kept", "A book whose cloud copy outlives its delete.\n", text);
        const held = relay.hold("DELETE", "docs/" + remoteId, { status: 500 });

        await driver.executeScript("window.toastLog.length = 0;");
        await openMenuOf(driver, "Kept");
        await menuEntry(driver, "delete");
        await chooseInPrompt(driver, text.deleteAll);
        await held.arrived;
        const row = await rowOf(driver, "Kept");
        assert.deepEqual(row.badges, [text.inCloud, text.deleting]);
        await toastSeen(driver, text.deleting);
        await screenshot(driver, `library-cloud-delete-waiting-${theme}-${lang}`);

        held.release();
        await toastSeen(driver, text.cloudStays);
        assert.deepEqual(await driver.executeScript("return window.toastLog;"), [text.deleting, text.deleted, text.cloudStays]);
        // Deleted here; its copy is listed as not downloaded.
        assert.deepEqual(await titles(driver), ["Kept"]);
        assert.equal(await rowOf(driver, "Kept"), null);
        assert.equal(await driver.executeScript(`return !!document.querySelector("#docGrid .table-sep");`), true);
        await screenshot(driver, `library-cloud-delete-kept-${theme}-${lang}`);
      }));

    it(`${theme}, ${lang}: a reload, then a sign-out and sign-in, while an upload's reply is held: its copy is offered nowhere, and linked once`, (t) =>
      withRelay(t, async (relay, files, start) => {
        const run = await start({ lang, theme });
        if (!run) return t.skip("needs the library commands");
        const { driver } = run;
        // A title from the file's name that ends in white space beyond ASCII, which the service
        // keeps trimmed.
        const title = lang === "ru" ? "Held\u00a0" : "Held\u3000";
        const path = join(files, title + ".txt");
        writeFileSync(path, "A book whose upload outlives its page.\n");
        await importByDialog(driver, [path], text.cancel);
        await waitFor(driver, `return Array.from(document.querySelectorAll("#docGrid .doc-title")).some((n) => n.textContent === ${JSON.stringify(title)});`);
        const held = relay.hold("POST", "docs");
        await openMenuOf(driver, title);
        await menuEntry(driver, "upload");
        await held.arrived;

        // The service lists the copy already; the new page, and the page of a new session, learn
        // from the program that it is on its way, and offer it nowhere.
        await reloadLibrary(driver);
        assert.deepEqual(await titles(driver), [title]);
        assert.equal(await driver.executeScript(`return !!document.querySelector("#docGrid .table-sep");`), false);
        assert.deepEqual((await invoke(driver, "list_cloud_docs")).ok, []);
        await screenshot(driver, `library-reload-upload-held-${theme}-${lang}`);
        await driver.executeScript('document.getElementById("logoutBtn").click();');
        await waitForScreen(driver, "auth");
        await waitFor(driver, 'return !document.getElementById("authSubmit").disabled;');
        await signIn(driver, run.email);
        await refreshLists(driver);
        assert.deepEqual(await titles(driver), [title]);
        assert.equal(await driver.executeScript(`return !!document.querySelector("#docGrid .table-sep");`), false);
        assert.deepEqual((await invoke(driver, "list_cloud_docs")).ok, []);
        await screenshot(driver, `library-signin-upload-held-${theme}-${lang}`);

        held.release();
        const linked = async () => (await invoke(driver, "list_docs")).ok.filter((d) => d.remoteId !== null);
        await driver.wait(async () => (await linked()).length > 0, HANG_LIMIT_MS, "the upload's link");
        const [doc] = await linked();
        // The page that asked is gone: a new one shows the link, and the copy stays off the cloud list.
        await reloadLibrary(driver);
        await linkedRowShown(driver, title, text);
        assert.deepEqual(await titles(driver), [title]);
        assert.deepEqual((await invoke(driver, "list_cloud_docs")).ok.map((c) => c.id), [doc.remoteId]);
        // A download of the linked copy answers the document that holds it.
        assert.equal((await invoke(driver, "download_cloud_doc", { remoteId: doc.remoteId, categoryId: null })).ok.id, doc.id);
        assert.equal((await invoke(driver, "list_docs")).ok.length, 1);
        await screenshot(driver, `library-reload-upload-linked-${theme}-${lang}`);
      }));

    it(`${theme}, ${lang}: "Also delete from cloud" while the service answers 503: the copy named as maybe kept`, (t) =>
      withRelay(t, async (relay, files, start) => {
        const run = await start({ lang, theme });
        if (!run) return t.skip("needs the library commands");
        const { driver } = run;
        const remoteId = await importUploaded(driver, files, "Kept", "A book deleted while the service is down.\n", text);
        // The service down: the delete and the list after it are answered 503.
        relay.hold("DELETE", "docs/" + remoteId, { status: 503 }).release();
        relay.hold("GET", "docs", { status: 503 }).release();

        await driver.executeScript("window.toastLog.length = 0;");
        await openMenuOf(driver, "Kept");
        await menuEntry(driver, "delete");
        await chooseInPrompt(driver, text.deleteAll);
        await toastSeen(driver, text.cloudMayStay);
        assert.deepEqual(await driver.executeScript("return window.toastLog;"), [text.deleting, text.deleted, text.cloudMayStay]);
        assert.deepEqual(await titles(driver), []);
        await screenshot(driver, `library-cloud-delete-down-${theme}-${lang}`);
        // The service back: the copy is there, as said.
        assert.deepEqual((await invoke(driver, "list_cloud_docs")).ok.map((c) => c.id), [remoteId]);
      }));

    it(`${theme}, ${lang}: a delete while audio is prepared: the run ends without a message`, (t) =>
      withRelay(t, async (relay, files, start) => {
        const run = await start({ lang, theme });
        if (!run) return t.skip("needs the library commands");
        const { driver } = run;
        await keepApp(driver);
        const path = join(files, "Speech.txt");
        writeFileSync(path, Array.from({ length: 40 }, (_, i) => `Sentence number ${i + 1} to be spoken.`).join(" ") + "\n");
        await importByDialog(driver, [path], text.cancel);
        await waitFor(driver, `return Array.from(document.querySelectorAll("#docGrid .doc-title")).some((n) => n.textContent === "Speech");`);
        const held = relay.hold("POST", "tts");
        const id = await openMenuOf(driver, "Speech");
        await menuEntry(driver, "audio");
        await held.arrived;
        await openMenuOf(driver, "Speech");
        await menuEntry(driver, "delete");
        await chooseInPrompt(driver, text.deleteLocal);
        await toastSeen(driver, text.deleted);
        await driver.executeScript("window.toastLog.length = 0;");
        held.release();
        // The run's end: its done event, then the command's answer.
        await waitFor(driver, `return !window.__app.audioRuns.has(${JSON.stringify(id)}) && window.__app.docMenu.audioPending.size === 0;`, { message: "the audio run's end" });
        assert.deepEqual(await driver.executeScript("return window.toastLog;"), []);
        await screenshot(driver, `library-audio-deleted-${theme}-${lang}`);
      }));
  }
});

describe("a library of 2,000 documents", () => {
  it("logs the first draw, a sort and a progress event", async (t) => {
    const service = await startDevService(["--auto-confirm"]);
    if (!service) return t.skip("needs the stand-in service");
    const email = newEmail();
    let run = null;
    try {
      const userId = await registerAtService(service, email);
      // The index is in place before the program starts; signing in switches to it.
      run = await startProgram({
        settings: { serverUrl: service.baseUrl, lang: "ru", theme: "dark" },
        files: (dataDir) => {
          const docs = Array.from({ length: 2000 }, (_, i) => ({
            id: "l" + String(1765700000000000000n + BigInt(i)) + "0001",
            remoteId: null,
            title: "Документ " + String((i * 7919) % 2000).padStart(4, "0"),
            author: "",
            ext: ["pdf", "txt", "epub", "docx"][i % 4],
            size: 1000 + ((i * 104729) % 5000000),
            addedAt: `2026-${String(1 + (i % 12)).padStart(2, "0")}-${String(1 + (i % 28)).padStart(2, "0")}T10:00:00Z`,
            categoryId: null,
            progressChunk: i % 50,
            progressSec: 0,
            audioReady: i % 9 === 0,
            lastOpenedAt: null,
            titleCustom: false,
            nChars: 1000 + i * 37,
            nChunks: 60,
          }));
          writeFileSync(join(dataDir, `index-${userId}.json`), JSON.stringify({ categories: [], docs }, null, 2));
        },
      });
      const { driver } = run;
      await waitForScreen(driver, "auth");
      if (!(await libraryCommandsWork(driver))) return t.skip("needs the library commands");
      await signIn(driver, email);
      await waitFor(driver, `return performance.getEntriesByName("library-drawn").length > 0 && document.querySelectorAll("#docGrid tbody tr").length === 2000;`);
      const first = await driver.executeScript(`
        const start = performance.getEntriesByName("library-draw-start").at(-1).startTime;
        return { firstScreen: performance.getEntriesByName("library-first-slice").at(-1).startTime - start,
                 allRows: performance.getEntriesByName("library-drawn").at(-1).startTime - start };`);

      const sort = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const t0 = performance.now();
        document.querySelector('#docGrid th[data-sort="title"]').click();
        const firstPaint = new Promise((r) => requestAnimationFrame(() => r(performance.now() - t0)));
        const wait = () => {
          const drawn = performance.getEntriesByName("library-drawn").filter((e) => e.startTime >= t0);
          if (drawn.length) requestAnimationFrame(() => firstPaint.then((p) => done({ firstFrame: p, allRows: drawn[0].startTime - t0, painted: performance.now() - t0 })));
          else requestAnimationFrame(wait);
        };
        wait();`);
      const sortedTitles = await driver.executeScript(`return Array.from(document.querySelectorAll("#docGrid .doc-title"), (n) => n.textContent).slice(0, 3);`);
      assert.deepEqual(sortedTitles, ["Документ 0000", "Документ 0001", "Документ 0002"]);

      const id = await driver.executeScript(`return document.querySelectorAll("#docGrid tbody tr[data-doc-id]")[1500].dataset.docId;`);
      const progress = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const id = arguments[0];
        const t0 = performance.now();
        window.zelt.testEmit("audio-download-progress", { docId: id, done: 3, total: 60, failed: 0 });
        const wait = () => {
          const row = document.querySelector('#docGrid tr[data-doc-id="' + id + '"]');
          if (row && row.textContent.includes("Озвучка: 3 из 60")) requestAnimationFrame(() => done({ shown: performance.now() - t0 }));
          else requestAnimationFrame(wait);
        };
        wait();`, id);
      const fmt = (o) => Object.entries(o).map(([k, v]) => `${k} ${Math.round(v)} ms`).join(", ");
      t.diagnostic(`2,000 documents, first draw: ${fmt(first)}`);
      t.diagnostic(`2,000 documents, sort by title: ${fmt(sort)}`);
      t.diagnostic(`2,000 documents, one progress event: ${fmt(progress)}`);
      console.log(`# 2,000 documents: first draw ${fmt(first)}; sort ${fmt(sort)}; progress ${fmt(progress)}`);
      await screenshot(driver, "library-2000-dark-ru");
    } finally {
      if (run) await run.stop();
      await service.stop();
    }
  });
});

// An import with upload whose cloud link cannot be stored (a folder stands where the index's
// temporary file goes, as a full disk fails it): the document is in the library, unlinked, and
// the closing message names the upload's failure, not "uploaded".
describe("an import whose cloud link cannot be stored", () => {
  const TOLD = {
    ru: { line: "Kept.txt: Загрузить в облако: Не удалось записать файл на диск", uploaded: "Загружено в облако" },
    en: { line: "Kept.txt: Upload to cloud: Could not write the file to disk", uploaded: "Uploaded to cloud" },
  };
  for (const [theme, lang] of [
    ["dark", "ru"],
    ["light", "en"],
  ]) {
    it(`${theme}, ${lang}: imported, and the upload's failure said`, async (t) => {
      const service = await startDevService(["--auto-confirm"]);
      if (!service) return t.skip("needs the stand-in service");
      const relay = await startHoldingRelay(service.baseUrl);
      const files = mkdtempSync(join(tmpdir(), "zelt-lib-unlinked-"));
      let run = null;
      try {
        run = await startSignedIn(service, relay.url, { lang, theme });
        if (!run) return t.skip("needs the library commands");
        const { driver } = run;
        const path = join(files, "Kept.txt");
        writeFileSync(path, "A book whose link is not stored.\n");
        const held = relay.hold("POST", "docs");
        await driver.executeScript("window.toastLog.length = 0;");
        await importByDialog(driver, [path], TEXTS[lang].upload);
        await held.arrived;
        const index = readdirSync(run.dataDir).find((n) => /^index-.*\.json$/.test(n) && !n.endsWith(".prev.json"));
        mkdirSync(join(run.dataDir, index + ".tmp"));
        held.release();
        await toastSeen(driver, TOLD[lang].line);
        const row = `Array.from(document.querySelectorAll("#docGrid .doc-title")).find((n) => n.textContent === "Kept")`;
        await waitFor(driver, `return !!${row};`);
        const badges = await driver.executeScript(`return Array.from(${row}.closest("tr").querySelectorAll(".badge")).map((b) => b.textContent);`);
        assert.ok(!badges.includes(TEXTS[lang].inCloud), JSON.stringify(badges));
        assert.ok(!(await driver.executeScript("return window.toastLog;")).includes(TOLD[lang].uploaded));
        await closeDrawer(driver);
        await screenshot(driver, `library-upload-unlinked-${theme}-${lang}`);
        rmSync(join(run.dataDir, index + ".tmp"), { recursive: true, force: true });
      } finally {
        if (run) await run.stop();
        await relay.stop();
        await service.stop();
        rmSync(files, { recursive: true, force: true });
      }
    });
  }
});

describe("library screenshots in both themes and languages", () => {
  for (const theme of ["dark", "light"]) {
    for (const lang of ["ru", "en"]) {
      it(`${theme}, ${lang}: empty, drawer, table, menu, cards, drop overlay`, async (t) => {
        const service = await startDevService(["--auto-confirm"]);
        if (!service) return t.skip("needs the stand-in service");
        const files = mkdtempSync(join(tmpdir(), "zelt-lib-shots-"));
        let run = null;
        try {
          run = await startSignedIn(service, service.baseUrl, { lang, theme });
          if (!run) return t.skip("needs the library commands");
          const { driver } = run;
          const suffix = `${theme}-${lang}`;
          await waitFor(driver, `return !!document.querySelector("#docGrid .muted");`);
          await screenshot(driver, `library-empty-${suffix}`);
          await openDrawer(driver);
          await screenshot(driver, `library-drawer-${suffix}`);
          await closeDrawer(driver);

          const names = lang === "ru" ? ["Война и мир.txt", "Заметки.md", "Отчёт.html"] : ["War and Peace.txt", "Notes.md", "Report.html"];
          const paths = names.map((n, i) => {
            const p = join(files, n);
            writeFileSync(p, n.endsWith(".html") ? `<html><head><title>${n}</title></head><body><p>${"Text. ".repeat(200 * (i + 1))}</p></body></html>` : `${"Sentence one. ".repeat(300 * (i + 1))}\n`);
            return p;
          });
          await importByDialog(driver, paths.slice(0, 1), TEXTS[lang].upload);
          await waitFor(driver, `return document.querySelectorAll("#docGrid tbody tr[data-doc-id]").length === 1;`);
          await importByDialog(driver, paths.slice(1), TEXTS[lang].cancel);
          await waitFor(driver, `return document.querySelectorAll("#docGrid tbody tr[data-doc-id]").length === 3;`);
          await closeDrawer(driver);
          await driver.executeScript(`document.getElementById("toast").classList.add("hidden");`);
          await screenshot(driver, `library-table-${suffix}`);

          const first = await driver.findElement(By.css("#docGrid tbody tr[data-doc-id] .btn.ghost"));
          await first.click();
          await waitFor(driver, `return !document.getElementById("docMenu").classList.contains("hidden");`);
          await screenshot(driver, `library-menu-${suffix}`);
          await driver.executeScript(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));`);

          await click(driver, "viewCardsBtn");
          await waitFor(driver, `return document.querySelectorAll("#docGrid .doc-card").length === 3;`);
          await screenshot(driver, `library-cards-${suffix}`);

          // The overlay is only a picture over the page; a real drag shows it in the drop case.
          await driver.executeScript(`document.getElementById("dropOverlay").classList.remove("hidden");`);
          await screenshot(driver, `library-drop-${suffix}`);
          await driver.executeScript(`document.getElementById("dropOverlay").classList.add("hidden");`);
          await click(driver, "viewTableBtn");
        } finally {
          if (run) await run.stop();
          await service.stop();
          rmSync(files, { recursive: true, force: true });
        }
      });
    }
  }
});

// At the window's own minimum size the title column keeps room for a readable title: the narrow
// columns give way, and what still does not fit scrolls sideways inside the table's frame.
describe("the table at the window's minimum size, 880 × 600", () => {
  for (const lang of ["ru", "en"]) {
    it(`${lang}: the title column stays readable`, async (t) => {
      const service = await startDevService(["--auto-confirm"]);
      if (!service) return t.skip("needs the stand-in service");
      const files = mkdtempSync(join(tmpdir(), "zelt-lib-min-"));
      let run = null;
      try {
        run = await startSignedIn(service, service.baseUrl, { lang, theme: "light" });
        if (!run) return t.skip("needs the library commands");
        const { driver } = run;
        const names = lang === "ru" ? ["Война и мир — том первый.txt", "Заметки.md"] : ["War and Peace — volume one.txt", "Notes.md"];
        const paths = names.map((n) => {
          const p = join(files, n);
          writeFileSync(p, `${"Sentence one. ".repeat(300)}\n`);
          return p;
        });
        await importByDialog(driver, paths, TEXTS[lang].cancel);
        await waitFor(driver, `return document.querySelectorAll("#docGrid tbody tr[data-doc-id]").length === 2;`);
        // One document read part of the way: its row has the progress bar and the longer button.
        const id = await driver.executeScript(`return document.querySelector("#docGrid tbody tr[data-doc-id]").dataset.docId;`);
        assert.ok((await invoke(driver, "save_progress", { docId: id, chunk: 3, sec: 0 })).ok !== undefined);
        await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; window.zelt.testEmit("audio-download-done", { docId: "x", failed: 0 }).then(done, done);`);
        await waitFor(driver, `return !!document.querySelector("#docGrid .doc-progress-row");`);
        await driver.manage().window().setRect({ width: 880, height: 600 });
        await waitFor(driver, `return window.innerWidth <= 880 && window.innerHeight <= 600;`, { message: "the window at 880 × 600" });
        await closeDrawer(driver);
        await driver.executeScript(`document.getElementById("toast").classList.add("hidden");`);
        const m = await driver.executeScript(`
          const heads = Array.from(document.querySelectorAll("#docGrid thead th"));
          const wrap = document.querySelector("#docGrid .doc-table-wrap");
          const title = document.querySelector("#docGrid .doc-title");
          return {
            window: [window.innerWidth, window.innerHeight],
            widths: heads.map((h) => Math.round(h.getBoundingClientRect().width)),
            // A header whose text is wider than its cell runs into the next one.
            cut: heads.filter((h) => h.scrollWidth > h.clientWidth + 1).map((h) => h.textContent)
              .concat(Array.from(document.querySelectorAll("#docGrid td.row-actions"), (c) => c.scrollWidth > c.clientWidth + 1 ? c.textContent : "").filter(Boolean)),
            titleShown: Math.round(title.getBoundingClientRect().width),
            titleText: title.textContent,
            scrolls: wrap.scrollWidth > wrap.clientWidth,
            wrapRight: Math.round(wrap.getBoundingClientRect().right),
          };`);
        t.diagnostic(JSON.stringify(m));
        await screenshot(driver, `library-min-size-light-${lang}`);
        assert.ok(m.widths[0] >= 200, `title column ${m.widths[0]} px: ${JSON.stringify(m)}`);
        assert.deepEqual(m.cut, [], JSON.stringify(m));
        // The table keeps inside the window; a table wider than its frame scrolls there.
        assert.ok(m.wrapRight <= m.window[0], JSON.stringify(m));
      } finally {
        if (run) await run.stop();
        await service.stop();
        rmSync(files, { recursive: true, force: true });
      }
    });
  }
});

// What the longest texts of the library do at 880 × 600: the cloud section's download button
// keeps inside its cell and the table's frame, and a long category name keeps the document menu's
// category box inside the menu and the window.
describe("long texts at the window's minimum size, 880 × 600", () => {
  const LONG_CATEGORY = "Collected works of the nineteenth century I"; // 43 characters
  for (const lang of ["ru", "en"]) {
    it(`${lang}: the cloud download button and the menu's category box fit`, async (t) => {
      assert.equal(LONG_CATEGORY.length, 43);
      const service = await startDevService(["--auto-confirm"]);
      if (!service) return t.skip("needs the stand-in service");
      const files = mkdtempSync(join(tmpdir(), "zelt-lib-long-"));
      let run = null;
      try {
        run = await startSignedIn(service, service.baseUrl, { lang, theme: "light" });
        if (!run) return t.skip("needs the library commands");
        const { driver } = run;
        const paths = ["Cloud copy.txt", "Local copy.txt"].map((n) => {
          const p = join(files, n);
          writeFileSync(p, `${"Sentence one. ".repeat(100)}\n`);
          return p;
        });
        // One document only in the cloud: uploaded, then deleted here alone.
        await importByDialog(driver, paths.slice(0, 1), TEXTS[lang].upload);
        await waitFor(driver, `return document.querySelectorAll("#docGrid .badge.cloud").length === 1;`);
        const uploaded = await driver.executeScript(`return document.querySelector("#docGrid tbody tr[data-doc-id]").dataset.docId;`);
        assert.equal((await invoke(driver, "delete_doc", { docId: uploaded, alsoRemote: false })).ok, true);
        await importByDialog(driver, paths.slice(1), TEXTS[lang].cancel);
        assert.ok((await invoke(driver, "create_category", { name: LONG_CATEGORY })).ok);
        await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; window.zelt.testEmit("audio-download-done", { docId: "x", failed: 0 }).then(done, done);`);
        await waitFor(driver, `return document.querySelectorAll("#docGrid tr.table-sep").length === 1 && document.querySelectorAll("#docGrid tbody tr[data-doc-id]").length === 1;`);
        await driver.manage().window().setRect({ width: 880, height: 600 });
        await waitFor(driver, `return window.innerWidth <= 880 && window.innerHeight <= 600;`, { message: "the window at 880 × 600" });
        await closeDrawer(driver);
        await driver.executeScript(`document.getElementById("toast").classList.add("hidden");`);

        // Each box and the frame it must keep inside, as [left, right] edges in the window.
        const edges = (r) => [Math.round(r.left), Math.round(r.right)];
        const table = await driver.executeScript(`
          const button = Array.from(document.querySelectorAll("#docGrid tbody tr:not([data-doc-id]) td.row-actions .btn")).pop();
          return {
            window: window.innerWidth,
            text: button.textContent,
            button: button.getBoundingClientRect(),
            cell: button.closest("td").getBoundingClientRect(),
            frame: document.querySelector("#docGrid .doc-table-wrap").getBoundingClientRect(),
            cut: button.scrollWidth > button.clientWidth + 1,
          };`);
        t.diagnostic(`download button ${JSON.stringify(edges(table.button))} in cell ${JSON.stringify(edges(table.cell))}, frame ${JSON.stringify(edges(table.frame))}`);
        await screenshot(driver, `library-min-size-cloud-light-${lang}`);
        await driver.executeScript(`document.documentElement.setAttribute("data-theme", "dark");`);
        await screenshot(driver, `library-min-size-cloud-dark-${lang}`);
        await driver.executeScript(`document.documentElement.setAttribute("data-theme", "light");`);
        assert.equal(table.text, "⬇ " + (lang === "ru" ? "Скачать из облака" : "Download from cloud"));
        assert.ok(table.button.left >= table.cell.left && table.button.right <= table.cell.right, JSON.stringify(table));
        assert.ok(table.button.right <= table.frame.right && table.frame.right <= table.window, JSON.stringify(table));
        assert.equal(table.cut, false, JSON.stringify(table));

        await driver.findElement(By.css("#docGrid tbody tr[data-doc-id] .btn.ghost")).click();
        await waitFor(driver, `return !document.getElementById("docMenu").classList.contains("hidden");`);
        await driver.executeScript(`document.querySelector("#docMenu select").value = document.querySelector("#docMenu select option:last-child").value;`);
        const menu = await driver.executeScript(`
          const menu = document.getElementById("docMenu");
          const select = menu.querySelector(".menu-cat select");
          return {
            window: window.innerWidth,
            chosen: select.options[select.selectedIndex].textContent,
            menu: menu.getBoundingClientRect(),
            row: menu.querySelector(".menu-cat").getBoundingClientRect(),
            select: select.getBoundingClientRect(),
            // Wider than its box: the name is cut inside it, or runs on past the menu.
            cut: select.scrollWidth > select.clientWidth + 1 || menu.scrollWidth > menu.clientWidth + 1,
          };`);
        t.diagnostic(`category box ${JSON.stringify(edges(menu.select))} in menu ${JSON.stringify(edges(menu.menu))}`);
        await screenshot(driver, `library-min-size-menu-light-${lang}`);
        await driver.executeScript(`document.documentElement.setAttribute("data-theme", "dark");`);
        await screenshot(driver, `library-min-size-menu-dark-${lang}`);
        assert.equal(menu.chosen, LONG_CATEGORY);
        for (const box of [menu.row, menu.select]) {
          assert.ok(box.left >= menu.menu.left && box.right <= menu.menu.right, JSON.stringify(menu));
        }
        assert.ok(menu.menu.left >= 0 && menu.menu.right <= menu.window, JSON.stringify(menu));
        assert.equal(menu.cut, false, JSON.stringify(menu));
        // The menu still works: its entries are there to press.
        await menuEntry(driver, "rename");
        await promptShown(driver);
      } finally {
        if (run) await run.stop();
        await service.stop();
        rmSync(files, { recursive: true, force: true });
      }
    });
  }
});
