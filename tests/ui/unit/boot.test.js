// The guard, the boot, the library reload and the frame's common functions.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { launch, promptChoice, promptText, refreshData, show, toast, toggleSidebar } from "../../../ui/frame.js";
import { createFakeBridge, makeDocMeta, makeServerDoc } from "../support/fake_bridge.js";
import { bootPage, isHidden, makeWindow, settle, visibleScreen } from "../support/page.js";

describe("guard", () => {
  it("outside the program only the message appears", async () => {
    const { win, doc } = makeWindow();
    assert.equal(launch(win, doc), null);
    await settle();
    assert.equal(doc.getElementById("splashStatus").textContent, "This interface must run inside the Zelt-Marovin app.");
    assert.deepEqual(visibleScreen(doc), ["splash"]);
    win.close();
  });
});

describe("boot", () => {
  it("signed out: boots in order and shows the sign-in screen", async () => {
    const page = await bootPage();
    assert.deepEqual(page.fake.names(), ["get_boot_info", "get_settings", "list_voices", "artifacts_sync", "me"]);
    assert.deepEqual(visibleScreen(page.doc), ["auth"]);
    assert.equal(page.app.state.audio, page.$("audio"));
    page.win.close();
  });

  for (const [me, screen] of [
    [null, "auth"],
    [{ usage: {} }, "auth"],
    ["error", "auth"],
    [{ user: { id: 7 }, usage: {} }, "library"],
  ]) {
    it(`me answering ${JSON.stringify(me)} shows ${screen}`, async () => {
      const fake = createFakeBridge({ signedIn: true, cloudDocs: [makeServerDoc()] });
      fake.on("me", () => {
        if (me === "error") throw "error sending request";
        return me;
      });
      const page = await bootPage({ fake });
      assert.deepEqual(visibleScreen(page.doc), [screen]);
      if (screen === "library") {
        assert.deepEqual(page.fake.names().slice(-3), ["list_categories", "list_docs", "list_cloud_docs"]);
        assert.equal(page.app.state.cloudDocs.length, 1);
      }
      page.win.close();
    });
  }

  // A service that never answers must not keep the library from view: the local lists show, and
  // the cloud list is drawn when it comes.
  it("signed in: the library shows before the cloud list arrives", async () => {
    const fake = createFakeBridge({ signedIn: true, docs: [makeDocMeta()], cloudDocs: [makeServerDoc()], memoryOnly: true });
    const held = fake.hold("list_cloud_docs");
    const page = makeWindow();
    page.win.zelt = fake.api;
    const app = launch(page.win, page.doc);
    await held.started;
    await settle();
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    assert.equal(app.state.docs.length, 1);
    assert.deepEqual(app.state.cloudDocs, []);
    assert.ok(page.doc.getElementById("toast").textContent.startsWith("Не удалось создать папку данных"));
    held.resolve([makeServerDoc()]);
    await app.booted;
    assert.equal(app.state.cloudDocs.length, 1);
    page.win.close();
  });

  // Each of the two waits on the service up to its time limit: asked one after the other, a
  // service that answers neither would hold the start for both limits.
  it("the voices and the signed-in user are asked together", { timeout: 60000 }, async () => {
    const fake = createFakeBridge({ signedIn: true, docs: [makeDocMeta()] });
    const voices = fake.hold("list_voices");
    const me = fake.hold("me");
    const page = makeWindow();
    page.win.zelt = fake.api;
    const app = launch(page.win, page.doc);
    await Promise.all([voices.started, me.started]);
    me.resolve({ user: { id: 1, email: "a@b.c" }, usage: null });
    voices.resolve([]);
    await app.booted;
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    page.win.close();
  });

  it("goes on without voices or cloud documents when those calls fail", async () => {
    const fake = createFakeBridge({ signedIn: true, docs: [makeDocMeta()] });
    fake.on("list_voices", () => {
      throw "error sending request";
    });
    fake.on("list_cloud_docs", () => {
      throw "http_500";
    });
    fake.on("artifacts_sync", () => {
      throw "anything";
    });
    const page = await bootPage({ fake });
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    assert.deepEqual(page.app.state.voices, []);
    assert.deepEqual(page.app.state.cloudDocs, []);
    assert.equal(page.app.state.docs.length, 1);
    page.win.close();
  });

  for (const failing of ["get_boot_info", "get_settings", "list_categories", "list_docs"]) {
    it(`stops on the splash with the message when ${failing} fails`, async () => {
      const fake = createFakeBridge({ signedIn: true });
      fake.on(failing, () => {
        throw "http_502";
      });
      const page = await bootPage({ fake });
      assert.deepEqual(visibleScreen(page.doc), ["splash"]);
      assert.equal(page.$("splashStatus").textContent, "Ошибка сети или сервер недоступен");
      page.win.close();
    });
  }

  it("sends the corrected voice settings without waiting", async () => {
    const fake = createFakeBridge();
    const held = fake.hold("set_settings");
    const page = await bootPage({ fake }, (app) => {
      app.hooks.normalizeVoiceRole = (a) => {
        a.state.settings.voice = "jane";
        return true;
      };
    });
    await held.started;
    assert.deepEqual(visibleScreen(page.doc), ["auth"]);
    assert.equal(fake.calls.find((c) => c.name === "set_settings").args.settings.voice, "jane");
    held.reject("error sending request");
    page.win.close();
  });

  // The page moves to an installed bundle unless its address already lies inside that folder.
  for (const [webuiBase, moves] of [
    [null, false],
    ["http://localhost", false],
    ["http://localhost/webui/0.6.0", true],
    ["http://localhost/index", true],
  ]) {
    it(`webuiBase ${JSON.stringify(webuiBase)} ${moves ? "moves" : "stays"}`, async () => {
      const moved = [];
      const page = await bootPage({ fake: createFakeBridge({ webuiBase }) }, (app) => {
        app.replacePage = (url) => moved.push(url);
      });
      if (moves) {
        assert.deepEqual(moved, [webuiBase + "/index.html"]);
        assert.equal(page.$("splashStatus").textContent, "Загрузка…");
        assert.deepEqual(page.fake.names(), ["get_boot_info"]);
        assert.deepEqual(visibleScreen(page.doc), ["splash"]);
      } else {
        assert.deepEqual(moved, []);
        assert.deepEqual(visibleScreen(page.doc), ["auth"]);
      }
      page.win.close();
    });
  }
});

