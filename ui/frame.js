// The frame every screen stands in: the app context, screen switching, the drawer, toasts,
// number formats, error messages, prompt dialogs, the boot and the wiring of static controls.
import { connectBridge } from "./bridge.js";
import { setTextDirection } from "./direction.js";
import { el, clear, setHidden, setText, hideWhenBroken } from "./dom.js";
import { applyLang, t } from "./i18n.js";
import { audioEventHeard, endAudioRun, installSessions, sessionBridge } from "./session.js";
import { createState } from "./state.js";
import { applyTheme, followSystemTheme, onThemeSelect } from "./theme.js";
import { bindAuth, onSessionEnded } from "./screens/auth.js";
import { bindPlayer, installPlayer } from "./screens/player.js";
import { bindReader, installReader } from "./screens/reader.js";
import { bindSearch, installSearch } from "./screens/search.js";
import { bindVoices, installVoices } from "./screens/voices.js";
import { bindCategories, installCategories } from "./screens/categories.js";
import { bindDocMenu, deletedByUser, installDocMenu } from "./screens/docmenu.js";
import { bindImport } from "./screens/import.js";
import { bindLibrary, installLibrary } from "./screens/library.js";
import { bindRules } from "./screens/rules.js";
import { bindSettings } from "./screens/settings.js";

export const GUARD_TEXT = "This interface must run inside the Zelt-Marovin app.";
export const SCREEN_IDS = ["splash", "auth", "library", "reader", "settingsPage"];

// The screens: install (optional) runs when the app is made, so its hooks exist before the boot
// uses them; bind runs once from bindStatic. A new screen adds its module here.
const SCREENS = [
  { bind: bindAuth },
  { install: installReader, bind: bindReader },
  { install: installSearch, bind: bindSearch },
  { install: installPlayer, bind: bindPlayer },
  { install: installVoices, bind: bindVoices },
  { install: installLibrary, bind: bindLibrary },
  { install: installCategories, bind: bindCategories },
  { install: installDocMenu, bind: bindDocMenu },
  { bind: bindImport },
  { bind: bindSettings },
  { bind: bindRules },
];

// What the frame calls of screens that draw the library and play audio. They stay no-ops until
// those screens replace them in their install function.
function defaultHooks() {
  return {
    bindAudio() {},
    normalizeVoiceRole() {
      return false; // true when it corrected the voice settings
    },
    renderCategories() {},
    renderDocs() {},
    stopAudio() {}, // stops playback and forgets the loaded audio (sign-out)
    // An audio progress event for one document; the library may redraw just that entry.
    audioProgress(app) {
      app.hooks.renderDocs(app);
    },
  };
}

export function createApp({ win, doc, bridge }) {
  const app = {
    win,
    doc,
    bridge,
    state: createState(),
    hooks: defaultHooks(),
    $: (id) => doc.getElementById(id),
    toastTimer: null,
    refreshRun: 0, // counts refreshData runs: only the latest one draws
    replacePage: (url) => win.location.replace(url),
    reloadPage: () => win.location.reload(),
  };
  installSessions(app);
  if (bridge) app.bridge = sessionBridge(app, bridge, (a) => onSessionEnded(a));
  for (const screen of SCREENS) if (screen.install) screen.install(app);
  return app;
}

// Runs fn once the document is parsed (at once when it already is).
function whenParsed(doc, fn) {
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", fn, { once: true });
  else Promise.resolve().then(fn);
}

// The page's start: outside the program only the guard's message appears.
export function launch(win, doc) {
  const bridge = connectBridge(win);
  if (!bridge) {
    whenParsed(doc, () => setText(doc.getElementById("splashStatus"), GUARD_TEXT));
    return null;
  }
  return startApp({ win, doc, bridge });
}

let runningApp = null;

// The app of this page load, for page scripts that drive the page (the real-program tests).
export function currentApp() {
  return runningApp;
}

// Makes the app and boots it once the document is parsed. app.booted settles when the boot ends.
export function startApp({ win, doc, bridge }) {
  const app = createApp({ win, doc, bridge });
  runningApp = app;
  app.booted = new Promise((resolve) => {
    whenParsed(doc, () => {
      boot0(app).then(resolve, (e) => {
        setText(app.$("splashStatus"), mapErr(e));
        resolve();
      });
    });
  });
  return app;
}

