// The player on a fake audio element that behaves like WebKit's (a pause with ended true just
// before ended), fetch through the scheme, object URLs and a test clock.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { closeReader, openDoc } from "../../../ui/screens/reader.js";
import { headingDelaySec, jumpTo, prefetchAhead, step } from "../../../ui/screens/player.js";
import { createFakeBridge, makeContent, makeDocMeta } from "../support/fake_bridge.js";
import { settle } from "../support/page.js";
import { DOC_ID, audioRequests, openReader } from "../support/player_fakes.js";

const three = makeContent(["Первый.", "Второй.", "Третий."]);
const playingShown = (page) => [page.$("playGl").textContent, page.$("playBtn").classList.contains("playing")];
const sourceChunk = (page) => page.state.audio.dataset.chunk;
const saved = (page) => page.fake.calls.filter((c) => c.name === "save_progress").map((c) => c.args.chunk);

async function press(page, id) {
  page.$(id).click();
  await settle();
}

describe("playing through", () => {
  it("plays chunk after chunk from object URLs, ⏸ kept at each end, and stops after the last", async () => {
    const page = await openReader({ content: makeContent(["Один.", { text: "Пропуск", skip: true }, "Два.", "Три.", { text: "Хвост", skip: true }]) });
    await press(page, "playBtn");
    const seen = [];
    for (let k = 0; k < 3; k++) {
      assert.equal(page.state.audio.getAttribute("src"), page.net.made.at(-1).url);
      assert.match(page.state.audio.getAttribute("src"), /^blob:/);
      seen.push(Number(sourceChunk(page)));
      page.media.finish();
      assert.deepEqual(playingShown(page), k < 2 ? ["⏸", true] : ["▶", false], "after the end of " + k);
      await settle();
    }
    assert.deepEqual(seen, [0, 2, 3]);
    assert.equal(page.state.curChunk, 3);
    assert.ok(page.net.fetched.every((url) => url.startsWith("zelt-marovin://localhost/audio/")));
    assert.deepEqual(page.net.revoked, page.net.made.slice(0, 2).map((m) => m.url));
    assert.deepEqual(saved(page), [0, 2, 3]);
    page.win.close();
  });

  it("a pause by the user saves the position; the play button resumes the same element", async () => {
    const page = await openReader({ content: three });
    await press(page, "playBtn");
    page.media.currentTime = 1.5;
    await press(page, "playBtn");
    assert.deepEqual(playingShown(page), ["▶", false]);
    assert.deepEqual(page.fake.calls.filter((c) => c.name === "save_progress").at(-1).args, { docId: DOC_ID, chunk: 0, sec: 1.5 });
    const fetched = page.net.fetched.length;
    await press(page, "playBtn");
    assert.deepEqual(playingShown(page), ["⏸", true]);
    assert.equal(page.net.fetched.length, fetched);
    page.win.close();
  });

  it("next, previous and a chunk click during the switch play the target", async () => {
    const page = await openReader({ content: makeContent(["a", "b", "c", "d", "e"]) });
    await press(page, "playBtn");
    for (const [act, target] of [[() => page.$("nextBtn").click(), 2], [() => page.$("chunkView").querySelector('[data-idx="0"]').click(), 0], [() => page.$("prevBtn").click(), 0]]) {
      const made = page.net.made.length;
      const held = page.fake.hold("tts_get_audio");
      page.media.finish(); // the next chunk starts loading and waits for its audio
      await held.started;
      act();
      held.resolve(undefined);
      await settle();
      assert.equal(sourceChunk(page), String(target));
      assert.equal(page.net.made.length, made + 1, "only the target's file is fetched");
      assert.deepEqual(playingShown(page), ["⏸", true]);
    }
    page.win.close();
  });
});

