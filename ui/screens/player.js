// The player: reads the open document aloud chunk by chunk, fetches the next chunks' audio
// ahead, pauses before headings, saves the reading position, and applies speed and volume.
//
// Audio reaches the element as a blob: the web view plays no media from the program's own URI
// scheme, so each chunk's file is fetched through the scheme and played from an object URL,
// which is revoked whenever the source changes and when playback is stopped (stopAudio).
import { setText } from "../dom.js";
import { mapErr, toast } from "../frame.js";
import { t } from "../i18n.js";
import { updateChunkView } from "./reader.js";

export function installPlayer(app) {
  Object.assign(app.state, {
    playSeq: 0, // raised by every play request; a request that finds a newer number gives up
    headingWait: null, // the running pause before a heading: {timer, done}
    prefetchRun: 0, // raised by every new prefetch chain and by stopping; older chains end
    audioUrl: null, // the object URL the element plays now
  });
  app.hooks.bindAudio = bindAudio;
  app.hooks.stopAudio = stopAudio;
}

function chunksOf(app) {
  const doc = app.state.doc;
  return doc && Array.isArray(doc.chunks) ? doc.chunks : [];
}

export function nextPlayable(app, i, dir) {
  if (!app.state.doc) return -1;
  const chunks = chunksOf(app);
  for (let j = i + dir; j >= 0 && j < chunks.length; j += dir) if (!chunks[j].skip) return j;
  return -1;
}

function hasSource(audio) {
  return Boolean(audio && audio.getAttribute("src"));
}

function clampVolume(value) {
  const v = Number(value);
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 1;
}

export function applyVolume(app) {
  const audio = app.state.audio;
  if (audio) audio.volume = clampVolume(app.state.settings && app.state.settings.volume);
}

function pauseQuietly(audio) {
  try {
    if (audio) audio.pause();
  } catch (e) {
    // nothing to pause
  }
}

function revokeAudioUrl(app) {
  if (app.state.audioUrl) app.win.URL.revokeObjectURL(app.state.audioUrl);
  app.state.audioUrl = null;
}

// Stops everything the player does: running requests and prefetch chains are abandoned, the
// element is emptied and its object URL revoked. Closing the reader and signing out call it.
export function stopAudio(app) {
  const { state } = app;
  state.playSeq++;
  state.prefetchRun++;
  cancelHeadingWait(app);
  state.playing = false;
  state.loadingChunk = false;
  const audio = state.audio;
  if (audio) {
    pauseQuietly(audio);
    audio.removeAttribute("src");
    delete audio.dataset.chunk;
    try {
      audio.load();
    } catch (e) {
      // an element that cannot load holds nothing
    }
  }
  revokeAudioUrl(app);
}

async function fetchAudio(app, path) {
  const base = (app.state.boot && app.state.boot.audioBase) || "";
  const reply = await app.win.fetch(base + "/" + path);
  if (!reply.ok) throw new Error("audio http " + reply.status);
  return reply.blob();
}

function setSource(app, blob, i) {
  const audio = app.state.audio;
  const url = app.win.URL.createObjectURL(blob);
  revokeAudioUrl(app);
  app.state.audioUrl = url;
  audio.dataset.chunk = String(i);
  audio.src = url;
  applyVolume(app);
}

function stopOnChunk(app, message) {
  toast(app, message);
  app.state.playing = false;
  app.state.loadingChunk = false;
  renderPlayer(app);
}

export async function playFrom(app, i) {
  const { state } = app;
  const doc = state.doc;
  if (!doc) return;
  const chunks = chunksOf(app);
  const audio = state.audio;
  if (!(Number.isInteger(i) && i >= 0 && i < chunks.length)) {
    pauseQuietly(audio);
    state.playing = false;
    renderPlayer(app);
    return;
  }
  if (chunks[i].skip) {
    const nx = nextPlayable(app, i, 1);
    if (nx < 0) {
      pauseQuietly(audio);
      state.playing = false;
      renderPlayer(app);
      return;
    }
    return playFrom(app, nx);
  }

  const seq = ++state.playSeq;
  cancelHeadingWait(app);
  state.curChunk = i;
  state.loadingChunk = true;
  // The request owns the element from here: a chunk still sounding is silenced at once, so the
  // one chosen is the next one heard. Its pause comes while loading and is no stop.
  pauseQuietly(audio);
  renderPlayer(app);
  updateChunkView(app, false);

  const stale = () => state.doc !== doc || state.playSeq !== seq || state.curChunk !== i;
  const abandon = () => {
    if (state.playSeq === seq) state.loadingChunk = false; // else the newer request owns it
  };

  let path;
  try {
    path = await app.bridge.invoke("tts_get_audio", { docId: doc.meta.id, chunkIndex: i });
  } catch (e) {
    if (stale()) return abandon();
    return stopOnChunk(app, mapErr(e));
  }
  if (stale()) return abandon();

  let blob;
  try {
    blob = await fetchAudio(app, path);
  } catch (e) {
    if (stale()) return abandon();
    return stopOnChunk(app, t("audioLoadError"));
  }
  if (stale()) return abandon();
  setSource(app, blob, i);

  if (Number(chunks[i].heading) > 0) {
    const ms = Math.round(headingDelaySec(app) * 1000);
    if (ms > 0) {
      const waited = await waitMs(app, ms);
      if (!waited || stale()) return abandon();
    }
  }

  try {
    await audio.play();
  } catch (e) {
    if (stale()) return abandon();
    return stopOnChunk(app, mapErr(e && e.message ? e.message : e));
  }
  if (stale()) return abandon();
  state.playing = true;
  saveProgress(app);
  state.loadingChunk = false;
  renderPlayer(app);
  prefetchAhead(app, i, 3);
}

