// Translations: the tables, the lookup t and applyLang for the keyed elements of the page.
import ru from "./i18n/ru.json" with { type: "json" };
import en from "./i18n/en.json" with { type: "json" };

export const I18N = { ru, en };

// The settings that applyLang last published; t reads the language from them.
let published = null;

export function currentLang() {
  return published && published.lang ? String(published.lang) : "ru";
}

function lookup(table, key) {
  if (!table || !Object.hasOwn(table, key)) return "";
  const text = table[key];
  return typeof text === "string" ? text : "";
}

// The text of key in the current language, else the Russian text, else the key itself. Further
// arguments fill "{0}", "{1}", ... (every occurrence).
export function t(key, ...args) {
  const lang = currentLang();
  const table = Object.hasOwn(I18N, lang) ? I18N[lang] : I18N.ru;
  let text = lookup(table, key) || lookup(I18N.ru, key) || String(key);
  args.forEach((arg, n) => {
    text = text.split("{" + n + "}").join(String(arg));
  });
  return text;
}

// Publishes the settings to t and rewrites every element that carries a key.
export function applyLang(doc, settings) {
  published = settings || null;
  doc.documentElement.setAttribute("lang", currentLang());
  for (const el of doc.querySelectorAll("[data-i18n]")) el.textContent = t(el.getAttribute("data-i18n"));
  for (const el of doc.querySelectorAll("[data-i18n-ph]")) el.setAttribute("placeholder", t(el.getAttribute("data-i18n-ph")));
  for (const el of doc.querySelectorAll("[data-i18n-title]")) el.setAttribute("title", t(el.getAttribute("data-i18n-title")));
}