describe("refreshData", () => {
  it("overlapping runs: only the latest one started draws", async () => {
    const fake = createFakeBridge({ signedIn: true });
    const page = await bootPage({ fake });
    const drawn = [];
    page.app.hooks.renderDocs = (app) => drawn.push(app.state.docs.map((d) => d.title));

    const older = fake.hold("list_docs");
    const first = refreshData(page.app);
    await older.started;
    fake.world.docs = [makeDocMeta({ title: "новый" })];
    await refreshData(page.app);
    older.resolve([makeDocMeta({ title: "старый" })]);
    await first;
    assert.deepEqual(drawn, [["новый"]]);
    assert.deepEqual(page.app.state.docs.map((d) => d.title), ["новый"]);
    page.win.close();
  });

  it("signed out it never asks for cloud documents", async () => {
    const page = await bootPage();
    await refreshData(page.app);
    assert.ok(!page.fake.names().includes("list_cloud_docs"));
    page.win.close();
  });
});

describe("frame functions", () => {
  it("show makes one screen visible and closes the drawer", async () => {
    const page = await bootPage({ fake: createFakeBridge({ signedIn: true }) });
    toggleSidebar(page.app);
    assert.ok(page.$("sidebar").classList.contains("open"));
    assert.ok(!isHidden(page.$("sideBackdrop")));
    page.$("sideBackdrop").click();
    assert.ok(!page.$("sidebar").classList.contains("open"));
    page.$("menuBtn").click();
    page.$("menuBtn").click();
    assert.ok(!page.$("sidebar").classList.contains("open"));
    toggleSidebar(page.app, true);
    show(page.app, "settingsPage");
    assert.deepEqual(visibleScreen(page.doc), ["settingsPage"]);
    assert.ok(isHidden(page.$("sideBackdrop")));
    page.$("settingsClose").click();
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    page.win.close();
  });

  it("toast: one at a time, 3,200 ms unless told, a new one restarts the timer", async (t) => {
    const page = await bootPage();
    const timers = [];
    page.win.setTimeout = (fn, ms) => timers.push({ fn, ms }) && timers.length;
    page.win.clearTimeout = () => {};
    toast(page.app, "один", 0);
    toast(page.app, "<b>два</b>");
    toast(page.app, "три", 6000);
    assert.deepEqual(timers.map((x) => x.ms), [3200, 3200, 6000]);
    assert.equal(page.$("toast").textContent, "три");
    assert.equal(page.$("toast").children.length, 0);
    timers.at(-1).fn();
    assert.ok(isHidden(page.$("toast")));
    page.win.close();
  });

  it("promptText resolves with the trimmed text, null when empty or cancelled", async () => {
    const page = await bootPage();
    const answer = async (typed, how) => {
      const result = promptText(page.app, "Заголовок", "подсказка", "", "OK");
      assert.ok(!isHidden(page.$("promptModal")));
      const input = page.$("promptBody").querySelector("input");
      assert.equal(input.placeholder, "подсказка");
      input.value = typed;
      const [cancel, ok] = page.$("promptFoot").querySelectorAll("button");
      assert.equal(cancel.textContent, "Отмена");
      assert.equal(ok.textContent, "OK");
      if (how === "ok") ok.click();
      else if (how === "cancel") cancel.click();
      else input.dispatchEvent(new page.win.KeyboardEvent("keydown", { key: "Enter" }));
      const value = await result;
      assert.ok(isHidden(page.$("promptModal")));
      return value;
    };
    assert.equal(await answer("  имя  ", "ok"), "имя");
    assert.equal(await answer("имя", "enter"), "имя");
    assert.equal(await answer("   ", "ok"), null);
    assert.equal(await answer("имя", "cancel"), null);
    page.win.close();
  });

  it("promptChoice answers the chosen value; option labels are text", async () => {
    const page = await bootPage();
    const result = promptChoice(page.app, "<i>Удалить?</i>", [
      { label: "<img src=x>", value: "a" },
      { label: "Да", value: "b", cls: "primary danger" },
    ]);
    const buttons = page.$("promptFoot").querySelectorAll("button");
    assert.deepEqual([...buttons].map((b) => b.className), ["btn ghost", "btn primary danger"]);
    assert.equal(page.doc.querySelectorAll("#promptModal img, #promptModal i").length, 0);
    buttons[1].click();
    assert.equal(await result, "b");
    page.win.close();
  });
});

