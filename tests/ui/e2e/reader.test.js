// The reader and the player in the real program, against the stand-in account service, which
// speaks with espeak-ng. Documents come in through import_doc from text files written here, and
// open through the reader's own openDoc. Buttons are pressed with WebDriver's element click: the
// web view refuses play() before a real user gesture.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { Key } from "selenium-webdriver";

import { createFakeBridge, makeContent, makeDocMeta } from "../support/fake_bridge.js";
import { By, click, invoke, screenshot, startDevService, startHoldingRelay, startProgram, textOf, waitFor, waitForScreen } from "./program.js";

let service = null;
let files = null;
before(async () => {
  service = await startDevService(["--auto-confirm"]);
  files = mkdtempSync(join(tmpdir(), "zelt-reader-"));
});
after(async () => {
  if (service) await service.stop();
  if (files) rmSync(files, { recursive: true, force: true });
});

let counter = 0;

// A program signed in to the stand-in service (or to a relay to it at serverUrl), or null (with
// the reason given to t) when the service or the commands the reader needs are not there.
async function readerProgram(t, settings = {}, serverUrl = service && service.baseUrl) {
  if (!service) {
    t.skip("the stand-in service is not built");
    return null;
  }
  const run = await startProgram({ settings: { serverUrl, ...settings } });
  await waitForScreen(run.driver, "auth");
  const email = `listener${process.pid}x${++counter}@example.com`;
  const reply = await invoke(run.driver, "register", { email, password: "secret-password", name: "Слушатель" });
  const probe = await invoke(run.driver, "get_doc", { docId: "l0" });
  if (reply.err || (probe.err && probe.err.includes("not_implemented"))) {
    await run.stop();
    t.skip("the program lacks the account or library commands: " + (reply.err || probe.err));
    return null;
  }
  return run;
}

async function importText(driver, name, text) {
  const path = join(files, name);
  writeFileSync(path, text);
  // The bridge reads only a path the user chose: named by the page alone it is refused, and
  // once the open dialog has returned it, it is taken.
  const args = { path, categoryId: null, upload: false };
  assert.equal((await invoke(driver, "import_doc", args)).err, "path_not_chosen");
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.zelt.testDialogAnswers([arguments[0]]).then(() => window.zelt.dialog.open({})).then(done, done);`,
    path,
  );
  const reply = await invoke(driver, "import_doc", args);
  assert.ok(reply.ok, "import_doc: " + reply.err);
  return reply.ok;
}

// Opens a document through the reader; answers the milliseconds until openDoc was done and
// until the second frame after it.
async function openInReader(driver, id) {
  const times = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const at = (p) => new URL(p, location.href).href;
     Promise.all([import(at("frame.js")), import(at("screens/reader.js"))]).then(async ([frame, reader]) => {
       const start = performance.now();
       await reader.openDoc(frame.currentApp(), arguments[0]);
       const opened = performance.now() - start;
       requestAnimationFrame(() => requestAnimationFrame(() => done({ opened, painted: performance.now() - start })));
     }, (e) => done(null));`,
    id,
  );
  assert.ok(times, "the reader's module could not be loaded");
  await waitForScreen(driver, "reader");
  return times;
}

// Records the audio element's events with what the player bar and the reader's mark show at
// that moment.
function recordAudio(driver) {
  return driver.executeScript(`
    window.audioLog = [];
    const a = document.getElementById("audio");
    for (const type of ["play", "pause", "ended"]) {
      a.addEventListener(type, () => window.audioLog.push({
        type, chunk: a.dataset.chunk, ended: a.ended, time: a.currentTime, src: a.getAttribute("src") || "",
        playing: document.getElementById("playBtn").classList.contains("playing"),
        glyph: document.getElementById("playGl").textContent,
        mark: (document.querySelector("#chunkView .chunk.current") || { dataset: {} }).dataset.idx,
      }));
    }`);
}

