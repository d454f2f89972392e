// The speech-rule box of the settings screen: the rules the service distributes, the opt-in ones
// as boxes the user ticks, the automatic ones ticked and disabled in a collapsed group.
import { el, clear, setText } from "../dom.js";
import { toast } from "../frame.js";
import { t } from "../i18n.js";

const nonEmpty = (value) => (typeof value === "string" && value !== "" ? value : "");

function translated(map, lang) {
  return map && typeof map === "object" && Object.hasOwn(map, lang) ? nonEmpty(map[lang]) : "";
}

export function ruleName(rule, lang) {
  return translated(rule.nameI18n, lang) || nonEmpty(rule.name) || String(rule.slug ?? "");
}

export function ruleDescription(rule, lang) {
  return translated(rule.descriptionI18n, lang) || nonEmpty(rule.description);
}

export function ruleBadges(rule) {
  const parts = [t(rule.kind === "optin" ? "artifactOptIn" : "artifactAuto")];
  if (nonEmpty(rule.lang)) parts.push(rule.lang.toUpperCase());
  if (nonEmpty(rule.tts)) parts.push(rule.tts);
  return parts.join(" · ");
}

function boxes(app) {
  const box = app.$("artifactsBox");
  return box ? Array.from(box.querySelectorAll("input[type=checkbox][data-slug]")) : [];
}

// The ticks the user can change, as they stand on the screen: slug -> ticked.
function ticksOnScreen(app) {
  const ticks = new Map();
  for (const input of boxes(app)) if (!input.disabled) ticks.set(input.dataset.slug, input.checked);
  return ticks;
}

function ruleRow(app, rule, ticks) {
  const lang = app.state.settings && app.state.settings.lang ? String(app.state.settings.lang) : "ru";
  const slug = String(rule.slug ?? "");
  const optin = rule.kind === "optin";
  const input = el(app.doc, "input", { attrs: { type: "checkbox" }, dataset: { slug } });
  if (optin) {
    input.checked = ticks.has(slug) ? ticks.get(slug) : rule.optedIn === true;
  } else {
    input.checked = true;
    input.disabled = true;
  }
  const description = ruleDescription(rule, lang);
  return el(app.doc, "label", { className: "artifact-row", attrs: { title: description || null } }, [
    input,
    el(app.doc, "span", { className: "artifact-name", text: ruleName(rule, lang) }),
    el(app.doc, "span", { className: "artifact-badges", text: ruleBadges(rule) }),
  ]);
}

// Fills the box from one artifacts_list reply in one go. A tick the user set on a rule that the
// new list still offers survives the redraw.
function drawRules(app, list) {
  const box = app.$("artifactsBox");
  const ticks = ticksOnScreen(app);
  clear(box);
  if (list.length === 0) {
    box.append(el(app.doc, "div", { className: "muted small", text: t("artifactsNone") }));
    setText(app.$("artifactsRev"), "");
    app.state.artifactSlugs = [];
    return;
  }
  app.state.artifactSlugs = list.map((rule) => String(rule.slug ?? ""));
  const automatic = [];
  for (const rule of list) {
    if (rule.kind === "optin") box.append(ruleRow(app, rule, ticks));
    else automatic.push(rule);
  }
  if (automatic.length > 0) {
    const group = el(app.doc, "details", { className: "artifact-auto" }, [
      el(app.doc, "summary", { text: t("artifactsAutoGroup") + " (" + automatic.length + ")" }),
    ]);
    for (const rule of automatic) group.append(ruleRow(app, rule, ticks));
    box.append(group);
  }
  setText(app.$("artifactsRev"), t("artifactsCount", list.length));
}

// Draws the stored rules; with sync the service is asked for a newer set first. A failed list
// leaves the box as it was.
export async function renderArtifacts(app, sync) {
  const { bridge } = app;
  if (sync) {
    try {
      const reply = await bridge.invoke("artifacts_sync");
      if (reply && reply.updated === true && !reply.error) toast(app, t("artifactsUpdated"));
    } catch (e) {
      // The stored rules are listed as before.
    }
  }
  let list;
  try {
    list = await bridge.invoke("artifacts_list");
  } catch (e) {
    return;
  }
  if (!Array.isArray(list)) return;
  drawRules(app, list.filter((rule) => rule && typeof rule === "object"));
}

// On opening the settings the boxes show the stored choice again, before any new list arrives.
export function resetRuleTicks(app) {
  const stored = (app.state.settings && app.state.settings.artifactOptIn) || [];
  for (const input of boxes(app)) if (!input.disabled) input.checked = stored.includes(input.dataset.slug);
}

// The opt-ins to store: the ticked rules the user can switch, in the box's order; null (keep the
// stored list) while the box has never shown a rule.
export function chosenOptIns(app) {
  const slugs = app.state.artifactSlugs;
  if (!slugs || slugs.length === 0) return null;
  return boxes(app)
    .filter((input) => !input.disabled && input.checked)
    .map((input) => input.dataset.slug);
}

export function bindRules(app) {
  app.$("artifactsRefreshBtn").addEventListener("click", () => renderArtifacts(app, true));
}