describe("static controls", () => {
  it("update button: up to date, updated (reload 1,400 ms later), failure", async () => {
    const fake = createFakeBridge();
    const page = await bootPage({ fake });
    let reloads = 0;
    page.app.reloadPage = () => reloads++;
    const delays = [];
    const realSetTimeout = page.win.setTimeout.bind(page.win);
    page.win.setTimeout = (fn, ms) => {
      delays.push(ms);
      return realSetTimeout(fn, ms === 1400 ? 0 : ms);
    };

    page.$("checkUpdateBtn").click();
    await settle();
    assert.equal(page.$("toast").textContent, "Интерфейс актуален (0.5.0)");

    fake.on("webui_check_update", () => ({ updated: true, version: "0.6.0" }));
    page.$("checkUpdateBtn").click();
    await settle();
    assert.equal(page.$("toast").textContent, "Интерфейс обновлён до 0.6.0. Перезагрузка…");
    assert.ok(delays.includes(1400));
    await new Promise((r) => setTimeout(r, 20));
    assert.equal(reloads, 1);

    fake.on("webui_check_update", () => {
      throw "webui_checksum_mismatch";
    });
    page.$("checkUpdateBtn").click();
    await settle();
    assert.equal(page.$("toast").textContent, "Не удалось установить обновление интерфейса");
    assert.equal(reloads, 1);
    page.win.close();
  });

  it("clearing the audio cache: toast and reload; a failure shows nothing", async () => {
    const fake = createFakeBridge({ signedIn: true });
    const page = await bootPage({ fake });
    const before = fake.calls.length;
    page.$("clearCacheBtn").click();
    await settle();
    assert.equal(page.$("toast").textContent, "Сохранено");
    assert.deepEqual(fake.names().slice(before), ["delete_local_audio", "list_categories", "list_docs", "list_cloud_docs"]);

    page.$("toast").classList.add("hidden");
    fake.on("delete_local_audio", () => {
      throw "io error";
    });
    const again = fake.calls.length;
    page.$("clearCacheBtn").click();
    await settle();
    assert.ok(isHidden(page.$("toast")));
    assert.deepEqual(fake.names().slice(again), ["delete_local_audio"]);
    page.win.close();
  });

  it("audio preparation events: progress redraws, the end reloads and reports", async () => {
    const fake = createFakeBridge({ signedIn: true });
    const page = await bootPage({ fake });
    let redraws = 0;
    page.app.hooks.renderDocs = () => redraws++;
    page.app.hooks.audioProgress = () => redraws++; // the library redraws only that entry
    fake.emit("audio-download-progress", { docId: "l1", done: 1, total: 3, failed: 0 });
    assert.deepEqual(page.app.state.audioDlProg.get("l1"), { docId: "l1", done: 1, total: 3, failed: 0 });
    assert.equal(redraws, 1);
    fake.emit("audio-download-done", { docId: "l1", failed: 2 });
    await settle();
    assert.equal(page.app.state.audioDlProg.size, 0);
    assert.equal(page.$("toast").textContent, "Не удалось озвучить 2 блоков");
    assert.equal(redraws, 2);
    fake.emit("audio-download-done", { docId: "l2", failed: 0 });
    assert.equal(page.$("toast").textContent, "Озвучка готова для офлайна");
    // A run the service ended early says why, in the words of any other failure.
    for (const [error, text] of [
      ["tts_limit", "Достигнут дневной лимит озвучки"],
      ["unauthorized", "Сессия истекла — войдите заново"],
      ["error sending request", "Ошибка сети или сервер недоступен"],
    ]) {
      fake.emit("audio-download-done", { docId: "l3", failed: 1, error });
      assert.equal(page.$("toast").textContent, text);
    }
    page.win.close();
  });
});