const audioLog = (driver) => driver.executeScript("return window.audioLog;");
const audioFiles = (dataDir) => {
  try {
    return readdirSync(join(dataDir, "audio")).filter((n) => /^[0-9a-f]{40}\.(ogg|mp3)$/.test(n));
  } catch (e) {
    return [];
  }
};

// True when the scheme serves a cached chunk's audio to the page.
async function schemeServesAudio(driver, docId) {
  const path = await invoke(driver, "tts_get_audio", { docId, chunkIndex: 0 });
  if (!path.ok) return false;
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch("zelt-marovin://localhost/" + arguments[0]).then((r) => done(r.ok), () => done(false));`,
    path.ok,
  );
}

describe("reader and player in the program", () => {
  it("three chunks play through with ⏸ kept at each end, from blob URLs; the position is kept", async (t) => {
    const run = await readerProgram(t);
    if (!run) return;
    const { driver, dataDir } = run;
    try {
      const meta = await importText(driver, "three.txt", "Первый абзац книги.\n\nВторой абзац книги.\n\nТретий абзац книги.\n");
      assert.equal(meta.nChunks, 3);
      // The fake bridge of the unit tests answers in the same shapes.
      const real = (await invoke(driver, "get_doc", { docId: meta.id })).ok;
      const fake = createFakeBridge({ signedIn: true, docs: [makeDocMeta()], contents: { [makeDocMeta().id]: makeContent(["a"], [{ level: 1, title: "a", chunk: 0 }]) } });
      const mine = await fake.api.invoke("get_doc", { docId: makeDocMeta().id });
      const keys = (o) => Object.keys(o).sort();
      assert.deepEqual([keys(mine), keys(mine.meta), keys(mine.chunks[0])], [keys(real), keys(real.meta), keys(real.chunks[0])]);
      assert.match((await invoke(driver, "tts_get_audio", { docId: meta.id, chunkIndex: 1 })).ok, /^audio\/[0-9a-f]{40}\.ogg$/);
      assert.match(await fake.api.invoke("tts_get_audio", { docId: makeDocMeta().id, chunkIndex: 0 }), /^audio\/[0-9a-f]{40}\.ogg$/);

      await openInReader(driver, meta.id);
      if (!(await schemeServesAudio(driver, meta.id))) {
        t.todo("the program's scheme does not serve audio yet");
        return;
      }
      await recordAudio(driver);
      await click(driver, "playBtn");
      await waitFor(driver, 'return window.audioLog.filter((e) => e.type === "ended").length === 3;', { message: "three ends" });
      const log = await audioLog(driver);
      const ends = log.filter((e) => e.type === "ended");
      assert.deepEqual(ends.map((e) => e.chunk), ["0", "1", "2"]);
      assert.deepEqual(ends.map((e) => e.playing), [true, true, false]);
      assert.ok(ends.every((e) => e.time > 0.3), "each clip played on: " + JSON.stringify(ends.map((e) => e.time)));
      for (const e of log.filter((x) => x.type === "pause")) assert.ok(e.ended && e.playing, "a pause while playing through: " + JSON.stringify(e));
      const plays = log.filter((e) => e.type === "play");
      assert.deepEqual(plays.map((e) => e.chunk), ["0", "1", "2"]);
      assert.ok(plays.every((e) => e.src.startsWith("blob:")), JSON.stringify(plays.map((e) => e.src)));
      assert.equal(await textOf(driver, "playGl"), "▶");
      assert.equal(await textOf(driver, "posLabel"), "Блок 3 из 3 · 100%");

      // Closing and reopening, and a new page, resume at the saved chunk.
      await click(driver, "backBtn");
      await waitForScreen(driver, "library");
      await openInReader(driver, meta.id);
      assert.equal(await driver.executeScript('return document.querySelector("#chunkView .chunk.current").dataset.idx;'), "2");
      await driver.navigate().refresh();
      await waitFor(driver, 'return document.readyState === "complete" && document.getElementById("splash").classList.contains("hidden");');
      await openInReader(driver, meta.id);
      assert.equal(await textOf(driver, "posLabel"), "Блок 3 из 3 · 100%");

      // Another voice while paused: the chunk is heard again in it, from a new file.
      await recordAudio(driver);
      await click(driver, "playBtn");
      await waitFor(driver, 'return window.audioLog.some((e) => e.type === "play");');
      await click(driver, "playBtn");
      await waitFor(driver, 'return !document.getElementById("playBtn").classList.contains("playing");');
      const before = audioFiles(dataDir).length;
      const other = await driver.executeScript('const s = document.getElementById("voiceSel"); return Array.from(s.options).map((o) => o.value).find((v) => v !== s.value);');
      await driver.findElement(By.css(`#voiceSel option[value="${other}"]`)).click();
      await waitFor(driver, 'return window.audioLog.filter((e) => e.type === "play").length === 2;', { message: "the chunk again" });
      assert.equal(audioFiles(dataDir).length, before + 1);
      assert.equal((await invoke(driver, "get_settings")).ok.voice, other);
      await click(driver, "playBtn");
    } finally {
      await run.stop();
    }
  });

  it("a book of 20,000 paragraphs: opens, reaches its last chunk and its last of 200 hits", async (t) => {
    const run = await readerProgram(t);
    if (!run) return;
    const { driver } = run;
    try {
      const n = 20000;
      const text = Array.from({ length: n }, (_, i) => (i % 100 === 99 ? `Абзац ${i + 1} про маяк.` : `Абзац ${i + 1}.`)).join("\n\n");
      const meta = await importText(driver, "long.txt", text + "\n");
      assert.equal(meta.nChunks, n);
      const open = await openInReader(driver, meta.id);
      const openLine = `open: ${Math.round(open.opened)} ms (get_doc and drawing), ${Math.round(open.painted)} ms to the second frame`;
      t.diagnostic(openLine);
      console.log("20,000-chunk book: " + openLine);
      const drawn = await driver.executeScript('return document.querySelectorAll("#chunkView .chunk").length;');
      assert.ok(drawn > 0 && drawn < n, `drawn chunks: ${drawn}`);

      const lastVisible = (idx) => `
        const c = document.querySelector('#chunkView .chunk[data-idx="${idx}"]');
        if (!c) return false;
        const r = c.getBoundingClientRect(), v = c.closest(".text-col").getBoundingClientRect();
        return r.top >= v.top && r.bottom <= v.bottom;`;
      const bar = await driver.findElement(By.id("progressWrap"));
      const { width } = await bar.getRect();
      let start = Date.now();
      await driver.actions().move({ origin: bar, x: Math.floor(width / 2) - 1, y: 0 }).click().perform();
      await waitFor(driver, `return document.getElementById("posLabel").textContent === "Блок ${n} из ${n} · 100%" && document.querySelector("#chunkView .chunk.current").dataset.idx === "${n - 1}";`);
      await waitFor(driver, lastVisible(n - 1), { message: "the last chunk in view" });
      const seekMs = Date.now() - start;
      t.diagnostic(`last chunk by the progress bar: ${seekMs} ms`);
      console.log(`20,000-chunk book: last chunk by the progress bar ${seekMs} ms`);

      await click(driver, "searchBtn");
      const input = await driver.findElement(By.id("searchInput"));
      await input.sendKeys("МАЯК", Key.ENTER);
      await waitFor(driver, 'return document.getElementById("searchCount").textContent === "1/200";');
      start = Date.now();
      await input.sendKeys(Key.chord(Key.SHIFT, Key.ENTER));
      await waitFor(driver, 'return document.getElementById("searchCount").textContent === "200/200";');
      const markVisible = `
        const m = document.querySelector("#chunkView mark.search-cur");
        if (!m) return false;
        const r = m.getBoundingClientRect(), v = m.closest(".text-col").getBoundingClientRect();
        return m.closest(".chunk").dataset.idx === "${n - 1}" && m.textContent === "маяк" && r.top >= v.top && r.bottom <= v.bottom;`;
      await waitFor(driver, markVisible, { message: "the last hit in view" });
      const hitMs = Date.now() - start;
      t.diagnostic(`last of 200 hits: ${hitMs} ms`);
      console.log(`20,000-chunk book: last of 200 hits ${hitMs} ms`);
    } finally {
      await run.stop();
    }
  });
});