export async function boot0(app) {
  const { state, bridge, $ } = app;
  hideWhenBroken($("splashImg"));
  hideWhenBroken($("authIcon"));
  state.audio = $("audio");
  app.hooks.bindAudio(app);

  state.boot = await bridge.invoke("get_boot_info");
  const base = state.boot && state.boot.webuiBase;
  // A page already inside the bundle's folder stays; a look-alike such as ".../0.6.0x/" moves.
  if (base && !String(app.win.location.href).startsWith(base + "/")) {
    setText($("splashStatus"), t("loading"));
    app.replacePage(base + "/index.html");
    return;
  }

  state.settings = await bridge.invoke("get_settings");
  if (!state.settings.theme) state.settings.theme = "system";
  applyTheme(app);
  applyLang(app.doc, state.settings);
  bindStatic(app);

  // Asked together: a service that answers neither holds the start for one time limit, not two.
  const voices = bridge.invoke("list_voices").catch(() => []);
  bridge.invoke("artifacts_sync").catch(() => {});
  const me = bridge.invoke("me").catch(() => null);
  state.voices = await voices;
  if (!Array.isArray(state.voices)) state.voices = [];
  if (app.hooks.normalizeVoiceRole(app)) {
    bridge.invoke("set_settings", { settings: state.settings }).catch(() => {});
  }
  state.meInfo = await me;
  const shown = () => {
    if (state.boot && state.boot.memoryOnly === true) toast(app, t("dataNotSaved"), 15000);
  };
  if (hasUser(state.meInfo)) {
    await enterLibrary(app, shown);
  } else {
    show(app, "auth");
    shown();
  }
}

export function hasUser(meInfo) {
  return Boolean(meInfo && typeof meInfo === "object" && meInfo.user);
}

export function show(app, id) {
  for (const screen of SCREEN_IDS) setHidden(app.$(screen), screen !== id);
  toggleSidebar(app, false);
}

export function toggleSidebar(app, force) {
  const sidebar = app.$("sidebar");
  const backdrop = app.$("sideBackdrop");
  if (!sidebar || !backdrop) return;
  const open = typeof force === "boolean" ? force : !sidebar.classList.contains("open");
  sidebar.classList.toggle("open", open);
  backdrop.classList.toggle("hidden", !open);
}

export function toast(app, msg, ms) {
  const box = app.$("toast");
  setText(box, msg);
  setHidden(box, false);
  app.win.clearTimeout(app.toastTimer);
  app.toastTimer = app.win.setTimeout(() => setHidden(box, true), ms || 3200);
}

export function fmtBytes(b) {
  if (b >= 1073741824) return (b / 1073741824).toFixed(1) + " GB";
  if (b >= 1048576) return (b / 1048576).toFixed(1) + " MB";
  if (b >= 1024) return Math.round(b / 1024) + " KB";
  return b + " B";
}

function trimPoint(x) {
  const s = x.toFixed(1);
  return s.endsWith(".0") ? s.slice(0, -2) : s;
}

export function fmtSymbols(value) {
  let n = Number(value);
  if (Number.isNaN(n)) n = 0;
  if (n >= 1e9) return trimPoint(n / 1e9) + "B";
  if (n >= 1e6) return trimPoint(n / 1e6) + "M";
  if (n >= 1000) return Math.round(n / 1e3) + "K";
  if (n >= 100) return trimPoint(n / 1e3) + "K";
  return String(n);
}

// The first rule whose code occurs in the error text gives its message. Every code the commands
// answer (or pass on from the service) has one: tests/ui/unit/error_codes.test.js reads them from
// the sources.
// Answers that mean the session ended: the program's code, and the status text the cloud file
// download carries instead of a code.
const SESSION_END = ["unauthorized", "(401 Unauthorized)"];

export function endsSession(e) {
  const s = String(e);
  return SESSION_END.some((code) => s.includes(code));
}

