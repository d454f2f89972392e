// The categories drawer: counts, choosing, double-click rename, creating, a vanished filter.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { refreshData, toggleSidebar } from "../../../ui/frame.js";
import { DOUBLE_CLICK_MS } from "../../../ui/screens/categories.js";
import { createFakeBridge, makeDocMeta } from "../support/fake_bridge.js";
import { bootPage, isHidden, settle } from "../support/page.js";

const categories = [
  { id: "c1", name: "A" },
  { id: "c2", name: "<b>Пусто</b>" },
];
const docs = [makeDocMeta({ id: "l1", title: "one", categoryId: "c1" }), makeDocMeta({ id: "l2", title: "two" }), makeDocMeta({ id: "l3", title: "three", categoryId: "" })];

// The drawer's close timer runs when the test says so.
async function catPage(options = {}) {
  const page = await bootPage({ fake: createFakeBridge({ signedIn: true, categories, docs, ...options }) });
  const realSetTimeout = page.win.setTimeout.bind(page.win);
  page.closeTimers = [];
  page.win.setTimeout = (fn, ms) => {
    if (ms === DOUBLE_CLICK_MS) {
      page.closeTimers.push(fn);
      return -page.closeTimers.length;
    }
    return realSetTimeout(fn, ms);
  };
  page.items = () => Array.from(page.doc.querySelectorAll("#catList .cat-item"));
  page.item = (id) => page.doc.querySelector(`#catList .cat-item[data-cat="${id}"]`);
  page.click = (id, detail = 1) => page.item(id).dispatchEvent(new page.win.MouseEvent("click", { bubbles: true, detail }));
  page.drawerOpen = () => page.$("sidebar").classList.contains("open");
  page.promptShown = () => !isHidden(page.$("promptModal"));
  return page;
}

describe("categories", () => {
  it("counts every entry, 0 included; names stay text", async () => {
    const page = await catPage();
    assert.deepEqual(
      page.items().map((n) => [n.querySelector(".cat-name").textContent, n.querySelector(".cnt").textContent]),
      [["Все документы", "3"], ["Без категории", "2"], ["A", "1"], ["<b>Пусто</b>", "0"]],
    );
    assert.equal(page.doc.querySelectorAll("#catList b").length, 0);
    assert.ok(page.item("all").classList.contains("active"));
    page.win.close();
  });

  it("a click filters at once and closes the drawer after the double-click time", async () => {
    const page = await catPage();
    toggleSidebar(page.app, true);
    page.click("c1");
    assert.equal(page.$("libTitle").textContent, "A");
    assert.ok(page.item("c1").classList.contains("active") && !page.item("all").classList.contains("active"));
    assert.equal(page.doc.querySelectorAll("#docGrid tbody tr").length, 1);
    assert.ok(page.drawerOpen());
    page.closeTimers.pop()();
    assert.ok(!page.drawerOpen());
    page.win.close();
  });

  // A second click within the double-click time, seen by the click count or by the time since the
  // first click, renames a category and leaves all and none alone.
  for (const [name, detail] of [["counted", 2], ["timed", 1]]) {
    it(`a second click (${name}) on a category renames it; on all and none it only closes`, async () => {
      const page = await catPage();
      toggleSidebar(page.app, true);
      page.click("c1");
      page.click("c1", detail);
      await settle();
      assert.ok(page.promptShown());
      assert.equal(page.$("promptBody").querySelector("input").value, "A");
      page.$("promptBody").querySelector("input").value = "  Б  ";
      page.$("promptFoot").lastChild.click();
      await settle();
      assert.deepEqual(page.fake.calls.find((c) => c.name === "rename_category").args, { id: "c1", name: "Б" });
      assert.equal(page.item("c1").querySelector(".cat-name").textContent, "Б");
      assert.equal(page.$("libTitle").textContent, "Б");

      page.click("none");
      page.click("none", detail);
      await settle();
      assert.ok(!page.promptShown());
      assert.ok(!page.drawerOpen());
      page.win.close();
    });
  }

  it("a failed rename is toasted and reloads nothing", async () => {
    const page = await catPage();
    page.fake.on("rename_category", () => {
      throw "http_500";
    });
    page.click("c1");
    page.click("c1", 2);
    await settle();
    const before = page.fake.calls.length;
    page.$("promptFoot").lastChild.click();
    await settle();
    assert.deepEqual(page.fake.names().slice(before), ["rename_category"]);
    assert.equal(page.$("toast").textContent, "Ошибка сети или сервер недоступен");
    page.win.close();
  });

  it("creating: a Latin case twin adds nothing, a Cyrillic one is new; a failure is toasted", async () => {
    const page = await catPage({ categories: [{ id: "c1", name: "Books" }, { id: "c2", name: "Книги" }] });
    for (const name of ["books", "книги"]) {
      page.$("addCatBtn").click();
      await settle();
      page.$("promptBody").querySelector("input").value = name;
      page.$("promptFoot").lastChild.click();
      await settle();
    }
    assert.deepEqual(page.items().slice(2).map((n) => n.querySelector(".cat-name").textContent), ["Books", "Книги", "книги"]);
    assert.equal(page.app.state.currentCat, "all");
    page.fake.on("create_category", () => {
      throw "bad_name";
    });
    page.$("addCatBtn").click();
    await settle();
    page.$("promptBody").querySelector("input").value = "x";
    page.$("promptFoot").lastChild.click();
    await settle();
    assert.equal(page.$("toast").textContent, "Название не может быть пустым");
    page.win.close();
  });

  it("the header follows the chosen category's new name on a reload, and only that one's", async () => {
    const page = await catPage();
    page.click("c1");
    page.fake.world.categories = [{ id: "c1", name: "<i>A2</i>" }, { id: "c2", name: "Другое" }];
    await refreshData(page.app);
    assert.equal(page.$("libTitle").textContent, "<i>A2</i>");
    assert.equal(page.doc.querySelectorAll("#libTitle i").length, 0);
    page.click("all");
    page.fake.world.categories = [{ id: "c1", name: "A3" }];
    await refreshData(page.app);
    assert.equal(page.$("libTitle").textContent, "Все документы");
    page.win.close();
  });

  it("a filter on a category that is gone falls back to all after the reload", async () => {
    const page = await catPage();
    page.click("c1");
    page.fake.world.categories = [{ id: "41", name: "A" }];
    await refreshData(page.app);
    await page.app.library.drawn;
    assert.equal(page.app.state.currentCat, "all");
    assert.ok(page.item("all").classList.contains("active"));
    assert.equal(page.doc.querySelectorAll("#docGrid tbody tr").length, 3);
    assert.equal(page.$("libTitle").textContent, "Библиотека");
    page.win.close();
  });
});
