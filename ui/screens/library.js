// The library view: the local documents of the current category as a table or as cards, sorted
// by a column, the cloud documents not on this machine yet, reading progress and the progress of
// audio preparation. Long lists draw their first screenful at once and the rest in slices.
import { isolated, textDirection } from "../direction.js";
import { clear, el } from "../dom.js";
import { fmtBytes, fmtSymbols } from "../frame.js";
import { t } from "../i18n.js";
import { isUploadsCopy, uploadingFiles } from "../session.js";
import { deletingRemoteIds, downloadCloud, isDeleting, openDocMenu } from "./docmenu.js";
import { openDoc } from "./reader.js";

export const SORT_KEYS = ["title", "nChars", "size", "ext", "added"];
const TEXT_KEYS = new Set(["title", "ext"]);

// Entries drawn at once; the rest follow in slices of SLICE, one slice per frame.
const FIRST_SLICE = 60;
const SLICE = 500;

export function installLibrary(app) {
  const prefs = readViewPrefs(app.win);
  app.state.viewMode = prefs.viewMode;
  app.state.sortState = prefs.sortState;
  app.library = {
    gen: 0, // counts full redraws; a slice of an older one stops
    entries: new Map(), // document id -> drawn entry {node, d}
    patchIds: new Set(), // documents whose progress changed since the last frame
    patchScheduled: false,
    drawn: Promise.resolve(),
  };
  app.hooks.renderDocs = renderDocs;
  app.hooks.audioProgress = patchDocProgress;
}

export function bindLibrary(app) {
  app.$("viewTableBtn").addEventListener("click", () => setViewMode(app, "table"));
  app.$("viewCardsBtn").addEventListener("click", () => setViewMode(app, "cards"));
  updateViewSwitch(app);
}

function storage(win) {
  try {
    return win.localStorage || null;
  } catch (e) {
    return null;
  }
}

export function readViewPrefs(win) {
  const prefs = { viewMode: "table", sortState: { key: "added", dir: "desc" } };
  try {
    const store = storage(win);
    if (!store) return prefs;
    if (store.getItem("zelt.view") === "cards") prefs.viewMode = "cards";
    const key = store.getItem("zelt.sortKey");
    if (SORT_KEYS.includes(key)) prefs.sortState.key = key;
    const dir = store.getItem("zelt.sortDir");
    if (dir === "asc" || dir === "desc") prefs.sortState.dir = dir;
  } catch (e) {
    // Defaults stay.
  }
  return prefs;
}

export function saveViewSort(app) {
  try {
    const store = storage(app.win);
    if (!store) return;
    store.setItem("zelt.view", app.state.viewMode);
    store.setItem("zelt.sortKey", app.state.sortState.key);
    store.setItem("zelt.sortDir", app.state.sortState.dir);
  } catch (e) {
    // Not saved this time.
  }
}

export function setViewMode(app, mode) {
  app.state.viewMode = mode === "cards" ? "cards" : "table";
  saveViewSort(app);
  updateViewSwitch(app);
  renderDocs(app);
}

export function updateViewSwitch(app) {
  app.$("viewTableBtn").classList.toggle("active", app.state.viewMode !== "cards");
  app.$("viewCardsBtn").classList.toggle("active", app.state.viewMode === "cards");
}

export function onSortClick(app, key) {
  const sort = app.state.sortState;
  if (sort.key === key) sort.dir = sort.dir === "asc" ? "desc" : "asc";
  else {
    sort.key = key;
    sort.dir = TEXT_KEYS.has(key) ? "asc" : "desc";
  }
  saveViewSort(app);
  renderDocs(app);
}

function textOf(value) {
  return value === undefined || value === null ? "" : String(value);
}

