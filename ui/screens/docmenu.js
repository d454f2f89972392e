// The document actions menu ("⋯"): prepare audio, upload, save the original, re-read, rename,
// move to a category, delete; and the download of a cloud document into the library.
import { isolated } from "../direction.js";
import { clear, el, setHidden } from "../dom.js";
import { hasUser, mapErr, promptChoice, promptText, refreshData, toast } from "../frame.js";
import { t } from "../i18n.js";

export function installDocMenu(app) {
  // Document id -> the session whose download_doc_audio for it is running. A call of an earlier
  // session never answers on this page (ui/session.js), so only the current session's count.
  // deleted: the documents this page has asked the program to delete.
  // deleting: document id -> {run, remoteId} of a delete still waiting on the service.
  app.docMenu = { audioPending: new Map(), deleted: new Set(), deleting: new Map() };
}

// Whether the user deleted the document on this page: work on it that ends afterwards (an
// upload, an audio preparation) has nothing to report.
export function deletedByUser(app, docId) {
  return app.docMenu.deleted.has(docId);
}

export function isDeleting(app, docId) {
  const entry = app.docMenu.deleting.get(docId);
  return Boolean(entry) && entry.run === app.sessionRun;
}

// The cloud copies whose delete this session is waiting for.
export function deletingRemoteIds(app) {
  const ids = new Set();
  for (const entry of app.docMenu.deleting.values()) if (entry.run === app.sessionRun && entry.remoteId !== null) ids.add(entry.remoteId);
  return ids;
}

export function bindDocMenu(app) {
  const { doc, win } = app;
  const menu = app.$("docMenu");
  doc.addEventListener("click", (ev) => {
    if (!isOpen(app) || menu.contains(ev.target)) return;
    closeDocMenu(app);
  });
  doc.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape") closeDocMenu(app);
  });
  app.$("docGrid").addEventListener("scroll", () => closeDocMenu(app));
  win.addEventListener("resize", () => closeDocMenu(app));
}

function isOpen(app) {
  const menu = app.$("docMenu");
  return Boolean(menu) && !menu.classList.contains("hidden");
}

export function closeDocMenu(app) {
  setHidden(app.$("docMenu"), true);
}

// The page's current record of a document, or null when a reload has dropped it.
function currentDoc(app, id) {
  return app.state.docs.find((d) => d.id === id) || null;
}

// Runs an action on the document as the page knows it now; the menu's own copy may be stale.
async function withCurrent(app, id, action) {
  const d = currentDoc(app, id);
  if (!d) {
    await refreshData(app).catch(() => {});
    return;
  }
  await action(d);
}

export function prepareAudioState(app, d) {
  const prog = app.state.audioDlProg.get(d.id);
  if (prog && Number(prog.total) > 0) return { disabled: true, title: t("downloadingAudio", prog.done, prog.total) };
  if (app.docMenu.audioPending.get(d.id) === app.sessionRun) return { disabled: true, title: t("loading") };
  if (d.audioReady === true) return { disabled: true, title: t("audioReady") };
  if (app.state.settings && app.state.settings.ttsOnImport) return { disabled: true, title: t("audioAutoNote") };
  return { disabled: false, title: null };
}

function hasRemote(d) {
  return d.remoteId !== null && d.remoteId !== undefined;
}

// The menu's entries for d, top to bottom: [{key, label, cls, disabled, title, run}] and the
// category row last but one.
export function menuEntries(app, d) {
  const signedIn = hasUser(app.state.meInfo);
  const audio = prepareAudioState(app, d);
  const entries = [{ key: "audio", label: "♪ " + t("downloadAudio"), disabled: audio.disabled, title: audio.title, run: () => downloadAudio(app, d.id) }];
  if (!hasRemote(d) && signedIn) entries.push({ key: "upload", label: "☁ " + t("uploadToCloud"), run: () => uploadDoc(app, d.id) });
  if (hasRemote(d) && signedIn) entries.push({ key: "original", label: "⬇ " + t("downloadOriginal"), run: () => saveOriginal(app, d.id) });
  entries.push({ key: "reprocess", label: "↻ " + t("reprocessDoc"), run: () => reprocessDoc(app, d.id) });
  entries.push({ key: "rename", label: "✏ " + t("renameDoc"), run: () => renameDoc(app, d.id) });
  entries.push({ key: "category" });
  entries.push({ key: "delete", label: "🗑 " + t("deleteDoc"), cls: "danger", run: () => deleteDoc(app, d.id) });
  return entries;
}

