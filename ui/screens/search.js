// In-document search: finds a text in the open document's chunks ignoring case, marks the hits,
// counts them and steps through them. Only chunks whose hits change are drawn again.
import { setHidden, setText } from "../dom.js";
import { ensureChunk, fillChunk, scrollToCentre } from "./reader.js";

function emptyState(folded) {
  return {
    open: false,
    query: "",
    appliedQuery: "",
    map: new Map(), // chunk index -> sorted [start, end) ranges
    flat: [], // {chunk, idx} in document order
    total: 0,
    cur: -1,
    curMark: null,
    debounce: null,
    folded, // {doc, texts}: the chunk texts folded once per opening
  };
}

export function installSearch(app) {
  app.state.searchState = emptyState(null);
}

// Lower-cases each character to a form of the same length in UTF-16 units, so that offsets
// found in the folded text are offsets in the text itself ("İ" would otherwise grow to two).
const foldCache = new Map();
function foldChar(c) {
  let f = foldCache.get(c);
  if (f === undefined) {
    const lower = c.toLowerCase();
    if (lower.length === c.length) f = lower;
    else {
      const first = String.fromCodePoint(lower.codePointAt(0));
      f = first.length === c.length ? first : c;
    }
    foldCache.set(c, f);
  }
  return f;
}

export function foldCase(text) {
  const s = String(text);
  let out = "";
  for (const c of s) out += c.charCodeAt(0) < 0x80 ? c.toLowerCase() : foldChar(c);
  return out;
}

function foldedTexts(app) {
  const ss = app.state.searchState;
  const doc = app.state.doc;
  if (!ss.folded || ss.folded.doc !== doc) {
    ss.folded = { doc, texts: doc.chunks.map((ch) => foldCase(typeof ch.text === "string" ? ch.text : "")) };
  }
  return ss.folded.texts;
}

export function computeMatches(app, query) {
  const map = new Map();
  if (!app.state.doc || !query) return map;
  const needle = foldCase(query);
  const texts = foldedTexts(app);
  texts.forEach((text, i) => {
    const ranges = [];
    for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + needle.length)) {
      ranges.push([at, at + needle.length]);
    }
    if (ranges.length) map.set(i, ranges);
  });
  return map;
}

const sameRanges = (a, b) => JSON.stringify(a || []) === JSON.stringify(b || []);

export function applySearch(app) {
  const { state, $ } = app;
  if (!state.doc) return;
  const ss = state.searchState;
  const query = $("searchInput").value.trim();
  ss.query = query;
  ss.appliedQuery = query;
  const old = ss.map;
  const next = computeMatches(app, query);
  const touched = new Set([...old.keys(), ...next.keys()]);
  ss.map = next;
  ss.cur = -1;
  ss.curMark = null;
  for (const i of touched) if (!sameRanges(old.get(i), next.get(i))) renderChunkContent(app, i, next.get(i) || []);
  ss.flat = [];
  for (const i of [...next.keys()].sort((a, b) => a - b)) next.get(i).forEach((_, idx) => ss.flat.push({ chunk: i, idx }));
  ss.total = ss.flat.length;
  updateSearchCount(app);
  if (ss.total > 0) gotoHit(app, 0);
}

export function renderChunkContent(app, i, ranges) {
  const { state } = app;
  const node = state.chunkEls.get(i);
  if (!node) return; // not drawn: its page draws it with the current hits
  const ch = state.doc.chunks[i];
  node.replaceChildren();
  if (ch.skip) node.append("— ");
  fillChunk(app, node, ch, ranges === undefined ? state.searchState.map.get(i) : ranges);
  markCurrentHit(app, i, node);
}

// Gives the marks of the current hit, when it lies in chunk i, their "search-cur" again.
export function markCurrentHit(app, i, node) {
  const ss = app.state.searchState;
  if (!ss || ss.cur < 0) return;
  const hit = ss.flat[ss.cur];
  if (!hit || hit.chunk !== i) return;
  const marks = node.querySelectorAll(`mark.search-hit[data-hit="${hit.idx}"]`);
  marks.forEach((m) => m.classList.add("search-cur"));
  ss.curMark = marks[0] || null;
}

export function updateSearchCount(app) {
  const ss = app.state.searchState;
  setText(app.$("searchCount"), ss.appliedQuery ? ss.cur + 1 + "/" + ss.total : "");
}

export function gotoHit(app, i) {
  const { state } = app;
  const ss = state.searchState;
  if (ss.total === 0) {
    updateSearchCount(app);
    return;
  }
  const n = ((i % ss.total) + ss.total) % ss.total;
  const prev = ss.flat[ss.cur];
  if (prev) {
    const prevEl = state.chunkEls.get(prev.chunk);
    if (prevEl) prevEl.querySelectorAll("mark.search-cur").forEach((m) => m.classList.remove("search-cur"));
  }
  ss.cur = n;
  ss.curMark = null;
  const hit = ss.flat[n];
  const node = ensureChunk(app, hit.chunk);
  if (node) {
    markCurrentHit(app, hit.chunk, node);
    if (ss.curMark) scrollToCentre(app, ss.curMark);
  }
  updateSearchCount(app);
}

function cancelPending(app) {
  const ss = app.state.searchState;
  if (ss.debounce) app.win.clearTimeout(ss.debounce);
  ss.debounce = null;
}

export function toggleSearch(app, force) {
  const { $ } = app;
  const ss = app.state.searchState;
  const open = typeof force === "boolean" ? force : !ss.open;
  setHidden($("searchBar"), !open);
  ss.open = open;
  $("searchBtn").classList.toggle("active", open);
  const input = $("searchInput");
  if (open) {
    input.focus();
    input.select();
  } else {
    cancelPending(app);
    input.value = "";
    applySearch(app);
  }
}

export function resetSearch(app) {
  const { $, state } = app;
  cancelPending(app);
  $("searchInput").value = "";
  setHidden($("searchBar"), true);
  $("searchBtn").classList.remove("active");
  const folded = state.searchState ? state.searchState.folded : null;
  state.searchState = emptyState(folded && folded.doc === state.doc ? folded : null);
  setText($("searchCount"), "");
}

function onSearchKey(app, ev) {
  const ss = app.state.searchState;
  if (ev.key === "Enter") {
    ev.preventDefault();
    cancelPending(app);
    if (app.$("searchInput").value.trim() !== ss.appliedQuery) applySearch(app);
    else gotoHit(app, ss.cur + (ev.shiftKey ? -1 : 1));
  } else if (ev.key === "Escape") {
    toggleSearch(app, false);
  }
}

export function bindSearch(app) {
  const { $ } = app;
  $("searchBtn").addEventListener("click", () => toggleSearch(app));
  $("searchClose").addEventListener("click", () => toggleSearch(app, false));
  $("searchPrev").addEventListener("click", () => gotoHit(app, app.state.searchState.cur - 1));
  $("searchNext").addEventListener("click", () => gotoHit(app, app.state.searchState.cur + 1));
  $("searchInput").addEventListener("input", () => {
    cancelPending(app);
    app.state.searchState.debounce = app.win.setTimeout(() => {
      app.state.searchState.debounce = null;
      applySearch(app);
    }, 200);
  });
  $("searchInput").addEventListener("keydown", (ev) => onSearchKey(app, ev));
  app.doc.addEventListener("keydown", (ev) => {
    if (!(ev.ctrlKey || ev.metaKey) || (ev.key !== "f" && ev.key !== "F")) return;
    if (app.$("reader").classList.contains("hidden")) return;
    ev.preventDefault();
    toggleSearch(app, true);
  });
}