// The player's replay after a voice, role or speed change: the current chunk again from its
// beginning, while playing or while the element holds a chunk (also paused).
export function replayIfLoaded(app) {
  const { state } = app;
  if (!state.doc) return;
  if (state.playing || hasSource(state.audio)) playFrom(app, state.curChunk);
}

export function headingDelaySec(app) {
  const raw = app.state.settings ? app.state.settings.headingDelay : undefined;
  const n = typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() !== "" ? Number(raw) : NaN;
  return Number.isFinite(n) ? Math.min(2, Math.max(0, n)) : 0.5;
}

export function waitMs(app, ms) {
  return new Promise((resolve) => {
    const wait = { timer: null, done: resolve };
    wait.timer = app.win.setTimeout(() => {
      if (app.state.headingWait === wait) app.state.headingWait = null;
      resolve(true);
    }, ms);
    app.state.headingWait = wait;
  });
}

export function cancelHeadingWait(app) {
  const wait = app.state.headingWait;
  if (!wait) return false;
  app.win.clearTimeout(wait.timer);
  app.state.headingWait = null;
  wait.done(false);
  return true;
}

export function onPlayBtn(app) {
  const { state } = app;
  if (!state.doc || chunksOf(app).length === 0) return;
  const audio = state.audio;
  if (state.playing) {
    if (state.loadingChunk) {
      // A request is loading the next chunk or waiting before a heading: pausing the element
      // would be ignored, so the press abandons the request itself.
      state.playSeq++;
      cancelHeadingWait(app);
      state.playing = false;
      state.loadingChunk = false;
      pauseQuietly(audio);
      saveProgress(app);
      renderPlayer(app);
      return;
    }
    pauseQuietly(audio);
    return;
  }
  if (hasSource(audio) && audio.dataset.chunk === String(state.curChunk)) {
    if (cancelHeadingWait(app)) {
      state.loadingChunk = false;
      saveProgress(app);
    }
    Promise.resolve()
      .then(() => audio.play())
      .catch(() => {});
    return;
  }
  playFrom(app, state.curChunk);
}

// A move plays its target while the player plays and also while a play request runs: ▶ pressed,
// the first sound not there yet (its audio on its way, or a heading's pause). The move is then a
// newer play request that supersedes the running one.
function carriesPlayback(state) {
  return Boolean(state.playing || state.loadingChunk);
}

export function jumpTo(app, chunkIdx, forceScroll) {
  const { state } = app;
  if (!state.doc) return;
  const chunks = chunksOf(app);
  let target = Number(chunkIdx);
  if (!(Number.isInteger(target) && target >= 0 && target < chunks.length)) return;
  if (chunks[target].skip) {
    target = nextPlayable(app, target, 1);
    if (target < 0) return;
  }
  state.curChunk = target;
  if (carriesPlayback(state)) {
    playFrom(app, target);
    return;
  }
  renderPlayer(app);
  saveProgress(app);
  prefetchAhead(app, target, 3);
  updateChunkView(app, forceScroll !== false);
}

export function step(app, dir) {
  const nx = nextPlayable(app, app.state.curChunk, dir);
  if (nx < 0) return;
  if (carriesPlayback(app.state)) playFrom(app, nx);
  else jumpTo(app, nx);
}

export function onProgressClick(app, ev) {
  const { state } = app;
  if (!state.doc) return;
  const n = chunksOf(app).length;
  if (n === 0) return;
  const rect = app.$("progressWrap").getBoundingClientRect();
  // Pointer positions are whole pixels: the last column of the bar stands for its end, so the
  // last chunk of a long book can be reached.
  const span = rect.width - 1;
  const fraction = span > 0 ? (ev.clientX - rect.left) / span : 0;
  const target = Math.min(n - 1, Math.max(0, Math.floor(fraction * n)));
  jumpTo(app, target, true);
}