function categoryRow(app, d) {
  const { doc } = app;
  const select = el(doc, "select", { className: "select small" }, [el(doc, "option", { text: t("noCategory"), attrs: { value: "" } })]);
  for (const c of app.state.categories) select.append(el(doc, "option", { text: String(c.name), attrs: { value: c.id } }));
  select.value = d.categoryId === null || d.categoryId === undefined ? "" : d.categoryId;
  select.addEventListener("change", () => {
    closeDocMenu(app);
    moveDoc(app, d.id, select.value === "" ? null : select.value);
  });
  return el(doc, "div", { className: "menu-cat" }, [el(doc, "span", { className: "muted small", text: t("selectCategory") }), select]);
}

export function openDocMenu(app, anchor, d, cloud) {
  const { doc, win } = app;
  const menu = app.$("docMenu");
  clear(menu);
  for (const entry of menuEntries(app, d)) {
    if (entry.key === "category") {
      menu.append(categoryRow(app, d));
      continue;
    }
    const button = el(doc, "button", { className: entry.cls || "", text: entry.label, attrs: { type: "button", title: entry.title, disabled: entry.disabled }, dataset: { action: entry.key } });
    button.addEventListener("click", () => {
      closeDocMenu(app);
      entry.run();
    });
    menu.append(button);
  }
  setHidden(menu, false);
  menu.style.left = "0px";
  menu.style.top = "0px";
  const mw = menu.offsetWidth;
  const mh = menu.offsetHeight;
  const r = anchor.getBoundingClientRect();
  const pos = placeMenu(r, mw, mh, win.innerWidth, win.innerHeight);
  menu.style.left = pos.left + "px";
  menu.style.top = pos.top + "px";
}

// Under the button, right edges lined up; above it when it would run off the bottom; 8 px from
// the window's edges.
export function placeMenu(anchor, mw, mh, width, height) {
  let top = anchor.bottom + 6;
  if (top + mh > height - 8) top = Math.max(8, anchor.top - mh - 6);
  const left = Math.max(8, Math.min(anchor.right - mw, width - mw - 8));
  return { left, top };
}

export async function downloadAudio(app, docId) {
  const pending = app.docMenu.audioPending;
  if (pending.get(docId) === app.sessionRun) return;
  pending.set(docId, app.sessionRun);
  toast(app, t("loading"));
  try {
    await app.bridge.invoke("download_doc_audio", { docId });
  } catch (e) {
    if (!deletedByUser(app, docId)) toast(app, mapErr(e));
  } finally {
    pending.delete(docId);
  }
}

async function uploadDoc(app, docId) {
  await withCurrent(app, docId, async (d) => {
    try {
      await app.bridge.invoke("upload_doc", { docId: d.id });
      toast(app, t("uploaded"));
      await refreshData(app);
    } catch (e) {
      // Deleted by the user while its file was on its way: the delete has said so, and the
      // program has removed the copy the service kept.
      if (!(e === "not_found" && deletedByUser(app, d.id))) toast(app, mapErr(e));
      // The lists follow a failed upload's end too: a reload made while it ran may list its copy
      // as not downloaded, which the program has removed since (or the service kept unlinked).
      await refreshData(app).catch(() => {});
    }
  });
}

