// Work started in one session (from a sign-in to the sign-out) is not heard in the next: its
// answers and its audio events speak of an account the page no longer shows.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { downloadAudio, downloadCloud, openDocMenu } from "../../../ui/screens/docmenu.js";
import { importPaths } from "../../../ui/screens/import.js";
import { openDoc } from "../../../ui/screens/reader.js";
import { createFakeBridge, makeDocMeta, makeServerDoc } from "../support/fake_bridge.js";
import { bootPage, isHidden, settle, visibleScreen } from "../support/page.js";

const BOOK = makeDocMeta({ id: "l1", title: "Книга", nChunks: 43 });
const IMPORTED = makeDocMeta({ id: "l2", title: "a.txt", remoteId: 102 });

function clickMenu(page, d, action) {
  openDocMenu(page.app, page.$("docGrid"), d);
  page.$("docMenu").querySelector(`[data-action="${action}"]`).click();
}

// Each piece of work: how the page starts it, the command it waits on, and an answer that would
// show a message, open a screen or end the session if the page heard it.
const WORK = [
  { command: "upload_doc", start: (page) => clickMenu(page, BOOK, "upload"), answer: { value: { ...BOOK, remoteId: 100 } } },
  { command: "download_doc_audio", start: (page) => downloadAudio(page.app, BOOK.id), answer: { error: "unauthorized" } },
  { command: "download_cloud_doc", start: (page) => downloadCloud(page.app, 41), answer: { error: "HTTP status client error (401 Unauthorized)" } },
  { command: "import_doc", start: (page) => importPaths(page.app, ["/home/a/a.txt"], true), answer: { value: IMPORTED } },
  { command: "get_doc", start: (page) => openDoc(page.app, BOOK.id), answer: { value: { meta: BOOK, toc: [], chunks: [] } } },
];

async function signIn(page, email) {
  page.$("fEmail").value = email;
  page.$("fPassword").value = "secret1";
  page.$("authForm").dispatchEvent(new page.win.Event("submit", { cancelable: true }));
  await settle();
  assert.deepEqual(visibleScreen(page.doc), ["library"]);
}

function quietToast(page) {
  page.$("toast").textContent = "";
  page.$("toast").classList.add("hidden");
}

const count = (fake, name) => fake.names().filter((n) => n === name).length;