const ERROR_KEYS = [
  // A file the program writes: the system's text ("No space left on device"), alone or after the
  // JSON writer's "cannot write <path>: ". First, so that nothing in a path can match a later rule;
  // the path itself is never shown.
  [["No space left on device", "Disk quota exceeded"], "errDiskFull"],
  [["cannot write ", "cannot create ", "cannot rename ", "cannot move ", "Read-only file system"], "errWriteFailed"],
  // Before "too_large": an update's archive or bundle over its cap is an update failure.
  [["webui_", "no_version", "no_url"], "errWebuiUpdate"],
  [["bad_credentials"], "errBadCredentials"],
  [["email_exists"], "errEmailExists"],
  [["not_confirmed"], "errNotConfirmed"],
  [["mail_unavailable"], "errMailUnavailable"],
  [["rate_limited"], "errRateLimited"],
  [["weak_password"], "errWeakPassword"],
  [["too_large"], "errTooLarge"],
  [["bad_ext"], "errBadExt"],
  [["unsupported_format"], "errUnsupported"],
  [["doc_legacy_unsupported"], "errDocLegacy"],
  [["tts_limit"], "errTtsLimit"],
  [["not_logged_in"], "errNotLoggedIn"],
  [["file_not_found"], "errFileNotFound"],
  [["download_incomplete"], "errDownloadIncomplete"],
  [SESSION_END, "sessionExpired"],
  [["error sending request", "timed out", "http_5", "HTTP status server error", "config_missing"], "errNetwork"],
  [["too_many_attempts"], "errTooManyAttempts"],
  [["bad_email"], "errBadEmail"],
  [["bad_name"], "errBadName"],
  [["service_not_yours"], "errServiceNotYours"],
  [["proxy_not_yours"], "errProxyNotYours"],
  [["path_not_chosen"], "errPathNotChosen"],
  [["account_changed", "session_changed"], "errAccountChanged"],
  [["doc_content_missing"], "errDocContentMissing"],
  [["chunk_out_of_range", "chunk_skippable"], "errChunkSilent"],
  [["bad_audio"], "errBadAudio"],
  [["audio_write_failed"], "errAudioWrite"],
  [["tts_unavailable"], "errTtsUnavailable"],
  [["bad_voice"], "errBadVoice"],
  [["PDF error"], "errPdf"],
  [["zip:", "invalid Zip archive", "epub:"], "errDamagedFile"],
  [["not_found", "(404 Not Found)"], "errNotFound"],
  [["cloud_copy_busy"], "errCloudCopyBusy"],
  // The service answered something this program cannot use, or failed on its side.
  [
    [
      "bad_json", "bad_text", "bad_speed", "no_file", "no_token", "no_id",
      "method_not_allowed", "not_implemented", "storage_failed", "internal",
    ],
    "errService",
  ],
];

export function mapErr(e) {
  const s = e === undefined || e === null || e === "" ? "unknown" : String(e);
  for (const [codes, key] of ERROR_KEYS) {
    if (codes.some((code) => s.includes(code))) return t(key);
  }
  return t("errGeneric") + ": " + s;
}

function openPrompt(app, title, buildBody) {
  const body = app.$("promptBody");
  const foot = app.$("promptFoot");
  clear(body);
  clear(foot);
  body.append(el(app.doc, "div", { className: "form-sep", text: title }));
  buildBody(body, foot);
  setHidden(app.$("promptModal"), false);
}

function closePrompt(app) {
  setHidden(app.$("promptModal"), true);
}

// A one-field dialog: resolves with the trimmed text, or null when cancelled or left empty.
export function promptText(app, title, placeholder, initial, okLabel) {
  return new Promise((resolve) => {
    openPrompt(app, title, (body, foot) => {
      const input = el(app.doc, "input", {
        className: "wide-input",
        attrs: { type: "text", placeholder: placeholder || "" },
      });
      input.value = initial || "";
      // What the field holds (a document's title, a name) reads in its own direction.
      setTextDirection(input, input.value);
      input.addEventListener("input", () => setTextDirection(input, input.value));
      const finish = (value) => {
        closePrompt(app);
        resolve(value);
      };
      const confirm = () => finish(input.value.trim() || null);
      input.addEventListener("keydown", (ev) => {
        if (ev.key === "Enter") {
          ev.preventDefault();
          confirm();
        }
      });
      const cancel = el(app.doc, "button", { className: "btn ghost", text: t("cancel"), attrs: { type: "button" } });
      const ok = el(app.doc, "button", { className: "btn primary", text: okLabel || t("save"), attrs: { type: "button" } });
      cancel.addEventListener("click", () => finish(null));
      ok.addEventListener("click", confirm);
      body.append(input);
      foot.append(cancel, ok);
      app.win.setTimeout(() => input.focus(), 50);
    });
  });
}

// A dialog of buttons: resolves with the chosen option's value.
export function promptChoice(app, title, options) {
  return new Promise((resolve) => {
    openPrompt(app, title, (body, foot) => {
      for (const option of options) {
        const button = el(app.doc, "button", {
          className: "btn " + (option.cls || "ghost"),
          text: option.label,
          attrs: { type: "button" },
        });
        button.addEventListener("click", () => {
          closePrompt(app);
          resolve(option.value);
        });
        foot.append(button);
      }
    });
  });
}