// The moves from chunk 2 of six whose contents' one entry is chunk 3, each with the chunk it
// chooses; the progress bar's left edge is at 100 and it is 401 wide.
const moves = [
  ["⏭", (page) => page.$("nextBtn").click(), 3],
  ["⏮", (page) => page.$("prevBtn").click(), 1],
  ["a click on a chunk", (page) => page.$("chunkView").querySelector('[data-idx="4"]').click(), 4],
  ["a contents entry", (page) => page.$("tocList").children[0].click(), 3],
  ["the progress bar", (page) => page.$("progressWrap").dispatchEvent(new page.win.MouseEvent("click", { clientX: 101, bubbles: true })), 0],
];

// A move while a chunk plays and the chosen chunk's audio is not there yet: the old chunk is
// silenced at once, and its end, should it still come, moves nothing.
describe("a move while playing", () => {
  const six = makeContent(["a", "b", "c", "d", "e", "f"], [{ level: 1, title: "d", chunk: 3 }]);
  for (const [name, move, target] of moves) {
    it(`${name}: the chosen chunk is the next one heard, whatever the old one does meanwhile`, async () => {
      const page = await openReader({ content: six, meta: { progressChunk: 2 } });
      page.$("progressWrap").getBoundingClientRect = () => ({ left: 100, width: 401, top: 0, bottom: 8 });
      await press(page, "playBtn");
      assert.equal(sourceChunk(page), "2");
      const savedBefore = saved(page).length;
      const held = page.fake.hold("tts_get_audio");
      move(page);
      await held.started;
      assert.equal(page.state.curChunk, target);
      assert.equal(page.media.paused, true, "the old chunk stops at once");
      assert.deepEqual(playingShown(page), ["⏸", true], "a switch, not a stop");
      assert.equal(saved(page).length, savedBefore);

      const asked = audioRequests(page.fake).length;
      page.media.finish(); // the old chunk's pause and end, already on their way
      page.media.fail();
      await settle();
      assert.equal(page.$("toast").classList.contains("hidden"), true, "no failure of a chunk left behind");
      assert.equal(page.state.curChunk, target, "the superseded chunk's end moves nothing");
      assert.equal(audioRequests(page.fake).length, asked, "nothing else is asked for");
      assert.deepEqual(playingShown(page), ["⏸", true]);
      assert.equal(saved(page).length, savedBefore);

      held.resolve(undefined);
      await settle();
      assert.equal(sourceChunk(page), String(target));
      assert.equal(page.media.paused, false);
      assert.deepEqual(saved(page).slice(savedBefore), [target]);
      page.media.finish(); // one press, one chunk: then the one after it
      await settle();
      assert.equal(sourceChunk(page), String(target + 1));
      page.win.close();
    });
  }
});