export function renderPlayer(app) {
  const { state, $ } = app;
  if (!state.doc) return;
  setText($("playGl"), state.playing ? "⏸" : "▶");
  $("playBtn").classList.toggle("playing", Boolean(state.playing));
  const n = chunksOf(app).length;
  const percent = n > 0 ? Math.round((100 * (state.curChunk + 1)) / n) : 0;
  $("progressFill").style.width = percent + "%";
  // An empty document has no block 1: it reads like the label before any document.
  setText($("posLabel"), n > 0 ? t("blockOf", state.curChunk + 1, n) + " · " + percent + "%" : "0 / 0");
}

export function renderSpeed(app) {
  const speed = Number(app.state.settings && app.state.settings.speed);
  const sel = app.$("speedSel");
  if (sel) {
    const option = Array.from(sel.options).find((o) => Number(o.value) === speed);
    sel.value = option ? option.value : "1";
  }
  const slider = app.$("setSpeed");
  if (slider && Number.isFinite(speed)) {
    slider.value = String(speed);
    setText(app.$("setSpeedVal"), speed.toFixed(1));
  }
}

export function saveProgress(app) {
  const { state } = app;
  if (!state.doc) return;
  const audio = state.audio;
  // The element's position counts only when it holds the current chunk.
  const own = audio && audio.dataset.chunk === String(state.curChunk);
  const sec = own && Number.isFinite(audio.currentTime) ? audio.currentTime : 0;
  app.bridge.invoke("save_progress", { docId: state.doc.meta.id, chunk: state.curChunk, sec }).catch(() => {});
}

// Warms the audio cache for up to count playable chunks after from, one request after another.
// A chain belongs to its document and ends before its next request once a newer chain started
// or the document was closed or replaced.
export function prefetchAhead(app, from, count) {
  const run = ++app.state.prefetchRun;
  prefetchChain(app, app.state.doc, run, from, count);
}

async function prefetchChain(app, doc, run, from, count) {
  const { state } = app;
  for (let left = count; left > 0; left--) {
    if (!doc || state.doc !== doc || state.prefetchRun !== run) return;
    const nx = nextPlayable(app, from, 1);
    if (nx < 0) return;
    try {
      await app.bridge.invoke("tts_get_audio", { docId: doc.meta.id, chunkIndex: nx });
    } catch (e) {
      // the chunk is asked for again when it plays
    }
    from = nx;
  }
}

// The element's events speak for the current chunk only when it holds that chunk and no play
// request has taken it over: the end of a chunk left behind by a move moves nothing.
function holdsCurrent(state, audio) {
  return Boolean(state.doc) && !state.loadingChunk && audio.dataset.chunk === String(state.curChunk);
}

export function bindAudio(app) {
  const { state } = app;
  const audio = state.audio;
  if (!audio) return;
  audio.addEventListener("ended", () => {
    if (!holdsCurrent(state, audio)) return;
    const nx = nextPlayable(app, state.curChunk, 1);
    if (nx < 0) {
      state.playing = false;
      renderPlayer(app);
      return;
    }
    playFrom(app, nx);
  });
  audio.addEventListener("play", () => {
    state.playing = true;
    renderPlayer(app);
  });
  audio.addEventListener("pause", () => {
    // The web view pauses the element just before a clip's end (ended already true): that is
    // the switch to the next chunk, not a stop, like a pause while a chunk loads.
    if (state.loadingChunk || audio.ended) return;
    state.playing = false;
    renderPlayer(app);
    saveProgress(app);
  });
  audio.addEventListener("error", () => {
    // A chunk's own file that fails stops the player, also while it waits before a heading; the
    // file of a chunk left behind does not.
    if (!hasSource(audio) || !state.doc || audio.dataset.chunk !== String(state.curChunk)) return;
    toast(app, t("audioLoadError"));
    state.playing = false;
    state.loadingChunk = false;
    renderPlayer(app);
  });
}

async function onSpeedSelect(app, value) {
  // The page's settings take the speed only once it is stored: they are what every later save
  // sends whole, and what the player plays at.
  const speed = Number(value);
  try {
    await app.bridge.invoke("set_settings", { settings: { ...app.state.settings, speed } });
  } catch (e) {
    renderSpeed(app);
    toast(app, mapErr(e));
    return;
  }
  app.state.settings.speed = speed;
  renderSpeed(app);
  replayIfLoaded(app);
}

export function bindPlayer(app) {
  const { $, state } = app;
  $("playBtn").addEventListener("click", () => onPlayBtn(app));
  $("prevBtn").addEventListener("click", () => step(app, -1));
  $("nextBtn").addEventListener("click", () => step(app, 1));
  $("progressWrap").addEventListener("click", (ev) => onProgressClick(app, ev));
  $("speedSel").addEventListener("change", (ev) => onSpeedSelect(app, ev.target.value));
  $("volumeSlider").addEventListener("input", (ev) => {
    state.settings.volume = Number(ev.target.value);
    applyVolume(app);
  });
  $("volumeSlider").addEventListener("change", () => {
    app.bridge.invoke("set_settings", { settings: state.settings }).catch(() => {});
  });
}