export function suggestedFileName(d) {
  const id = String(d.id);
  const title = d.title === undefined || d.title === null || d.title === "" ? id : String(d.title);
  const base = title.replace(/[\\/:*?"<>|]+/g, "_").trim() || id;
  const ext = d.ext ? String(d.ext) : "bin";
  return base + "." + ext;
}

async function saveOriginal(app, docId) {
  await withCurrent(app, docId, async (d) => {
    try {
      const path = await app.bridge.saveDialog({ title: t("downloadOriginal"), defaultPath: suggestedFileName(d) });
      if (!path) return;
      await app.bridge.invoke("download_original_file", { remoteId: d.remoteId, path });
      toast(app, t("downloaded"));
    } catch (e) {
      toast(app, mapErr(e));
    }
  });
}

async function reprocessDoc(app, docId) {
  await withCurrent(app, docId, async (d) => {
    toast(app, t("reprocessing"));
    try {
      await app.bridge.invoke("reprocess_doc", { docId: d.id });
      toast(app, t("reprocessed"));
      await refreshData(app);
    } catch (e) {
      toast(app, mapErr(e));
    }
  });
}

// Sends a change of one document, then edits the page's current copy of it; when a reload has
// dropped the document meanwhile, reloads instead. Answers whether the copy was edited.
async function changeDoc(app, docId, command, args, edit) {
  try {
    await app.bridge.invoke(command, { docId, ...args });
  } catch (e) {
    toast(app, mapErr(e));
    return false;
  }
  const now = currentDoc(app, docId);
  if (!now) {
    await refreshData(app).catch(() => {});
    return false;
  }
  edit(now);
  return true;
}

async function renameDoc(app, docId) {
  await withCurrent(app, docId, async (d) => {
    const title = await promptText(app, t("renameDoc"), t("docTitle"), d.title || "", t("save"));
    if (!title) return;
    // The lists may have been reloaded while the prompt was open.
    if (!(await changeDoc(app, d.id, "rename_doc", { title }, (now) => (now.title = title)))) return;
    app.hooks.renderDocs(app);
    toast(app, t("saved"));
  });
}

async function moveDoc(app, docId, categoryId) {
  await withCurrent(app, docId, async (d) => {
    if (!(await changeDoc(app, d.id, "set_doc_category", { categoryId }, (now) => (now.categoryId = categoryId)))) return;
    app.hooks.renderCategories(app);
    app.hooks.renderDocs(app);
  });
}

async function deleteDoc(app, docId) {
  await withCurrent(app, docId, async (d) => {
    const options = [
      { label: t("cancel"), value: null, cls: "ghost" },
      { label: t("deleteDoc"), value: "local", cls: "ghost" },
    ];
    if (hasUser(app.state.meInfo)) options.push({ label: t("deleteAlsoRemote"), value: "all", cls: "danger" });
    const answer = await promptChoice(app, t("deleteDocConfirm", isolated(d.title || d.id)), options);
    if (!answer) return;
    // Noted before the answer: an upload of the document may end first. A delete that fails
    // leaves the document in place, and its work goes on as before.
    app.docMenu.deleted.add(d.id);
    // The program asks the service before it answers, for up to its time limit: the row says so.
    const cloud = answer === "all" && hasRemote(d);
    if (cloud) {
      app.docMenu.deleting.set(d.id, { run: app.sessionRun, remoteId: d.remoteId });
      app.hooks.renderDocs(app);
      toast(app, t("deletingDoc"));
    }
    let failed = false;
    let failure;
    try {
      await app.bridge.invoke("delete_doc", { docId: d.id, alsoRemote: answer === "all" });
    } catch (e) {
      failed = true;
      failure = e;
    }
    // Before the reload, which lists the copy again when the service kept it.
    app.docMenu.deleting.delete(d.id);
    if (failed) {
      app.docMenu.deleted.delete(d.id);
      if (cloud) app.hooks.renderDocs(app);
      toast(app, mapErr(failure));
      return;
    }
    toast(app, t("docDeleted"));
    let cloudRead;
    try {
      cloudRead = await refreshData(app);
    } catch (e) {
      toast(app, mapErr(e));
      return;
    }
    // The service's answer to the cloud delete is not passed on; its list tells. A list that
    // could not be read (the service down) tells nothing: the copy may well be there.
    if (!cloud) return;
    if (!cloudRead) toast(app, t("cloudCopyMayStay"));
    else if (app.state.cloudDocs.some((c) => c.id === d.remoteId)) toast(app, t("cloudCopyStays"));
  });
}

export async function downloadCloud(app, remoteId) {
  const cat = app.state.currentCat;
  const categoryId = cat === "all" || cat === "none" ? null : cat;
  try {
    await app.bridge.invoke("download_cloud_doc", { remoteId, categoryId });
    toast(app, t("downloaded"));
    await refreshData(app);
  } catch (e) {
    toast(app, mapErr(e));
  }
}