// ▶ is pressed and the first sound has not come yet: the chunk's audio is on its way, or a
// heading waits out its pause. A move then is a newer play request: the chosen chunk plays, and
// the request it superseded, whenever it answers, moves nothing.
describe("a move before the first sound", () => {
  const six = makeContent(["a", "b", { text: "c", heading: 1 }, "d", "e", "f"], [{ level: 1, title: "d", chunk: 3 }]);
  // Each way of waiting for the first sound, and how its wait ends late.
  const waits = [
    ["while the first chunk's audio is on its way", (page) => page.fake.hold("tts_get_audio"), (page, first) => first.resolve(undefined)],
    ["during a heading's pause", () => null, (page) => page.clock.advance(2000)],
  ];
  for (const [when, holdFirst, endFirst] of waits) {
    for (const [name, move, target] of moves) {
      it(`${name} ${when}: the chosen chunk plays, and then the one after it`, async () => {
        const page = await openReader({ content: six, meta: { progressChunk: 2 } });
        page.$("progressWrap").getBoundingClientRect = () => ({ left: 100, width: 401, top: 0, bottom: 8 });
        const first = holdFirst(page);
        page.$("playBtn").click();
        if (first) await first.started;
        else await settle();
        assert.equal(page.media.plays, 0, "no sound yet");
        assert.deepEqual(playingShown(page), ["▶", false]);
        const savedBefore = saved(page).length;
        const sourceBefore = sourceChunk(page); // a heading's file loads during its pause

        const chosen = page.fake.hold("tts_get_audio");
        move(page);
        await chosen.started;
        assert.equal(page.state.curChunk, target);
        endFirst(page, first);
        await settle();
        assert.equal(page.media.plays, 0, "the superseded request starts nothing");
        assert.equal(sourceChunk(page), sourceBefore, "nor sets its file");
        assert.equal(page.state.curChunk, target, "nor does it move the mark");
        assert.equal(page.state.loadingChunk, true, "the chosen chunk is still loading");

        chosen.resolve(undefined);
        await settle();
        assert.equal(sourceChunk(page), String(target));
        assert.equal(page.media.plays, 1);
        assert.deepEqual(playingShown(page), ["⏸", true]);
        assert.deepEqual(saved(page).slice(savedBefore), [target]);
        page.media.finish();
        await settle();
        page.clock.advance(2000); // the pause before the heading that may follow
        await settle();
        assert.equal(sourceChunk(page), String(target + 1));
        assert.deepEqual(playingShown(page), ["⏸", true]);
        page.win.close();
      });
    }
  }

  it("⏭ ⏭ ⏭ before the first sound, replies released out of order: only the last one plays", async () => {
    const page = await openReader({ content: makeContent(["a", "b", "c", "d", "e"]) });
    const helds = [page.fake.hold("tts_get_audio")];
    page.$("playBtn").click();
    await helds[0].started;
    for (let k = 0; k < 3; k++) {
      helds.push(page.fake.hold("tts_get_audio"));
      page.$("nextBtn").click();
      await helds.at(-1).started;
    }
    assert.deepEqual(audioRequests(page.fake).slice(-4), [0, 1, 2, 3]);
    for (const k of [3, 0, 2, 1]) helds[k].resolve(undefined);
    await settle();
    assert.equal(page.state.curChunk, 3);
    assert.equal(page.net.fetched.length, 1, "only the last chosen chunk's file is fetched");
    assert.equal(sourceChunk(page), "3");
    assert.equal(page.media.plays, 1);
    assert.deepEqual(playingShown(page), ["⏸", true]);
    assert.equal(page.state.loadingChunk, false);
    page.win.close();
  });
});

// The chunk that plays is asked for again: a click on it, or a new speed. Until its new audio is
// set, the old clip's pause and end, already on their way, belong to a chunk left behind.
describe("the playing chunk again", () => {
  const again = [
    ["a click on it", (page) => page.$("chunkView").querySelector('[data-idx="1"]').click()],
    [
      "a change of speed",
      (page) => {
        page.$("speedSel").value = "1.5";
        page.$("speedSel").dispatchEvent(new page.win.Event("change"));
      },
    ],
  ];
  for (const [name, ask] of again) {
    it(`${name}: the old clip's end moves nothing, and the chunk plays from its beginning`, async () => {
      const page = await openReader({ content: makeContent(["a", "b", "c", "d"]), meta: { progressChunk: 1 } });
      await press(page, "playBtn");
      const firstUrl = page.state.audio.getAttribute("src");
      const held = page.fake.hold("tts_get_audio");
      ask(page);
      await held.started;
      const asked = audioRequests(page.fake).length;
      page.media.finish();
      await settle();
      assert.equal(page.state.curChunk, 1, "the end of the clip left behind moves nothing");
      assert.equal(audioRequests(page.fake).length, asked, "nothing else is asked for");
      assert.deepEqual(playingShown(page), ["⏸", true]);

      held.resolve(undefined);
      await settle();
      assert.equal(sourceChunk(page), "1");
      assert.notEqual(page.state.audio.getAttribute("src"), firstUrl);
      assert.equal(page.media.paused, false);
      assert.equal(page.state.curChunk, 1);
      page.win.close();
    });
  }
});