// ⏭ while a chunk plays and the speech of the chunk it chose is still being made: the relay
// holds that reply. The old chunk must not sound on under the new mark, nor its end carry the
// player past the chosen chunk.
describe("a move while the chosen chunk's speech is held", () => {
  const first = Array.from({ length: 7 }, (_, i) => `Предложение ${i + 1} первого абзаца звучит долго, пока другой абзац ещё готовится, и слушатель успевает нажать кнопку.`).join(" ");
  const text = [first, "Второй абзац, выбранный кнопкой вперёд.", "Третий абзац.", "Четвёртый абзац."].join("\n\n") + "\n";
  const marker = "Второй";

  it("⏭: the old chunk stops at once, and the chunk heard next is the one marked", async (t) => {
    if (!service) return t.skip("the stand-in service is not built");
    const relay = await startHoldingRelay(service.baseUrl);
    let run = null;
    try {
      run = await readerProgram(t, { maxChunkLen: 1000 }, relay.url);
      if (!run) return;
      const { driver } = run;
      // The second chunk's speech is not made before ⏭ asks for it: the prefetches of the
      // opening and of the first chunk's start fail without reaching the service, which would
      // keep a copy to answer from at once.
      const opening = relay.hold("POST", "tts", { status: 503, body: marker });
      const meta = await importText(driver, "moves.txt", text);
      assert.equal(meta.nChunks, 4);
      await openInReader(driver, meta.id);
      if (!(await schemeServesAudio(driver, meta.id))) {
        t.todo("the program's scheme does not serve audio yet");
        return;
      }
      await opening.arrived;
      const ahead = relay.hold("POST", "tts", { status: 503, body: marker });
      await recordAudio(driver);
      await click(driver, "playBtn");
      await ahead.arrived;
      await waitFor(driver, 'return window.audioLog.some((e) => e.type === "play" && e.chunk === "0");');

      const own = relay.hold("POST", "tts", { body: marker });
      await driver.executeScript('window.audioLog.push({ type: "next" });');
      await click(driver, "nextBtn");
      await own.arrived;
      assert.equal(await textOf(driver, "posLabel"), "Блок 2 из 4 · 50%");
      const sinceNext = 'const after = window.audioLog.slice(window.audioLog.findIndex((e) => e.type === "next") + 1);';
      // Here the first chunk stops at once; a player that let it sound on would get past this
      // line only at its end.
      await waitFor(driver, sinceNext + 'return after.some((e) => e.chunk === "0" && (e.type === "pause" || e.type === "ended"));', { timeout: 120000, message: "the first chunk stopped" });
      own.release();
      await waitFor(driver, sinceNext + 'return after.some((e) => e.type === "play");', { message: "a chunk played after ⏭" });

      const log = await audioLog(driver);
      const after = log.slice(log.findIndex((e) => e.type === "next") + 1);
      const heard = after.find((e) => e.type === "play");
      assert.deepEqual([heard.chunk, heard.mark], ["1", "1"], "the chunk heard after ⏭ is the one it marked: " + JSON.stringify(after));
      const stopped = after.find((e) => e.chunk === "0");
      assert.deepEqual([stopped.type, stopped.ended, stopped.playing], ["pause", false, true], "the first chunk cut short, the player still playing: " + JSON.stringify(stopped));
      assert.ok(!after.some((e) => e.type === "ended"), JSON.stringify(after));
      await click(driver, "playBtn");
    } finally {
      if (run) await run.stop();
      await relay.stop();
    }
  });
});

