// The settings screen: speech, reading, general and account tabs. Opening fills every field from
// the page's settings; only the save button stores them (the theme stores itself on change).
import { el, clear, setHidden, setText } from "../dom.js";
import { hasUser, mapErr, show, toast } from "../frame.js";
import { applyLang, t } from "../i18n.js";
import { onSessionEnded } from "./auth.js";
import { applyVolume, headingDelaySec, renderSpeed } from "./player.js";
import { chosenOptIns, renderArtifacts, resetRuleTicks } from "./rules.js";
import { fillRoleSelect, fillVoiceSelect, voiceById } from "./voices.js";

// Boxes of the skip switches: element id -> key under settings.skip. skip.tables has no box of
// its own and keeps its stored value.
const SKIP_BOXES = [
  ["skUrls", "urls"],
  ["skEmails", "emails"],
  ["skCode", "code"],
  ["skQuotes", "quotes"],
  ["skFootnotes", "footnotes"],
  ["skNumbers", "numbers"],
];

const OGG_OPUS = 'audio/ogg; codecs="opus"';

export function platformSupportsOggOpus(app) {
  try {
    const probe = app.doc.createElement("audio");
    return typeof probe.canPlayType === "function" && Boolean(probe.canPlayType(OGG_OPUS));
  } catch (e) {
    return false;
  }
}

function clamp(n, lo, hi) {
  return Math.min(hi, Math.max(lo, n));
}

function delayText(value) {
  const n = Number(value);
  return Number.isNaN(n) ? "0.0" : n.toFixed(1);
}

export function setSettingsTab(app, name) {
  app.state.settingsTab = name;
  const page = app.$("settingsPage");
  for (const button of page.querySelectorAll(".tab-btn")) button.classList.toggle("active", button.dataset.tab === name);
  for (const pane of page.querySelectorAll(".tab-pane")) pane.classList.toggle("active", pane.id === "tab-" + name);
}

// The role select follows the voice select: the stored role for the stored voice, otherwise the
// chosen voice's default role.
function fillSettingsRole(app, voiceId) {
  const settings = app.state.settings;
  const v = voiceById(app, voiceId);
  const role = voiceId === settings.voice ? settings.role : (v && v.default_role) || "";
  fillRoleSelect(app, app.$("setRole"), v, role, true);
}

function audioFormatShown(settings, ogg) {
  let format = settings.audioFormat || (ogg ? "oggopus" : "mp3");
  if (!ogg && format === "oggopus") format = "mp3";
  return format;
}

function grouped(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n.toLocaleString() : "0";
}

function usageLines(meInfo) {
  if (!hasUser(meInfo)) return [t("needLogin")];
  const { user, usage } = meInfo;
  const email = String(user.email ?? "");
  if (!usage || typeof usage !== "object") return [email];
  const limit = Number(usage.daily_limit) > 0 ? grouped(usage.daily_limit) : "∞";
  const chars = " " + t("chars");
  return [
    t("usageToday") + ": " + grouped(usage.today_chars) + chars + " / " + limit,
    t("usageMonth") + ": " + grouped(usage.month_chars) + chars,
    t("usageTotal") + ": " + grouped(usage.total_chars) + chars,
    t("usageYandex") + ": " + grouped(usage.yandex_chars) + chars,
    email,
  ];
}

function webuiVersion(boot) {
  const base = boot && boot.webuiBase ? String(boot.webuiBase).replace(/\/+$/, "") : "";
  if (base) return base.slice(base.lastIndexOf("/") + 1);
  return boot && boot.appVersion ? String(boot.appVersion) : "";
}