describe("work of an earlier session", () => {
  it("an upload, an audio run, a cloud download, an import and an opening pending at sign-out: nothing of them reaches the next account", async () => {
    const fake = createFakeBridge({ signedIn: true, user: { email: "first@example.com" }, docs: [BOOK], cloudDocs: [makeServerDoc({ id: 41 })] });
    const page = await bootPage({ fake });
    const held = WORK.map((work) => ({ work, hold: fake.hold(work.command) }));
    for (const { work } of held) work.start(page);
    await Promise.all(held.map(({ hold }) => hold.started));
    fake.emit("audio-download-progress", { docId: BOOK.id, done: 1, failed: 0, total: 43 });
    assert.ok(page.app.state.audioDlProg.has(BOOK.id));

    page.$("logoutBtn").click();
    await settle();
    assert.equal(page.app.state.audioDlProg.size, 0);
    await signIn(page, "second@example.com");
    quietToast(page);
    const reloads = count(fake, "list_docs");

    // The import's run reports before the import answers: still the first account's.
    fake.emit("audio-download-progress", { docId: IMPORTED.id, done: 1, failed: 1, total: 5 });
    for (const { work, hold } of held) {
      if (work.answer.error) hold.reject(work.answer.error);
      else hold.resolve(work.answer.value);
    }
    await settle();
    fake.emit("audio-download-progress", { docId: BOOK.id, done: 43, failed: 42, total: 43 });
    fake.emit("audio-download-done", { docId: BOOK.id, failed: 43 });
    fake.emit("audio-download-done", { docId: IMPORTED.id, failed: 5 });
    await settle();

    assert.ok(isHidden(page.$("toast")), page.$("toast").textContent);
    assert.equal(page.$("toast").textContent, "");
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    assert.equal(page.app.state.meInfo.user.email, "second@example.com");
    assert.equal(page.app.state.doc, null);
    assert.equal(count(fake, "logout"), 1);
    assert.equal(count(fake, "list_docs"), reloads);
    assert.equal(page.app.state.audioDlProg.size, 0);
    assert.ok(!page.$("authSubmit").disabled);

    // The same work started in this session is heard.
    clickMenu(page, BOOK, "upload");
    await settle();
    assert.equal(page.$("toast").textContent, "Загружено в облако");
    await downloadAudio(page.app, BOOK.id);
    fake.emit("audio-download-done", { docId: BOOK.id, failed: 2 });
    await settle();
    assert.equal(page.$("toast").textContent, "Не удалось озвучить 2 блоков");
    // A run the page never saw start (begun before the page loaded) is this session's.
    fake.emit("audio-download-done", { docId: "l9", failed: 0 });
    await settle();
    assert.equal(page.$("toast").textContent, "Озвучка готова для офлайна");
    assert.ok(count(fake, "list_docs") > reloads);
    page.win.close();
  });

  // What arrives while the page is signed out, before the next sign-in: the sign-in screen shows
  // none of it, and once the earlier session's work has ended, the next session hears a run it
  // never saw start. Each row: what the earlier session's work sends in between.
  const answerAll = (held, as) => {
    for (const { work, hold } of held) {
      const answer = as(work);
      if (answer.error) hold.reject(answer.error);
      else hold.resolve(answer.value);
    }
  };
  const BETWEEN = [
    {
      name: "every call answers that the session ended",
      send: (fake, held) => answerAll(held, () => ({ error: "unauthorized" })),
    },
    {
      name: "every call answers as it would have, then the import's audio run ends",
      send: async (fake, held) => {
        answerAll(held, (work) => work.answer);
        await settle();
        fake.emit("audio-download-progress", { docId: IMPORTED.id, done: 5, failed: 1, total: 5 });
        fake.emit("audio-download-done", { docId: IMPORTED.id, failed: 1 });
      },
    },
    {
      name: "an import still running reports its audio, then every call answers",
      send: async (fake, held) => {
        fake.emit("audio-download-progress", { docId: IMPORTED.id, done: 1, failed: 0, total: 5 });
        fake.emit("audio-download-done", { docId: IMPORTED.id, failed: 0 });
        await settle();
        answerAll(held, (work) => work.answer);
      },
    },
  ];
  for (const row of BETWEEN) {
    it(`between sign-out and sign-in, ${row.name}: nothing of it shows`, async () => {
      const fake = createFakeBridge({ signedIn: true, user: { email: "first@example.com" }, docs: [BOOK], cloudDocs: [makeServerDoc({ id: 41 })] });
      const page = await bootPage({ fake });
      const held = WORK.map((work) => ({ work, hold: fake.hold(work.command) }));
      for (const { work } of held) work.start(page);
      await Promise.all(held.map(({ hold }) => hold.started));
      // A run begun before the page loaded, heard in this session.
      fake.emit("audio-download-progress", { docId: "l9", done: 1, failed: 0, total: 4 });
      assert.ok(page.app.state.audioDlProg.has("l9"));

      page.$("logoutBtn").click();
      await settle();
      quietToast(page);
      const reloads = count(fake, "list_docs");
      await row.send(fake, held);
      await settle();
      fake.emit("audio-download-done", { docId: "l9", failed: 0 });
      await settle();

      assert.ok(isHidden(page.$("toast")), page.$("toast").textContent);
      assert.deepEqual(visibleScreen(page.doc), ["auth"]);
      assert.equal(page.app.state.doc, null);
      assert.equal(page.app.state.meInfo, null);
      assert.equal(page.app.state.audioDlProg.size, 0);
      assert.equal(count(fake, "list_docs"), reloads);
      assert.equal(count(fake, "logout"), 1);
      assert.ok(!page.$("authSubmit").disabled);

      await signIn(page, "second@example.com");
      quietToast(page);
      fake.emit("audio-download-done", { docId: "l8", failed: 0 });
      await settle();
      assert.equal(page.$("toast").textContent, "Озвучка готова для офлайна");
      assert.equal(page.app.state.meInfo.user.email, "second@example.com");
      page.win.close();
    });
  }

  // The settings are the program's, not an account's.
  it("the settings saved just before sign-out still reach the page", async () => {
    const fake = createFakeBridge({ signedIn: true });
    const page = await bootPage({ fake });
    const held = fake.hold("set_settings");
    const saving = page.app.bridge.invoke("set_settings", { settings: { ...page.app.state.settings, speed: 1.5 } });
    await held.started;
    page.$("logoutBtn").click();
    await settle();
    held.resolve({ ...page.app.state.settings, speed: 1.5 });
    assert.equal((await saving).speed, 1.5);
    page.win.close();
  });
});
