// The reader: one document as a column of its chunks, the contents panel beside it, the search
// bar above and the player bar below.
//
// A long book is not drawn whole: the chunks are grouped in pages, and only pages near the
// visible part of the column hold chunk elements; the others are empty boxes of their measured
// (or, before the first drawing, estimated) height. `chunkEls` holds the drawn chunks only, so
// whatever goes to a chunk calls ensureChunk first.
import { textDirection, setTextDirection } from "../direction.js";
import { el, clear, setHidden, setText } from "../dom.js";
import { mapErr, refreshData, show, toast } from "../frame.js";
import { t } from "../i18n.js";
import { applyVolume, jumpTo, prefetchAhead, renderPlayer, renderSpeed, stopAudio } from "./player.js";
import { markCurrentHit, resetSearch } from "./search.js";
import { fillPlayerRole, fillVoiceSelect } from "./voices.js";

export const PAGE_SIZE = 200;
const NARROW = 720;

export function installReader(app) {
  Object.assign(app.state, {
    chunkEls: new Map(), // chunk index -> element, drawn chunks only
    currentChunkEl: null,
    pages: [], // {box, drawn}
    tocActive: -1,
    openRun: 0, // the latest openDoc; an older reply is dropped
    windowFrame: 0,
  });
}

const scroller = (app) => app.$("chunkView").parentElement;

export async function openDoc(app, id) {
  const { state, $ } = app;
  const run = ++state.openRun;
  let payload;
  try {
    payload = await app.bridge.invoke("get_doc", { docId: id });
  } catch (e) {
    if (run === state.openRun) toast(app, mapErr(e));
    return;
  }
  if (run !== state.openRun) return;
  try {
    if (!payload || typeof payload !== "object" || !payload.meta) throw "doc_content_missing";
    if (!Array.isArray(payload.chunks)) payload.chunks = [];
    if (!Array.isArray(payload.toc)) payload.toc = [];
    state.doc = payload;
    const last = Math.max(0, payload.chunks.length - 1);
    const saved = Math.max(0, Math.trunc(Number(payload.meta.progressChunk)) || 0);
    state.curChunk = Math.min(saved, last);
    resetSearch(app);
    const title = payload.meta.title || id;
    setText($("readerTitle"), title);
    setTextDirection($("readerTitle"), title);
    show(app, "reader");
    renderToc(app);
    buildChunkView(app);
    renderPlayer(app);
    applyVolume(app);
    fillVoiceSelect(app, $("voiceSel"), state.settings.voice);
    $("voiceSel").setAttribute("title", t("voice"));
    fillPlayerRole(app);
    renderSpeed(app);
    $("volumeSlider").value = String(state.settings.volume);
    prefetchAhead(app, state.curChunk, 3);
  } catch (e) {
    toast(app, mapErr(e));
  }
}

export function closeReader(app) {
  const { state } = app;
  stopAudio(app);
  state.openRun++;
  resetSearch(app);
  state.doc = null;
  state.chunkEls = new Map();
  state.currentChunkEl = null;
  state.pages = [];
  clear(app.$("chunkView"));
  refreshData(app).catch(() => {});
  show(app, "library");
}

// A rough height of a chunk not drawn yet; pages are measured once drawn.
function estimateHeight(ch) {
  const len = typeof ch.text === "string" ? ch.text.length : 0;
  const lines = Math.max(1, Math.ceil(len / 85));
  return 18 + lines * 23 + (ch.heading > 0 ? 14 : 0);
}

export function buildChunkView(app) {
  const { state, doc } = app;
  const view = app.$("chunkView");
  clear(view);
  state.chunkEls = new Map();
  state.currentChunkEl = null;
  state.pages = [];
  state.tocActive = -1;
  const chunks = state.doc.chunks;
  const fragment = doc.createDocumentFragment();
  for (let start = 0; start < chunks.length; start += PAGE_SIZE) {
    const box = el(doc, "div", { className: "chunk-page", dataset: { page: state.pages.length } });
    let height = 0;
    for (let i = start; i < Math.min(chunks.length, start + PAGE_SIZE); i++) height += estimateHeight(chunks[i]);
    box.style.height = height + "px";
    state.pages.push({ box, drawn: false });
    fragment.append(box);
  }
  view.append(fragment);
  updateChunkView(app, true);
}

function drawPage(app, p) {
  const { state } = app;
  const page = state.pages[p];
  if (!page || page.drawn) return;
  const box = page.box;
  const sc = scroller(app);
  const above = box.getBoundingClientRect().bottom <= sc.getBoundingClientRect().top;
  const before = box.offsetHeight;
  const fragment = app.doc.createDocumentFragment();
  const end = Math.min(state.doc.chunks.length, (p + 1) * PAGE_SIZE);
  for (let i = p * PAGE_SIZE; i < end; i++) fragment.append(makeChunkEl(app, i));
  box.style.height = "";
  box.replaceChildren(fragment);
  page.drawn = true;
  // A page drawn above the visible part keeps what is visible in place.
  if (above) sc.scrollTop += box.offsetHeight - before;
}