export function openSettings(app) {
  const { state, $ } = app;
  const settings = state.settings;
  const skip = settings.skip || {};
  state.skHeadersOnOpen = skip.headers !== false;

  const voiceSel = $("setVoice");
  fillVoiceSelect(app, voiceSel, settings.voice);
  const shown = voiceById(app, voiceSel.value) ? voiceSel.value : settings.voice;
  fillSettingsRole(app, shown);

  renderSpeed(app);
  const delay = headingDelaySec(app);
  $("setHeadingDelay").value = String(delay);
  setText($("setHeadingDelayVal"), delay.toFixed(1));
  $("setVolume").value = String(settings.volume);

  const ogg = platformSupportsOggOpus(app);
  const formatSel = $("setFormat");
  for (const option of formatSel.options) if (option.value === "oggopus") option.disabled = !ogg;
  formatSel.value = audioFormatShown(settings, ogg);

  $("setTtsOnImport").checked = settings.ttsOnImport === true;
  for (const [id, key] of SKIP_BOXES) $(id).checked = Boolean(skip[key]);
  $("skHeaders").checked = skip.headers !== false;
  $("skShowOmitted").checked = settings.showOmitted !== false;
  $("setLang").value = settings.lang === "en" ? "en" : "ru";
  $("setTheme").value = settings.theme || "system";
  $("setServerUrl").value = settings.serverUrl ?? "";
  $("setAutoUpdate").checked = Boolean(settings.autoUpdateWebui);

  resetRuleTicks(app);
  renderArtifacts(app, true).catch(() => {});

  setText($("webuiVersionLabel"), t("webuiVersion") + ": " + webuiVersion(state.boot));
  setText($("accountEmail"), hasUser(state.meInfo) ? String(state.meInfo.user.email ?? "") : "—");
  const usageBox = $("usageBox");
  clear(usageBox);
  for (const line of usageLines(state.meInfo)) usageBox.append(el(app.doc, "div", { text: line }));

  setHidden($("settingsError"), true);
  setSettingsTab(app, state.settingsTab || "speech");
  show(app, "settingsPage");
}

// The settings as the screen shows them, in a copy: the page's own settings change only once the
// program has stored them.
export function collectSettings(app) {
  const { state, $ } = app;
  const next = JSON.parse(JSON.stringify(state.settings));
  // With no voice list the selects are empty, and the stored voice and role stay as they are.
  if (state.voices.length > 0) {
    next.voice = $("setVoice").value || "alexander";
    next.role = $("setRole").value || "";
    const v = voiceById(app, next.voice);
    if (v && v.lang) next.voiceLang = v.lang;
  }
  next.speed = Number($("setSpeed").value) || 1.0;
  const delay = Number($("setHeadingDelay").value);
  next.headingDelay = clamp(Number.isNaN(delay) ? 0 : delay, 0, 2);
  next.volume = Number($("setVolume").value);
  next.audioFormat = $("setFormat").value;
  next.ttsOnImport = $("setTtsOnImport").checked;
  next.skip = { ...(next.skip || {}) };
  for (const [id, key] of SKIP_BOXES) next.skip[key] = $(id).checked;
  next.skip.headers = $("skHeaders").checked;
  next.showOmitted = $("skShowOmitted").checked;
  const optIns = chosenOptIns(app);
  if (optIns) next.artifactOptIn = optIns;
  next.lang = $("setLang").value;
  next.serverUrl = $("setServerUrl").value.trim() || (state.boot && state.boot.apiBase) || "";
  next.autoUpdateWebui = $("setAutoUpdate").checked;
  return next;
}

export async function onSettingsSave(app) {
  const { state, $ } = app;
  const next = collectSettings(app);
  let stored;
  try {
    stored = await app.bridge.invoke("set_settings", { settings: next });
  } catch (e) {
    const line = $("settingsError");
    setText(line, mapErr(e));
    setHidden(line, false);
    return;
  }
  const langBefore = state.settings.lang;
  state.settings = stored && typeof stored === "object" ? stored : next;
  // Another server ends the session natively: the page follows to the sign-in screen.
  if (hasUser(state.meInfo)) {
    const boot = await app.bridge.invoke("get_boot_info").catch(() => null);
    if (boot && typeof boot === "object") state.boot = boot;
    if (boot && boot.loggedIn === false) {
      applyLang(app.doc, state.settings);
      await onSessionEnded(app, t("signInToNewServer"));
      return;
    }
  }
  applyLang(app.doc, state.settings);
  // The drawn library (table headers, buttons, badges) is not keyed: draw it again in the new language.
  if (state.settings.lang !== langBefore) {
    app.hooks.renderCategories(app);
    app.hooks.renderDocs(app);
  }
  renderSpeed(app);
  show(app, "library");
  const headers = $("skHeaders").checked;
  toast(app, headers !== state.skHeadersOnOpen ? t("headersHint") : t("saved"));
  state.skHeadersOnOpen = headers;
  applyVolume(app);
}

export function bindSettings(app) {
  const { $ } = app;
  $("settingsBtn").addEventListener("click", () => openSettings(app));
  for (const button of $("settingsPage").querySelectorAll(".tab-btn")) {
    button.addEventListener("click", () => setSettingsTab(app, button.dataset.tab));
  }
  $("settingsSave").addEventListener("click", () => onSettingsSave(app));
  $("setVoice").addEventListener("change", (ev) => fillSettingsRole(app, ev.target.value));
  $("setHeadingDelay").addEventListener("input", (ev) => setText($("setHeadingDelayVal"), delayText(ev.target.value)));
}