// Shows the library once its local lists are drawn (then onShown runs); the cloud list, which
// waits on the service, is drawn when it comes. Settles when both are in.
export async function enterLibrary(app, onShown = () => {}) {
  await refreshData(app, () => {
    show(app, "library");
    onShown();
  });
}

// Reloads the library lists and redraws. Runs may overlap: only the latest one started assigns
// and draws, so a slow older reply never replaces a newer list. With localShown, the local lists
// are drawn as soon as they are in, and localShown runs (whether or not a newer run draws), before
// the cloud list is asked for: a service that never answers must not keep the library from view.
// Answers whether the cloud list was read (a failed one is drawn as empty).
export async function refreshData(app, localShown = null) {
  const { state, bridge } = app;
  const run = ++app.refreshRun;
  let categories, docs;
  try {
    categories = await bridge.invoke("list_categories");
    docs = await bridge.invoke("list_docs");
  } catch (e) {
    if (run !== app.refreshRun) {
      if (localShown) localShown(); // the newer run draws
      return false;
    }
    throw e;
  }
  const draw = (cloudDocs) => {
    if (run !== app.refreshRun) return;
    state.categories = Array.isArray(categories) ? categories : [];
    state.docs = Array.isArray(docs) ? docs : [];
    if (cloudDocs) state.cloudDocs = Array.isArray(cloudDocs) ? cloudDocs : [];
    app.hooks.renderCategories(app);
    app.hooks.renderDocs(app);
  };
  if (localShown) {
    draw(null);
    localShown();
  }
  let cloudDocs = [];
  let cloudRead = false;
  if (hasUser(state.meInfo)) {
    try {
      cloudDocs = await bridge.invoke("list_cloud_docs");
      cloudRead = true;
    } catch (e) {
      cloudDocs = [];
    }
  }
  draw(cloudDocs);
  return cloudRead;
}

export async function onCheckUpdate(app) {
  let reply;
  try {
    reply = await app.bridge.invoke("webui_check_update");
  } catch (e) {
    toast(app, mapErr(e));
    return;
  }
  const version = reply && reply.version !== undefined && reply.version !== null ? reply.version : "";
  if (reply && reply.updated === true) {
    toast(app, t("webuiUpdated", version));
    app.win.setTimeout(() => app.reloadPage(), 1400);
  } else {
    toast(app, t("webuiUpToDate", version));
  }
}

async function clearAudioCache(app) {
  try {
    await app.bridge.invoke("delete_local_audio");
  } catch (e) {
    return;
  }
  toast(app, t("saved"));
  refreshData(app).catch(() => {});
}

function on(app, id, type, handler) {
  const node = app.$(id);
  if (node) node.addEventListener(type, handler);
}

// Attaches the handlers of the frame's own controls, then each screen's. Runs once per page load.
export function bindStatic(app) {
  const { state, bridge } = app;
  for (const screen of SCREENS) screen.bind(app);

  on(app, "menuBtn", "click", () => toggleSidebar(app));
  on(app, "sideClose", "click", () => toggleSidebar(app, false));
  on(app, "sideBackdrop", "click", () => toggleSidebar(app, false));
  on(app, "settingsClose", "click", () => show(app, "library"));
  on(app, "checkUpdateBtn", "click", () => onCheckUpdate(app));
  on(app, "clearCacheBtn", "click", () => clearAudioCache(app));
  on(app, "setTheme", "change", (ev) => onThemeSelect(app, ev.target.value));
  followSystemTheme(app);

  // Events of a run that an earlier session started are not heard (ui/session.js).
  bridge
    .listen("audio-download-progress", (record) => {
      const payload = record && record.payload;
      if (!payload || payload.docId === undefined || !audioEventHeard(app, payload.docId)) return;
      state.audioDlProg.set(payload.docId, payload);
      app.hooks.audioProgress(app, payload.docId);
    })
    .catch(() => {});
  bridge
    .listen("audio-download-done", (record) => {
      const payload = (record && record.payload) || {};
      const heard = audioEventHeard(app, payload.docId);
      endAudioRun(app, payload.docId);
      state.audioDlProg.delete(payload.docId);
      if (!heard) return;
      refreshData(app).catch(() => {});
      // The run of a document the user deleted counts what it no longer asked for as failed.
      if (deletedByUser(app, payload.docId)) return;
      const failed = Number(payload.failed) || 0;
      // A run the service ended early (daily limit, session, network) names its reason.
      if (payload.error) toast(app, mapErr(payload.error));
      else toast(app, failed > 0 ? t("audioFailed", failed) : t("audioReady"));
    })
    .catch(() => {});
}
