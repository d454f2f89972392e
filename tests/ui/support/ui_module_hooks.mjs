// Module loader hook: every .js file under ui/ is an ES module.
const uiRoot = new URL("../../../ui/", import.meta.url).href;

export async function load(url, context, nextLoad) {
  if (url.startsWith(uiRoot) && url.endsWith(".js")) return nextLoad(url, { ...context, format: "module" });
  return nextLoad(url, context);
}