// ▶, and ⏭ while the speech of the chunk it started is still being made: the relay holds that
// reply. The press means play: the chunk ⏭ chose is heard, then the one after it, and the held
// reply, once let go, plays nothing.
describe("a move before the first sound", () => {
  const text = ["Начало книги.", "Второй абзац.", "Третий абзац.", "Четвёртый абзац.", "Пятый абзац, чья речь задержана.", "Шестой абзац, выбранный кнопкой вперёд.", "Седьмой абзац, следующий за выбранным.", "Восьмой абзац."].join("\n\n") + "\n";

  it("▶ then ⏭ while the first chunk's speech is held: the chosen chunk plays, then the next", async (t) => {
    if (!service) return t.skip("the stand-in service is not built");
    const relay = await startHoldingRelay(service.baseUrl);
    let run = null;
    try {
      run = await readerProgram(t, {}, relay.url);
      if (!run) return;
      const { driver } = run;
      const meta = await importText(driver, "before-sound.txt", text);
      assert.equal(meta.nChunks, 8);
      await openInReader(driver, meta.id);
      if (!(await schemeServesAudio(driver, meta.id))) {
        t.todo("the program's scheme does not serve audio yet");
        return;
      }
      // The mark goes to the fifth chunk while stopped, whose speech nothing has asked for: the
      // opening fetched ahead the second to fourth, the move the sixth to eighth.
      await driver.findElement(By.css('#chunkView .chunk[data-idx="4"]')).click();
      assert.equal(await textOf(driver, "posLabel"), "Блок 5 из 8 · 63%");
      const held = relay.hold("POST", "tts", { body: "Пятый" });
      await recordAudio(driver);
      await click(driver, "playBtn");
      await held.arrived;
      assert.deepEqual(await audioLog(driver), [], "no sound before the first chunk's speech");
      assert.equal(await textOf(driver, "playGl"), "▶");

      await click(driver, "nextBtn");
      assert.equal(await textOf(driver, "posLabel"), "Блок 6 из 8 · 75%");
      await waitFor(driver, 'return window.audioLog.some((e) => e.type === "play");', { message: "a chunk played after ⏭" });
      await screenshot(driver, "player-move-before-first-sound");
      held.release();
      await waitFor(driver, 'return window.audioLog.some((e) => e.type === "play" && e.chunk === "6");', { message: "the chunk after the chosen one" });
      await click(driver, "playBtn");

      const plays = (await audioLog(driver)).filter((e) => e.type === "play");
      assert.deepEqual(
        plays.slice(0, 2).map((e) => [e.chunk, e.mark, e.glyph]),
        [
          ["5", "5", "⏸"],
          ["6", "6", "⏸"],
        ],
        JSON.stringify(plays),
      );
      assert.ok(!plays.some((e) => e.chunk === "4"), "the superseded chunk is never heard: " + JSON.stringify(plays));
    } finally {
      if (run) await run.stop();
      await relay.stop();
    }
  });
});

