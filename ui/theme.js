// Light and dark themes. The inline script in index.html paints the first frame from the copy
// kept in local storage; from the boot on, the settings decide.

export const THEME_KEY = "zelt.theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function themePref(settings) {
  return settings && settings.theme ? String(settings.theme) : "system";
}

function systemIsDark(win) {
  try {
    return Boolean(win && typeof win.matchMedia === "function" && win.matchMedia(DARK_QUERY).matches);
  } catch (e) {
    return false;
  }
}

// "dark" or "light"; anything but the two asks the system, which answers light when it cannot.
export function resolveTheme(pref, win) {
  const p = pref || "system";
  if (p === "dark" || p === "light") return p;
  return systemIsDark(win) ? "dark" : "light";
}

export function applyTheme(app) {
  const pref = themePref(app.state.settings);
  app.doc.documentElement.setAttribute("data-theme", resolveTheme(pref, app.win));
  try {
    app.win.localStorage.setItem(THEME_KEY, pref);
  } catch (e) {
    // Storage refused: the next start paints from the system until the boot applies the settings.
  }
}

// Re-themes the page when the system's scheme changes, while the preference follows the system.
export function followSystemTheme(app) {
  let query = null;
  try {
    query = typeof app.win.matchMedia === "function" ? app.win.matchMedia(DARK_QUERY) : null;
  } catch (e) {
    query = null;
  }
  if (!query) return;
  const onChange = () => {
    if (themePref(app.state.settings) === "system") applyTheme(app);
  };
  try {
    if (typeof query.addEventListener === "function") query.addEventListener("change", onChange);
    else if (typeof query.addListener === "function") query.addListener(onChange);
  } catch (e) {
    // Nothing follows the system then.
  }
}

// The theme select: applies at once and saves without waiting for the settings' save button.
export function onThemeSelect(app, value) {
  app.state.settings.theme = value || "system";
  applyTheme(app);
  app.bridge.invoke("set_settings", { settings: app.state.settings }).catch(() => {});
}