describe("races", () => {
  it("two quick jumps while playing set only the second source", async () => {
    const page = await openReader({ content: makeContent(["a", "b", "c", "d"]) });
    await press(page, "playBtn");
    const first = page.fake.hold("tts_get_audio");
    jumpTo(page.app, 2);
    await first.started;
    jumpTo(page.app, 3);
    await settle();
    first.resolve(undefined);
    await settle();
    assert.equal(sourceChunk(page), "3");
    assert.deepEqual(page.net.made.map((m) => m.path), [page.net.made[0].path, page.net.made[1].path]);
    assert.equal(page.net.made.length, 2);
    assert.equal(page.state.loadingChunk, false);
    page.win.close();
  });

  it("closing and reopening before the audio answers plays nothing", async () => {
    const page = await openReader({ content: three });
    const held = page.fake.hold("tts_get_audio");
    page.$("playBtn").click();
    await held.started;
    closeReader(page.app);
    await openDoc(page.app, DOC_ID);
    held.resolve(undefined);
    await settle();
    assert.equal(page.media.plays, 0);
    assert.equal(page.state.audio.getAttribute("src"), null);
    assert.equal(page.net.fetched.length, 0);
    assert.deepEqual(playingShown(page), ["▶", false]);
    page.win.close();
  });

  it("the play button abandons a chunk that is still loading while playing", async () => {
    const page = await openReader({ content: three });
    await press(page, "playBtn");
    const held = page.fake.hold("tts_get_audio");
    page.media.finish();
    await held.started;
    await press(page, "playBtn");
    assert.deepEqual(playingShown(page), ["▶", false]);
    assert.equal(page.state.loadingChunk, false);
    assert.deepEqual(saved(page).at(-1), 1);
    held.resolve(undefined);
    await settle();
    assert.equal(sourceChunk(page), "0");
    assert.equal(page.media.plays, 1);
    page.win.close();
  });

  it("a prefetch chain ends with its document and when a newer chain starts", async () => {
    const page = await openReader({ content: makeContent(["a", "b", "c", "d", "e", "f", "g", "h"]) });
    const before = audioRequests(page.fake).length; // the opening's chain: 1, 2, 3
    assert.deepEqual(audioRequests(page.fake), [1, 2, 3]);
    let held = page.fake.hold("tts_get_audio");
    prefetchAhead(page.app, 0, 3);
    await held.started;
    closeReader(page.app);
    held.resolve(undefined);
    await settle();
    assert.equal(audioRequests(page.fake).length, before + 1);

    await openDoc(page.app, DOC_ID);
    await settle();
    const opened = audioRequests(page.fake).length;
    held = page.fake.hold("tts_get_audio");
    prefetchAhead(page.app, 0, 3);
    await held.started;
    prefetchAhead(page.app, 4, 3);
    held.resolve(undefined);
    await settle();
    assert.deepEqual(audioRequests(page.fake).slice(opened), [1, 5, 6, 7]);
    page.win.close();
  });
});

describe("pause before a heading", () => {
  for (const [delay, ms] of [[5, 2000], [-1, 0], ["x", 500], [1.25, 1250], [null, 500]]) {
    it(`headingDelay ${JSON.stringify(delay)} waits ${ms} ms`, async () => {
      const page = await openReader({ content: makeContent(["a", { text: "Глава", heading: 2 }]), settings: { headingDelay: delay } });
      assert.equal(Math.round(headingDelaySec(page.app) * 1000), ms);
      page.state.curChunk = 1;
      await press(page, "playBtn");
      assert.equal(sourceChunk(page), "1", "the file loads during the wait");
      if (ms > 0) {
        assert.equal(page.media.plays, 0);
        page.clock.advance(ms - 1);
        await settle();
        assert.equal(page.media.plays, 0);
        page.clock.advance(1);
        await settle();
      }
      assert.equal(page.media.plays, 1);
      page.win.close();
    });
  }

  it("a chunk that is no heading never waits", async () => {
    const page = await openReader({ content: three, settings: { headingDelay: 2 } });
    await press(page, "playBtn");
    assert.equal(page.media.plays, 1);
    page.win.close();
  });

  it("the play button during the wait starts the heading at once while stopped", async () => {
    const page = await openReader({ content: makeContent([{ text: "Глава", heading: 1 }, "a"]) });
    await press(page, "playBtn");
    assert.equal(page.media.plays, 0);
    await press(page, "playBtn");
    assert.equal(page.media.plays, 1);
    assert.deepEqual(playingShown(page), ["⏸", true]);
    assert.deepEqual(saved(page), [0]); // the cut-short wait
    page.clock.advance(1000);
    await settle();
    assert.equal(page.media.plays, 1);
    page.win.close();
  });
});