function dropPage(app, p) {
  const { state } = app;
  const page = state.pages[p];
  if (!page || !page.drawn) return;
  const box = page.box;
  box.style.height = box.offsetHeight + "px";
  const end = Math.min(state.doc.chunks.length, (p + 1) * PAGE_SIZE);
  for (let i = p * PAGE_SIZE; i < end; i++) {
    const chunkEl = state.chunkEls.get(i);
    if (chunkEl && chunkEl === state.currentChunkEl) state.currentChunkEl = null;
    state.chunkEls.delete(i);
  }
  clear(box);
  page.drawn = false;
}

// Draws the page that holds chunk i; answers its element, or null.
export function ensureChunk(app, i) {
  const { state } = app;
  if (!state.doc) return null;
  if (!state.chunkEls.has(i)) drawPage(app, Math.floor(i / PAGE_SIZE));
  return state.chunkEls.get(i) || null;
}

// Draws the pages near the visible part of the column and empties those far from it.
export function updateWindow(app) {
  const { state } = app;
  if (!state.doc || state.pages.length < 2) return;
  const sc = scroller(app);
  const height = sc.clientHeight;
  if (!height) return; // not laid out (hidden)
  const top = sc.getBoundingClientRect().top;
  const rects = state.pages.map((page) => page.box.getBoundingClientRect());
  rects.forEach((r, p) => {
    const near = r.bottom >= top - height && r.top <= top + 2 * height;
    const far = r.bottom < top - 4 * height || r.top > top + 5 * height;
    if (near) drawPage(app, p);
    else if (far) dropPage(app, p);
  });
}

function scheduleWindow(app) {
  if (app.state.windowFrame) return;
  app.state.windowFrame = app.win.requestAnimationFrame(() => {
    app.state.windowFrame = 0;
    updateWindow(app);
  });
}

export function makeChunkEl(app, i) {
  const { state } = app;
  const ch = state.doc.chunks[i];
  // A chunk reads in the direction of most of its letters: a Hebrew paragraph that opens with a
  // Latin word still starts at the right.
  const node = el(app.doc, "div", { className: "chunk", attrs: { dir: textDirection(ch.text) }, dataset: { idx: i } });
  if (ch.skip) node.classList.add("skipped");
  const level = Number(ch.heading) || 0;
  if (level > 0) node.classList.add("head", "h" + Math.min(level, 3));
  if (ch.skip) node.append("— ");
  const ranges = state.searchState ? state.searchState.map.get(i) : undefined;
  fillChunk(app, node, ch, ranges);
  state.chunkEls.set(i, node);
  if (i === state.curChunk) {
    node.classList.add("current");
    state.currentChunkEl = node;
  }
  markCurrentHit(app, i, node);
  return node;
}

function clampOffset(value, max) {
  const n = Math.trunc(Number(value));
  return Number.isFinite(n) ? Math.min(max, Math.max(0, n)) : 0;
}

// Writes chunk ch's text into node with its omitted spans, and search hits (sorted [start, end)
// ranges of the chunk text) as marks. Offsets outside the text are clipped, and text already
// written is never written again.
export function fillChunk(app, node, ch, hlRanges) {
  const text = typeof ch.text === "string" ? ch.text : "";
  const showOmitted = Boolean(app.state.settings && app.state.settings.showOmitted);
  const ranges = Array.isArray(hlRanges) ? hlRanges : [];
  const doc = app.doc;

  const emit = (into, from, to) => {
    if (to <= from) return;
    let cur = from;
    ranges.forEach(([s, e], k) => {
      if (e <= from || s >= to) return;
      const cs = Math.max(s, cur);
      const ce = Math.min(e, to);
      if (ce <= cs) return;
      if (cs > cur) into.append(text.slice(cur, cs));
      into.append(el(doc, "mark", { className: "search-hit", text: text.slice(cs, ce), dataset: { hit: k } }));
      cur = ce;
    });
    if (cur < to) into.append(text.slice(cur, to));
  };

  const entries = (Array.isArray(ch.omitted) ? ch.omitted : [])
    .filter((o) => o && typeof o === "object")
    .map((o) => ({ o, at: clampOffset(o.at, text.length) }))
    .sort((a, b) => a.at - b.at);
  let pos = 0;
  for (const { o, at } of entries) {
    const len = Math.max(0, Math.trunc(Number(o.len)) || 0);
    const s = typeof o.s === "string" ? o.s : "";
    if (len > 0) {
      if (at > pos) emit(node, pos, at);
      const start = Math.max(at, pos);
      const end = Math.min(at + len, text.length);
      const span = el(doc, "span", { className: "omitted" });
      emit(span, start, end);
      if (span.childNodes.length) node.append(span);
      pos = Math.max(pos, end);
    } else if (o.kind === "bullet") {
      if (at > pos) {
        emit(node, pos, at);
        pos = at;
      }
      node.append(el(doc, "span", { className: "bullet", text: s || "•" }));
    } else if (showOmitted && (o.kind === "img" || s)) {
      if (at > pos) {
        emit(node, pos, at);
        pos = at;
      }
      const img = o.kind === "img";
      const content = img ? (s ? s.split("\uFFFC").join("🖼") : "🖼") : s;
      if (content) node.append(el(doc, "span", { className: "omitted", text: content, attrs: { title: img ? t("omittedImage") : null } }));
    }
  }
  if (pos < text.length) emit(node, pos, text.length);
}