function numberOf(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

function sortKeyOf(d, key) {
  if (key === "title") return textOf(d.title).toLowerCase();
  if (key === "ext") return textOf(d.ext);
  if (key === "added") return textOf(d.addedAt);
  return numberOf(d[key]);
}

// A sorted copy. Keys are computed once per entry; ties keep the order of the list.
export function sortedDocs(app, list) {
  const { key, dir } = app.state.sortState;
  const factor = dir === "asc" ? 1 : -1;
  const text = typeof sortKeyOf({}, key) === "string";
  const keyed = list.map((d, i) => ({ k: sortKeyOf(d, key), i, d }));
  keyed.sort((a, b) => {
    let c;
    if (text) c = a.k < b.k ? -1 : a.k > b.k ? 1 : 0;
    else c = a.k - b.k;
    return c * factor || a.i - b.i;
  });
  return keyed.map((x) => x.d);
}

// The local documents under the current filter.
export function filteredDocs(state) {
  const cat = state.currentCat;
  if (cat === "all") return state.docs.slice();
  if (cat === "none") return state.docs.filter((d) => d.categoryId === null || d.categoryId === undefined || d.categoryId === "");
  return state.docs.filter((d) => d.categoryId === cat);
}

// The cloud documents that no local document holds, by title in the locale's order. Copies in
// flux are left out (unsettled, from unsettledCloud): offered for download, they would give two
// entries linked to one copy, or bring back a document whose copy is on its way out.
export function cloudOnlyDocs(state, unsettled = { uploading: [], deleting: new Set() }) {
  const local = new Set();
  for (const d of state.docs) if (d.remoteId !== null && d.remoteId !== undefined) local.add(d.remoteId);
  return state.cloudDocs
    .filter((c) => !local.has(c.id) && !unsettled.deleting.has(c.id) && !isUploadsCopy(c, unsettled.uploading))
    .map((c) => ({ k: textOf(c.title).toLowerCase(), c }))
    .sort((a, b) => a.k.localeCompare(b.k))
    .map((x) => x.c);
}

// What the page is doing to cloud copies right now: the files its uploads are sending
// ({title, author, ext, size}), and the copies whose delete waits on the service. The program
// leaves out of list_cloud_docs the copies of all its work under way, whichever page load or
// session began it.
export function unsettledCloud(app) {
  return { uploading: uploadingFiles(app), deleting: deletingRemoteIds(app) };
}

export function progressPercent(d) {
  const chunks = numberOf(d.nChunks);
  const at = numberOf(d.progressChunk);
  if (chunks <= 0 || at <= 0) return null;
  return Math.min(100, Math.max(0, Math.round((100 * (at + 1)) / chunks)));
}

function audioProgressOf(app, id) {
  const p = app.state.audioDlProg.get(id);
  return p && Number(p.total) > 0 ? p : null;
}

export function renderDocs(app) {
  const { state } = app;
  const grid = app.$("docGrid");
  if (!grid) return;
  const lib = app.library;
  const perf = app.win.performance;
  if (perf && perf.mark) perf.mark("library-draw-start");
  lib.gen++;
  lib.entries.clear();
  clear(grid);
  const local = sortedDocs(app, filteredDocs(state));
  const cloud = cloudOnlyDocs(state, unsettledCloud(app));
  const shownCloud = state.currentCat === "all" ? cloud : [];
  if (state.viewMode === "cards") renderDocsCards(app, grid, local, shownCloud);
  else renderDocsTable(app, grid, local, shownCloud);
  if (local.length === 0 && cloud.length === 0) {
    grid.append(el(app.doc, "div", { className: "muted empty-line", text: t("emptyLibrary") }));
  }
}

// Appends the entries that makers build: the first screenful now, the rest one slice per frame.
// lib.drawn settles when the last one is in (or a newer redraw took over).
function drawEntries(app, container, makers) {
  const lib = app.library;
  const gen = lib.gen;
  const perf = app.win.performance;
  const append = (from, to) => {
    const frag = app.doc.createDocumentFragment();
    for (let i = from; i < to; i++) frag.append(makers[i]());
    container.append(frag);
  };
  const first = Math.min(makers.length, FIRST_SLICE);
  append(0, first);
  if (perf && perf.mark) perf.mark("library-first-slice");
  if (first >= makers.length) {
    if (perf && perf.mark) perf.mark("library-drawn");
    lib.drawn = Promise.resolve();
    return;
  }
  const frame = app.win.requestAnimationFrame ? (fn) => app.win.requestAnimationFrame(fn) : (fn) => app.win.setTimeout(fn, 0);
  lib.drawn = new Promise((resolve) => {
    let next = first;
    const step = () => {
      if (gen !== lib.gen) return resolve();
      const end = Math.min(makers.length, next + SLICE);
      append(next, end);
      next = end;
      if (next < makers.length) frame(step);
      else {
        if (perf && perf.mark) perf.mark("library-drawn");
        resolve();
      }
    };
    frame(step);
  });
}

export function sortableHead(app, label, key) {
  const sort = app.state.sortState;
  const head = el(app.doc, "th", { text: label, dataset: { sort: key } });
  if (sort.key === key) head.append(el(app.doc, "span", { className: "arrow", text: sort.dir === "asc" ? "▲" : "▼" }));
  head.addEventListener("click", () => onSortClick(app, key));
  return head;
}

export function renderDocsTable(app, grid, list, cloudList) {
  const { doc } = app;
  grid.classList.add("as-table");
  const headRow = el(doc, "tr", {}, [
    sortableHead(app, t("colTitle"), "title"),
    sortableHead(app, t("symbols"), "nChars"),
    sortableHead(app, t("colSize"), "size"),
    sortableHead(app, t("colFormat"), "ext"),
    sortableHead(app, t("colAdded"), "added"),
    el(doc, "th", { className: "no-sort", text: t("colProgress") }),
    el(doc, "th", { className: "no-sort" }),
  ]);
  const body = el(doc, "tbody");
  const table = el(doc, "table", { className: "doc-table" }, [el(doc, "thead", {}, [headRow]), body]);
  grid.append(el(doc, "div", { className: "doc-table-wrap" }, [table]));
  const makers = list.map((d) => () => entry(app, d, false, docRow));
  if (cloudList.length > 0) {
    makers.push(() => el(doc, "tr", { className: "table-sep" }, [el(doc, "td", { text: t("cloudSection"), attrs: { colspan: 7 } })]));
    for (const c of cloudList) makers.push(() => docRow(app, c, true));
  }
  drawEntries(app, body, makers);
}

export function renderDocsCards(app, grid, list, cloudList) {
  grid.classList.remove("as-table");
  const makers = list.map((d) => () => entry(app, d, false, docCard));
  if (cloudList.length > 0) {
    makers.push(() => el(app.doc, "div", { className: "form-sep cloud-head", text: t("cloudSection") }));
    for (const c of cloudList) makers.push(() => docCard(app, c, true));
  }
  drawEntries(app, grid, makers);
}

// A local entry, remembered so that a progress event can redraw it alone.
function entry(app, d, cloud, make) {
  const node = make(app, d, cloud);
  app.library.entries.set(d.id, { node, d, make });
  return node;
}

function titleLink(app, d, cloud) {
  const title = el(app.doc, "span", { className: "doc-title", text: textOf(d.title) || "—", attrs: { dir: textDirection(d.title) } });
  title.addEventListener("click", () => (cloud ? downloadCloud(app, d.id) : openDoc(app, d.id)));
  return title;
}

export function docRow(app, d, cloud) {
  const { doc } = app;
  const badges = docBadges(app, d, cloud);
  const progress = progressRow(app, d, cloud);
  const chars = !cloud && numberOf(d.nChars) > 0 ? fmtSymbols(d.nChars) : "—";
  const num = (content) => el(doc, "td", { className: "num" }, [content]);
  return el(doc, "tr", { dataset: cloud ? {} : { docId: d.id } }, [
    el(doc, "td", {}, [titleLink(app, d, cloud), badges.childElementCount > 0 ? badges : null]),
    num(chars),
    num(fmtBytes(numberOf(d.size))),
    num(textOf(d.ext).toUpperCase()),
    num(cloud ? "" : textOf(d.addedAt).slice(0, 10)),
    num(progress || "—"),
    el(doc, "td", { className: "row-actions" }, [listenButton(app, d, cloud), cloud ? null : menuButton(app, d, cloud)]),
  ]);
}

export function docCard(app, d, cloud) {
  const { doc } = app;
  const meta = [];
  if (textOf(d.author)) meta.push(isolated(textOf(d.author)));
  meta.push(textOf(d.ext).toUpperCase());
  if (!cloud && numberOf(d.nChars) > 0) meta.push(fmtSymbols(d.nChars) + " " + t("symbolsShort"));
  meta.push(fmtBytes(numberOf(d.size)));
  const prog = cloud ? null : audioProgressOf(app, d.id);
  return el(doc, "div", { className: "doc-card", dataset: cloud ? {} : { docId: d.id } }, [
    titleLink(app, d, cloud),
    el(doc, "div", { className: "doc-meta", text: meta.join(" · ") }),
    docBadges(app, d, cloud),
    progressRow(app, d, cloud),
    prog ? el(doc, "div", { className: "progress-mini", text: t("downloadingAudio", prog.done, prog.total) }) : null,
    el(doc, "div", { className: "doc-actions" }, [listenButton(app, d, cloud), cloud ? null : menuButton(app, d, cloud)]),
  ]);
}

export function docBadges(app, d, cloud) {
  const { doc } = app;
  const box = el(doc, "div", { className: "doc-badges" });
  if (!cloud) {
    const inCloud = d.remoteId !== null && d.remoteId !== undefined;
    box.append(el(doc, "span", { className: inCloud ? "badge cloud" : "badge", text: t(inCloud ? "inCloud" : "notInCloud") }));
    if (d.audioReady === true) box.append(el(doc, "span", { className: "badge cloud", text: "♪ offline" }));
    if (isDeleting(app, d.id)) box.append(el(doc, "span", { className: "badge", text: t("deletingDoc") }));
  }
  const prog = audioProgressOf(app, d.id);
  if (prog) box.append(el(doc, "span", { className: "badge", text: t("downloadingAudio", prog.done, prog.total) }));
  return box;
}

export function progressRow(app, d, cloud) {
  if (cloud) return null;
  const pct = progressPercent(d);
  if (pct === null) return null;
  const { doc } = app;
  const fill = el(doc, "div");
  fill.style.width = pct + "%";
  return el(doc, "div", { className: "doc-progress-row" }, [el(doc, "div", { className: "doc-progress" }, [fill]), el(doc, "span", { className: "doc-progress-pct", text: pct + "%" })]);
}

export function listenButton(app, d, cloud) {
  const text = cloud ? "⬇ " + t("download") : t(numberOf(d.progressChunk) > 0 ? "continueReading" : "read");
  const button = el(app.doc, "button", { className: "btn primary small", text, attrs: { type: "button", disabled: !cloud && isDeleting(app, d.id) } });
  button.addEventListener("click", () => (cloud ? downloadCloud(app, d.id) : openDoc(app, d.id)));
  return button;
}

export function menuButton(app, d, cloud) {
  const button = el(app.doc, "button", { className: "btn ghost small", text: "⋯", attrs: { type: "button", title: t("menu"), disabled: isDeleting(app, d.id) } });
  button.addEventListener("click", (ev) => {
    ev.stopPropagation();
    openDocMenu(app, button, d, cloud);
  });
  return button;
}

// An audio progress event redraws only that document's entry, at most once per frame.
export function patchDocProgress(app, docId) {
  const lib = app.library;
  lib.patchIds.add(docId);
  if (lib.patchScheduled) return;
  lib.patchScheduled = true;
  const run = () => {
    lib.patchScheduled = false;
    const ids = Array.from(lib.patchIds);
    lib.patchIds.clear();
    for (const id of ids) {
      const drawn = lib.entries.get(id);
      if (!drawn || !drawn.node.isConnected) continue;
      const node = drawn.make(app, drawn.d, false);
      drawn.node.replaceWith(node);
      drawn.node = node;
    }
  };
  if (app.win.requestAnimationFrame) app.win.requestAnimationFrame(run);
  else app.win.setTimeout(run, 0);
}