describe("reader screenshots", () => {
  const book = [
    "<html><head><title>Книга для снимков</title></head><body>",
    "<h1>Глава первая</h1>",
    "<p>Начало книги: обычный абзац, который читается вслух целиком.</p>",
    "<p>Адрес https://example.com/путь вырезан из речи, но виден в тексте.</p>",
    "<ul><li>пункт списка с маркером</li></ul>",
    "<h2>Раздел</h2>",
    "<p>Ещё один абзац раздела, чтобы было что искать: абзац.</p>",
    "</body></html>",
  ].join("\n");

  for (const theme of ["dark", "light"]) {
    for (const lang of ["ru", "en"]) {
      it(`${theme}, ${lang}: the reader, its contents and search, the player while playing`, async (t) => {
        const run = await readerProgram(t, { theme, lang });
        if (!run) return;
        const { driver } = run;
        try {
          const meta = await importText(driver, `book-${theme}-${lang}.html`, book + "\n");
          await openInReader(driver, meta.id);
          const suffix = `${theme}-${lang}`;
          await screenshot(driver, `reader-${suffix}`);
          await click(driver, "tocBtn");
          await click(driver, "searchBtn");
          await driver.findElement(By.id("searchInput")).sendKeys("абзац", Key.ENTER);
          await waitFor(driver, 'return /^1\\/\\d+$/.test(document.getElementById("searchCount").textContent);');
          await screenshot(driver, `reader-toc-search-${suffix}`);
          await click(driver, "searchClose");
          await click(driver, "tocBtn");
          if (!(await schemeServesAudio(driver, meta.id))) {
            t.diagnostic("no audio from the scheme: no picture of the player playing");
            return;
          }
          await click(driver, "playBtn");
          await waitFor(driver, 'return document.getElementById("playBtn").classList.contains("playing");');
          await screenshot(driver, `player-playing-${suffix}`);
          await click(driver, "playBtn");
        } finally {
          await run.stop();
        }
      });
    }
  }
});

