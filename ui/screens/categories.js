// The categories drawer: the category list with document counts, the library's filter, creating
// and renaming categories.
import { el, clear, setText } from "../dom.js";
import { mapErr, promptText, refreshData, toast, toggleSidebar } from "../frame.js";
import { t } from "../i18n.js";

// GTK's double-click time: a second click within it renames instead of closing the drawer.
export const DOUBLE_CLICK_MS = 400;

export function installCategories(app) {
  app.categoriesUi = { closeTimer: null, lastClick: null };
  app.hooks.renderCategories = renderCategories;
}

export function bindCategories(app) {
  app.$("addCatBtn").addEventListener("click", () => onAddCategory(app));
}

function isEmptyCategory(id) {
  return id === null || id === undefined || id === "";
}

export function categoryCounts(state) {
  const counts = new Map([
    ["all", state.docs.length],
    ["none", 0],
  ]);
  for (const c of state.categories) counts.set(c.id, 0);
  for (const d of state.docs) {
    const key = isEmptyCategory(d.categoryId) ? "none" : d.categoryId;
    if (counts.has(key)) counts.set(key, counts.get(key) + 1);
  }
  return counts;
}

export function renderCategories(app) {
  const { state, doc } = app;
  const list = app.$("catList");
  if (!list) return;
  // A filter on a category that is gone (another account, ids changed by the sync) shows all.
  const cat = state.currentCat;
  const current = state.categories.find((c) => c.id === cat);
  if (cat !== "all" && cat !== "none" && !current) {
    state.currentCat = "all";
    setText(app.$("libTitle"), t("library"));
  }
  // The header names the chosen category as it is now: a rename shows at once.
  if (current) setText(app.$("libTitle"), String(current.name));
  clear(list);
  const counts = categoryCounts(state);
  const entries = [
    { id: "all", name: t("allDocs"), category: null },
    { id: "none", name: t("noCategory"), category: null },
    ...state.categories.map((c) => ({ id: c.id, name: String(c.name), category: c })),
  ];
  for (const entry of entries) {
    const row = el(doc, "div", { className: "cat-item" + (entry.id === state.currentCat ? " active" : ""), dataset: { cat: entry.id } }, [
      el(doc, "span", { className: "cat-name", text: entry.name }),
      el(doc, "span", { className: "cnt", text: counts.get(entry.id) || 0 }),
    ]);
    row.addEventListener("click", (ev) => onCategoryClick(app, entry, ev));
    list.append(row);
  }
}

// A click selects at once; the drawer closes only when no second click follows within the
// double-click time, and a second click on a category renames it. The list is not rebuilt on a
// click, so the second click lands on the same row.
export function onCategoryClick(app, entry, ev) {
  const ui = app.categoriesUi;
  const now = Date.now();
  const last = ui.lastClick;
  const second = (ev && ev.detail >= 2) || (last && last.id === entry.id && now - last.at <= DOUBLE_CLICK_MS);
  app.win.clearTimeout(ui.closeTimer);
  ui.closeTimer = null;
  if (second) {
    ui.lastClick = null;
    if (entry.category) renameCategory(app, entry.category);
    else toggleSidebar(app, false);
    return;
  }
  ui.lastClick = { id: entry.id, at: now };
  selectCategory(app, entry);
  ui.closeTimer = app.win.setTimeout(() => {
    ui.closeTimer = null;
    ui.lastClick = null;
    toggleSidebar(app, false);
  }, DOUBLE_CLICK_MS);
}

function selectCategory(app, entry) {
  app.state.currentCat = entry.id;
  setText(app.$("libTitle"), entry.name);
  for (const row of app.$("catList").querySelectorAll(".cat-item")) row.classList.toggle("active", row.dataset.cat === entry.id);
  app.hooks.renderDocs(app);
}

async function renameCategory(app, category) {
  const name = await promptText(app, t("renameCategory"), t("newCategoryName"), category.name, t("save"));
  if (!name) return;
  try {
    await app.bridge.invoke("rename_category", { id: category.id, name });
  } catch (e) {
    toast(app, mapErr(e));
    return;
  }
  await refreshData(app).catch((e) => toast(app, mapErr(e)));
}

export async function onAddCategory(app) {
  const name = await promptText(app, t("addCategory"), t("newCategoryName"), "", t("save"));
  if (!name) return;
  try {
    await app.bridge.invoke("create_category", { name });
    await refreshData(app);
  } catch (e) {
    toast(app, mapErr(e));
  }
}