// Scrolls node to the middle of the column: smoothly when it is near, at once when it is far,
// since a smooth scroll across the book would draw every page on the way.
export function scrollToCentre(app, node) {
  if (typeof node.scrollIntoView !== "function") return;
  const view = scroller(app).getBoundingClientRect();
  const r = node.getBoundingClientRect();
  const reach = 2 * view.height;
  const near = r.bottom >= view.top - reach && r.top <= view.bottom + reach;
  node.scrollIntoView({ block: "center", behavior: near ? "smooth" : "auto" });
}

export function updateChunkView(app, force) {
  const { state } = app;
  if (!state.doc) return;
  if (state.currentChunkEl) state.currentChunkEl.classList.remove("current");
  state.currentChunkEl = null;
  const node = ensureChunk(app, state.curChunk);
  if (!node) return;
  node.classList.add("current");
  state.currentChunkEl = node;
  const box = scroller(app).getBoundingClientRect();
  const r = node.getBoundingClientRect();
  const inside = r.top >= box.top && r.bottom <= box.bottom;
  if (force || !inside) scrollToCentre(app, node);
  highlightToc(app);
  scheduleWindow(app);
}

export function renderToc(app) {
  const { state } = app;
  const list = app.$("tocList");
  clear(list);
  state.tocActive = -1;
  const toc = state.doc ? state.doc.toc : [];
  if (toc.length === 0) {
    list.append(el(app.doc, "div", { className: "muted small", text: t("noToc") }));
    return;
  }
  const fragment = app.doc.createDocumentFragment();
  toc.forEach((entry, idx) => {
    const level = Math.min(6, Math.max(1, Math.trunc(Number(entry.level)) || 1));
    fragment.append(el(app.doc, "div", { className: "toc-item l" + level, text: entry.title, attrs: { dir: textDirection(entry.title) }, dataset: { chunk: entry.chunk, idx } }));
  });
  list.append(fragment);
  highlightToc(app);
}

export function highlightToc(app) {
  const { state } = app;
  const toc = state.doc ? state.doc.toc : [];
  let active = -1;
  for (let k = 0; k < toc.length; k++) {
    if (Number(toc[k].chunk) > state.curChunk) break;
    active = k;
  }
  const items = app.$("tocList").querySelectorAll(".toc-item");
  if (active === state.tocActive && items.length) return;
  items.forEach((item, k) => item.classList.toggle("active", k === active));
  const changed = active !== state.tocActive;
  state.tocActive = active;
  if (changed && active > 0 && items[active] && typeof items[active].scrollIntoView === "function") {
    items[active].scrollIntoView({ block: "nearest" });
  }
}

function onTocClick(app, ev) {
  const item = ev.target.closest(".toc-item");
  if (!item || item.dataset.chunk === undefined) return;
  jumpTo(app, Number(item.dataset.chunk), true);
  if (app.win.innerWidth <= NARROW) setHidden(app.$("tocPanel"), true);
}

function onChunkClick(app, ev) {
  const selection = app.win.getSelection ? app.win.getSelection() : null;
  if (selection && !selection.isCollapsed && selection.toString() !== "") return;
  const node = ev.target.closest ? ev.target.closest(".chunk") : null;
  if (!node || node.dataset.idx === undefined) return;
  jumpTo(app, Number(node.dataset.idx), false);
}

export function bindReader(app) {
  const { $ } = app;
  $("backBtn").addEventListener("click", () => closeReader(app));
  $("tocBtn").addEventListener("click", () => $("tocPanel").classList.toggle("hidden"));
  $("tocList").addEventListener("click", (ev) => onTocClick(app, ev));
  $("chunkView").addEventListener("click", (ev) => onChunkClick(app, ev));
  scroller(app).addEventListener("scroll", () => scheduleWindow(app), { passive: true });
  app.win.addEventListener("resize", () => scheduleWindow(app));
}
