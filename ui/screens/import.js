// Import: the "+ Document" button with the file dialog, and files dropped on the window while the
// library is shown. Both hand each file in turn to import_doc.
import { setHidden } from "../dom.js";
import { hasUser, mapErr, promptChoice, refreshData, toast } from "../frame.js";
import { t } from "../i18n.js";

export const DROP_EXTS = ["pdf", "doc", "docx", "txt", "fb2", "epub", "odt", "rtf", "html", "htm", "md"];

export function bindImport(app) {
  app.$("addDocBtn").addEventListener("click", () => onAddDoc(app));
  setupDropImport(app);
}

function baseName(path) {
  const parts = String(path).split("/");
  return parts[parts.length - 1] || String(path);
}

function importCategory(app) {
  const cat = app.state.currentCat;
  return cat === "all" || cat === "none" ? null : cat;
}

export async function onAddDoc(app) {
  try {
    const answer = await app.bridge.openDialog({
      multiple: true,
      title: t("addDoc"),
      filters: [{ name: "Documents", extensions: DROP_EXTS }],
    });
    if (answer === null || answer === undefined) return;
    const paths = Array.isArray(answer) ? answer : [answer];
    if (paths.length === 0) return;
    let upload = false;
    if (hasUser(app.state.meInfo)) {
      upload =
        (await promptChoice(app, t("uploadToCloud") + "?", [
          { label: t("cancel"), value: false, cls: "ghost" },
          { label: t("uploadToCloud"), value: true, cls: "primary" },
        ])) === true;
    }
    const result = await importPaths(app, paths, upload);
    if (result.reload) await result.reload;
  } catch (e) {
    toast(app, mapErr(e));
  }
}

// Imports each path in turn. Each failure is toasted as "file: message"; a batch with failures
// ends by repeating them. Answers {ok, failures, reload}: reload is the library reload's promise,
// or null when nothing can have changed.
export async function importPaths(app, paths, upload) {
  const categoryId = importCategory(app);
  let ok = 0;
  const failures = [];
  // Documents imported without some of their pages (damaged PDF pages) or without the cloud
  // copy asked for (its link could not be stored): said like a failure.
  const partial = [];
  for (let i = 0; i < paths.length; i++) {
    toast(app, t("importing") + " (" + (i + 1) + "/" + paths.length + ")");
    const deletedMeanwhile = deletionsFrom(app);
    try {
      const meta = await app.bridge.invoke("import_doc", { path: paths[i], categoryId, upload: Boolean(upload) });
      ok++;
      const pages = meta && Array.isArray(meta.unreadablePages) ? meta.unreadablePages : [];
      if (pages.length > 0) {
        const line = baseName(paths[i]) + ": " + t("pagesUnreadable", pages.join(", "));
        partial.push(line);
        toast(app, line);
      }
      if (meta && meta.uploadError) {
        const line = baseName(paths[i]) + ": " + t("uploadToCloud") + ": " + mapErr(meta.uploadError);
        partial.push(line);
        toast(app, line);
      }
    } catch (e) {
      // Deleted by the user while its upload ran: the delete has said so, and the program has
      // removed the copy the service kept.
      if (upload && e === "not_found" && deletedMeanwhile()) continue;
      const line = baseName(paths[i]) + ": " + mapErr(e);
      failures.push(line);
      toast(app, line);
    }
  }
  // The closing message repeats the lines, which later toasts may have replaced; a line still
  // shown is not said again.
  const told = failures.concat(partial).join("; ");
  const box = app.$("toast");
  const shown = Boolean(box) && !box.classList.contains("hidden") && box.textContent === told;
  if (told) {
    if (!shown) toast(app, told);
  } else if (ok > 0) toast(app, t(upload ? "uploaded" : "imported"));
  // A document whose upload failed stays in the library, so a batch with upload always reloads.
  const reload = ok > 0 || upload ? refreshData(app) : null;
  if (reload) await reload;
  return { ok, failures, reload };
}

// Answers a function telling whether the user has deleted, since now, a document that the page's
// lists do not hold now: the one an import begun now adds is such a document.
function deletionsFrom(app) {
  const known = new Set(app.state.docs.map((d) => d.id));
  const before = new Set(app.docMenu.deleted);
  return () => Array.from(app.docMenu.deleted).some((id) => !before.has(id) && !known.has(id));
}

export function isSupportedPath(path) {
  const m = /\.([a-z0-9]+)$/.exec(String(path).toLowerCase());
  return Boolean(m) && DROP_EXTS.includes(m[1]);
}

export async function onDropFiles(app, paths) {
  if (!paths || paths.length === 0) return;
  const supported = paths.filter(isSupportedPath);
  const skipped = paths.length - supported.length;
  if (supported.length === 0) {
    toast(app, t("errUnsupported"));
    return;
  }
  let result = { failures: [] };
  try {
    result = await importPaths(app, supported, false);
  } catch (e) {
    // A failed reload after a drop is not shown.
  }
  if (skipped > 0) {
    const note = t("dropSkipped", skipped);
    toast(app, result.failures.length > 0 ? result.failures.join("; ") + "; " + note : note);
  }
}

export function setupDropImport(app) {
  if (typeof app.bridge.onDragDrop !== "function") return;
  Promise.resolve(app.bridge.onDragDrop((p) => handleDragEvent(app, p))).catch(() => {});
}

export function onLibraryPage(app) {
  const library = app.$("library");
  return Boolean(library) && !library.classList.contains("hidden");
}

export function showDropOverlay(app, on) {
  setHidden(app.$("dropOverlay"), !on);
}

export function handleDragEvent(app, p) {
  if (!p) return;
  if (p.type === "enter" || p.type === "over") {
    if (onLibraryPage(app)) showDropOverlay(app, true);
  } else if (p.type === "leave") {
    showDropOverlay(app, false);
  } else if (p.type === "drop") {
    showDropOverlay(app, false);
    if (!onLibraryPage(app)) return;
    onDropFiles(app, Array.isArray(p.paths) ? p.paths : []);
  }
}