describe("moving and failures", () => {
  it("moves while stopped: mark, save, prefetch; skip chunks are passed over", async () => {
    const page = await openReader({ content: makeContent(["a", { text: "s", skip: true }, "b", { text: "s", skip: true }]) });
    step(page.app, 1);
    assert.equal(page.state.curChunk, 2);
    assert.equal(page.$("chunkView").querySelector(".current").dataset.idx, "2");
    jumpTo(page.app, 3);
    assert.equal(page.state.curChunk, 2, "no playable chunk after a final skip chunk");
    jumpTo(page.app, 1);
    assert.equal(page.state.curChunk, 2);
    assert.deepEqual(saved(page), [2, 2]);
    assert.equal(page.media.plays, 0);
    page.win.close();
  });

  // An empty text file imports as a document without chunks.
  for (const [name, chunks, label] of [
    ["of skip chunks", [{ text: "a", skip: true }, { text: "b", skip: true }], "Блок 1 из 2 · 50%"],
    ["without chunks", [], "0 / 0"],
  ]) {
    it(`a document ${name} plays nothing and reads ${label}`, async () => {
      const page = await openReader({ content: makeContent(chunks) });
      assert.equal(page.$("posLabel").textContent, label);
      const before = page.fake.calls.length;
      await press(page, "playBtn");
      assert.equal(page.media.plays, 0);
      assert.equal(page.net.fetched.length, 0);
      assert.deepEqual(playingShown(page), ["▶", false]);
      assert.equal(page.$("posLabel").textContent, label);
      if (chunks.length === 0) assert.deepEqual(page.fake.names().slice(before), []);
      page.win.close();
    });
  }

  it("progress bar: the far right end selects the last chunk; 3 of 10 fills 30%", async () => {
    const page = await openReader({ content: makeContent(Array.from({ length: 10 }, (_, i) => "c" + i)) });
    page.$("progressWrap").getBoundingClientRect = () => ({ left: 100, width: 400, top: 0, bottom: 8 });
    page.$("progressWrap").dispatchEvent(new page.win.MouseEvent("click", { clientX: 499, bubbles: true }));
    assert.equal(page.state.curChunk, 9, "the bar's last pixel column");
    page.$("progressWrap").dispatchEvent(new page.win.MouseEvent("click", { clientX: 200, bubbles: true }));
    assert.equal(page.state.curChunk, 2);
    assert.equal(page.$("progressFill").style.width, "30%");
    assert.equal(page.$("posLabel").textContent, "Блок 3 из 10 · 30%");
    page.win.close();
  });

  const failures = [
    ["tts_get_audio fails", (page) => page.fake.on("tts_get_audio", () => { throw "tts_limit"; }), "Достигнут дневной лимит озвучки"],
    ["the file cannot be fetched", (page) => (page.app.win.fetch = async () => ({ ok: false, status: 404 })), "Не удалось получить аудио блока"],
    ["playback is refused", (page) => (page.media.refuse = "NotAllowedError"), "Ошибка: NotAllowedError"],
  ];
  for (const [name, arrange, message] of failures) {
    it(`${name}: a toast, the player stops on the chunk`, async () => {
      const page = await openReader({ content: three, meta: { progressChunk: 1 } });
      arrange(page);
      await press(page, "playBtn");
      assert.equal(page.$("toast").textContent, message);
      assert.deepEqual(playingShown(page), ["▶", false]);
      assert.equal(page.state.loadingChunk, false);
      assert.equal(page.state.curChunk, 1);
      page.win.close();
    });
  }

  it("an element error with a source shows the failure; speed 1.25 shows 1× and stays", async () => {
    const page = await openReader({ content: three, settings: { speed: 1.25 } });
    assert.equal(page.$("speedSel").value, "1");
    assert.equal(page.state.settings.speed, 1.25);
    await press(page, "playBtn");
    page.media.fail();
    assert.equal(page.$("toast").textContent, "Не удалось получить аудио блока");
    assert.deepEqual(playingShown(page), ["▶", false]);
    page.win.close();
  });

  it("a speed change while paused saves first, then plays the chunk again at the new speed", async () => {
    const page = await openReader({ content: three });
    await press(page, "playBtn");
    await press(page, "playBtn");
    const firstPath = page.net.made[0].path;
    page.$("speedSel").value = "1.5";
    page.$("speedSel").dispatchEvent(new page.win.Event("change"));
    await settle();
    const names = page.fake.names();
    assert.ok(names.lastIndexOf("set_settings") < names.lastIndexOf("tts_get_audio"));
    assert.equal(page.fake.world.settings.speed, 1.5);
    assert.notEqual(page.net.made.at(-1).path, firstPath);
    assert.deepEqual(playingShown(page), ["⏸", true]);
    page.win.close();
  });

  it("a speed whose save fails changes nothing: not the page's settings, the select or the sound", async () => {
    const page = await openReader({ content: three });
    await press(page, "playBtn");
    await press(page, "playBtn");
    const audioCalls = audioRequests(page.fake).length;
    const held = page.fake.hold("set_settings");
    page.$("speedSel").value = "1.5";
    page.$("speedSel").dispatchEvent(new page.win.Event("change"));
    await held.started;
    assert.equal(page.state.settings.speed, 1, "not taken before the save answers");
    held.reject("error sending request");
    await settle();
    assert.equal(page.state.settings.speed, 1);
    assert.equal(page.$("speedSel").value, "1");
    assert.equal(page.$("toast").textContent, "Ошибка сети или сервер недоступен");
    assert.equal(audioRequests(page.fake).length, audioCalls, "nothing is played again");
    // The next save of anything else sends the stored speed, not the refused one.
    page.$("volumeSlider").value = "0.5";
    for (const type of ["input", "change"]) page.$("volumeSlider").dispatchEvent(new page.win.Event(type));
    await settle();
    assert.equal(page.fake.world.settings.volume, 0.5);
    assert.equal(page.fake.world.settings.speed, 1);
    page.win.close();
  });

  it("closing and signing out empty the element and revoke its URL", async () => {
    for (const leave of [(page) => page.$("backBtn").click(), (page) => page.$("logoutBtn").click()]) {
      const page = await openReader({ content: three });
      await press(page, "playBtn");
      const url = page.state.audio.getAttribute("src");
      leave(page);
      await settle();
      assert.equal(page.state.audio.getAttribute("src"), null);
      assert.ok(page.net.revoked.includes(url));
      assert.equal(page.state.playing, false);
      page.win.close();
    }
  });
});

describe("volume", () => {
  it("the slider sets the element at once and saves on release", async () => {
    const fake = createFakeBridge({ signedIn: true, docs: [makeDocMeta()], settings: { volume: 0.4 } });
    const page = await openReader({ fake });
    assert.equal(page.$("volumeSlider").value, "0.4");
    assert.equal(page.state.audio.volume, 0.4);
    page.$("volumeSlider").value = "0.75";
    page.$("volumeSlider").dispatchEvent(new page.win.Event("input"));
    assert.equal(page.state.audio.volume, 0.75);
    assert.ok(!page.fake.names().includes("set_settings"));
    page.$("volumeSlider").dispatchEvent(new page.win.Event("change"));
    await settle();
    assert.equal(page.fake.world.settings.volume, 0.75);
    page.win.close();
  });
});
