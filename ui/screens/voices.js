// Voice and role choice: the voice and role selects of the player bar and the settings screen,
// voices grouped by language, role names, and keeping the stored choice valid against the list.
import { el, clear, setHidden } from "../dom.js";
import { t } from "../i18n.js";
import { replayIfLoaded } from "./player.js";

const LANG_KEYS = { ru: "langRu", en: "langEn", de: "langDe", he: "langHe", kk: "langKk", uz: "langUz" };

let collator = null;
function ruCompare(a, b) {
  if (!collator) collator = new Intl.Collator("ru");
  return collator.compare(a, b);
}

export function installVoices(app) {
  app.hooks.normalizeVoiceRole = normalizeVoiceRole;
}

export function voiceById(app, id) {
  return app.state.voices.find((v) => v && v.id === id) || null;
}

export function rolesForVoice(v) {
  return v && Array.isArray(v.roles) && v.roles.length > 0 ? v.roles : [];
}

export function roleLabel(r) {
  const id = String(r);
  if (!id) return id;
  const key = "role" + id[0].toUpperCase() + id.slice(1);
  const text = t(key);
  return text === key ? id : text;
}

export function langKey(v) {
  const lang = v && v.lang ? String(v.lang) : "";
  return lang.split("-")[0];
}

export function langGroupLabel(code) {
  if (!code) return t("langOther");
  return Object.hasOwn(LANG_KEYS, code) ? t(LANG_KEYS[code]) : code;
}

function voiceText(v) {
  const mark = v.gender === "m" ? " (♂)" : v.gender === "f" ? " (♀)" : "";
  return String(v.label || v.id || "") + mark;
}

export function fillVoiceSelect(app, sel, currentVoice) {
  if (!sel) return;
  clear(sel);
  const voices = app.state.voices.filter((v) => v && typeof v === "object");
  const codes = [];
  for (const v of voices) {
    const code = langKey(v);
    if (!codes.includes(code)) codes.push(code);
  }
  if (codes.includes("ru")) codes.splice(0, codes.length, "ru", ...codes.filter((c) => c !== "ru"));
  const sortKey = (v) => String(v.label || v.id || "");
  for (const code of codes) {
    const group = el(app.doc, "optgroup", { attrs: { label: langGroupLabel(code) } });
    const members = voices.filter((v) => langKey(v) === code).sort((a, b) => ruCompare(sortKey(a), sortKey(b)));
    for (const v of members) group.append(el(app.doc, "option", { text: voiceText(v), attrs: { value: String(v.id) } }));
    sel.append(group);
  }
  const options = Array.from(sel.options);
  const wanted = options.find((o) => o.value === String(currentVoice));
  if (wanted) sel.value = wanted.value;
  else if (options.length) sel.selectedIndex = 0;
}

export function fillRoleSelect(app, sel, v, currentRole, withMark) {
  if (!sel) return;
  clear(sel);
  const roles = rolesForVoice(v);
  if (roles.length === 0) {
    sel.append(el(app.doc, "option", { text: t("roleDefault"), attrs: { value: "" } }));
    sel.disabled = true;
    sel.selectedIndex = 0;
    return;
  }
  sel.disabled = false;
  for (const role of roles) {
    let text = roleLabel(role);
    if (withMark && role === v.default_role) text += " (" + t("roleDefaultMark") + ")";
    sel.append(el(app.doc, "option", { text, attrs: { value: String(role) } }));
  }
  const has = (value) => roles.some((r) => String(r) === String(value));
  if (has(currentRole)) sel.value = String(currentRole);
  else if (v.default_role && has(v.default_role)) sel.value = String(v.default_role);
  else sel.value = String(roles[0]);
}

export function fillPlayerRole(app) {
  const sel = app.$("roleSel");
  const settings = app.state.settings || {};
  const v = voiceById(app, settings.voice);
  if (rolesForVoice(v).length > 1) {
    fillRoleSelect(app, sel, v, settings.role, false);
    setHidden(sel, false);
  } else {
    clear(sel);
    setHidden(sel, true);
  }
}

// Repairs voice, role and voiceLang against the voice list; true when any of them changed. With
// no voices known nothing can be judged, so nothing changes.
export function normalizeVoiceRole(app) {
  const { state } = app;
  const settings = state.settings;
  if (!settings || state.voices.length === 0) return false;
  const before = [settings.voice, settings.role, settings.voiceLang];
  let v = voiceById(app, settings.voice);
  if (!v) {
    v = voiceById(app, "alexander") || state.voices[0];
    settings.voice = v.id;
  }
  const roles = rolesForVoice(v);
  if (!roles.includes(settings.role)) settings.role = v.default_role ? String(v.default_role) : "";
  if (v.lang) settings.voiceLang = v.lang;
  return before[0] !== settings.voice || before[1] !== settings.role || before[2] !== settings.voiceLang;
}

async function saveAndReplay(app) {
  try {
    await app.bridge.invoke("set_settings", { settings: app.state.settings });
  } catch (e) {
    return; // the new choice stays in the page's settings; nothing is heard again
  }
  replayIfLoaded(app);
}

export function onVoiceSelect(app, value) {
  app.state.settings.voice = value;
  normalizeVoiceRole(app);
  fillPlayerRole(app);
  return saveAndReplay(app);
}

export function onRoleSelect(app, value) {
  app.state.settings.role = value || "";
  return saveAndReplay(app);
}

export function bindVoices(app) {
  app.$("voiceSel").addEventListener("change", (ev) => onVoiceSelect(app, ev.target.value));
  app.$("roleSel").addEventListener("change", (ev) => onRoleSelect(app, ev.target.value));
}