// A Hebrew and Arabic book whose paragraphs and headings open with a Latin word or a number: each
// is laid out from the right, its full stop at the left; an English paragraph with a Hebrew word
// from the left.
describe("right-to-left text that opens with a Latin word", () => {
  const book = [
    '<html dir="rtl" lang="he"><head><title>Linux ומחשבים בבית</title></head><body>',
    "<h1>Linux ומחשבים</h1>",
    "<p>Linux ומחשבים הולכים יחד כבר שנים רבות, והמערכת פועלת על מחשבים רבים בבית ובעבודה.</p>",
    "<p>WebKit הוא מנוע דפדפן שמציג דפי אינטרנט, וגם את המסמך הזה שאתם קוראים עכשיו.</p>",
    "<h2>Python بالعربية</h2>",
    "<p>Python هي لغة برمجة سهلة، ويستخدمها كثير من المبرمجين في العالم.</p>",
    "<p>2024 הייתה שנה טובה לקוד פתוח.</p>",
    "<p>An English paragraph that holds the word שלום and reads from the left.</p>",
    "</body></html>",
  ].join("\n");

  // For each chunk: its text, its computed direction, and whether its last character stands left
  // of its first.
  const layout = `return Array.from(document.querySelectorAll("#chunkView .chunk")).map((c) => {
      const text = c.firstChild;
      const at = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1); return r.getBoundingClientRect(); };
      const n = text.textContent.length;
      return [text.textContent, getComputedStyle(c).direction, at(n - 1).left < at(0).left];
    });`;

  for (const theme of ["dark", "light"]) {
    for (const lang of ["ru", "en"]) {
      it(`${theme}, ${lang}: the reader and the library`, async (t) => {
        const run = await readerProgram(t, { theme, lang });
        if (!run) return;
        const { driver } = run;
        try {
          const meta = await importText(driver, `rtl-${theme}-${lang}.html`, book + "\n");
          await openInReader(driver, meta.id);
          const chunks = await driver.executeScript(layout);
          assert.equal(chunks.length, 7, JSON.stringify(chunks));
          for (const [text, dir, endsLeft] of chunks) {
            const expected = text.startsWith("An English") ? ["ltr", false] : ["rtl", true];
            assert.deepEqual([dir, endsLeft], expected, text);
          }
          // The current chunk's mark stands where its lines start: at the right.
          const mark = await driver.executeScript('const s = getComputedStyle(document.querySelector("#chunkView .chunk.current")); return [s.borderRightWidth, s.borderLeftWidth];');
          assert.deepEqual(mark, ["3px", "0px"]);
          assert.equal(await driver.executeScript('return getComputedStyle(document.getElementById("readerTitle")).direction;'), "rtl");
          assert.equal(await driver.executeScript('return getComputedStyle(document.getElementById("playerBar")).direction;'), "ltr");
          await click(driver, "tocBtn");
          await screenshot(driver, `reader-rtl-${theme}-${lang}`);
          await click(driver, "tocBtn");
          await click(driver, "backBtn");
          await waitForScreen(driver, "library");
          await waitFor(driver, 'return Array.from(document.querySelectorAll("#docGrid .doc-title")).some((n) => n.getAttribute("dir") === "rtl");');
          await screenshot(driver, `library-rtl-${theme}-${lang}`);
          await click(driver, "viewCardsBtn");
          await screenshot(driver, `library-rtl-cards-${theme}-${lang}`);
        } finally {
          await run.stop();
        }
      });
    }
  }
});
