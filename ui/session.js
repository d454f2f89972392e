// The page's sessions. A session runs from one sign-in or sign-out to the next; app.sessionRun
// numbers them. Work the page starts belongs to the session it was started in: once another
// session has begun, its answers and its audio events speak of an account the page no longer
// shows ("Uploaded to cloud", "Session expired", "Failed to synthesize 43 blocks"), so the page
// does not hear them.
import { endsSession, hasUser } from "./frame.js";

// Commands whose answers hold whatever the account: the settings, the facts of the boot, the
// voices, the speech rules, the interface update, and the sign-in screen's own calls, which
// begin and end sessions themselves.
const ANY_SESSION = new Set([
  "get_boot_info",
  "get_settings",
  "set_settings",
  "list_voices",
  "artifacts_sync",
  "artifacts_list",
  "webui_check_update",
  "register",
  "login",
  "logout",
  "forgot_password",
  "resend_confirmation",
]);

export function installSessions(app) {
  app.sessionRun = 0;
  // Document id -> the session whose work runs the document's audio preparation (started by
  // download_doc_audio, or by import_doc when speech is prepared on import).
  app.audioRuns = new Map();
  // Session -> its import_doc calls still running: their audio runs may report before the
  // import answers with the document's id.
  app.importsRunning = new Map();
  // The uploads the page has asked for that have not answered yet, in whatever session they
  // answer: {run, files, known}. files: what each document it sends held ({title, author, ext,
  // size}), noted as
  // the page first sees the document, since a reload after its delete drops it. known: for
  // import_doc with upload, the documents the page's lists held when it began (or that were
  // noted since), its own document being none of them; null for upload_doc.
  app.uploadsRunning = new Set();
}

export function beginSession(app) {
  app.sessionRun++;
}

function countImport(app, run, step) {
  const n = (app.importsRunning.get(run) || 0) + step;
  if (n > 0) app.importsRunning.set(run, n);
  else app.importsRunning.delete(run);
}

// The bridge the page talks through. An answer to a call made in an earlier session is dropped:
// its promise never settles, so no handler toasts, redraws or opens anything for it (commands in
// ANY_SESSION excepted). An answer "unauthorized" in the session it was asked in means that the
// session ended: onEnded runs.
export function sessionBridge(app, bridge, onEnded) {
  return {
    ...bridge,
    invoke(name, args) {
      const run = app.sessionRun;
      const current = () => run === app.sessionRun;
      const followEnd = (e) => {
        if (current() && endsSession(e) && hasUser(app.state.meInfo)) onEnded(app);
      };
      if (name === "download_doc_audio" && args) app.audioRuns.set(args.docId, run);
      const importing = name === "import_doc";
      if (importing) countImport(app, run, 1);
      const upload = uploadOf(app, run, name, args);
      const answer = bridge.invoke(name, args);
      if (upload) {
        app.uploadsRunning.add(upload);
        const ended = () => app.uploadsRunning.delete(upload);
        answer.then(ended, ended);
      }
      if (ANY_SESSION.has(name)) {
        return answer.catch((e) => {
          followEnd(e);
          throw e;
        });
      }
      return new Promise((resolve, reject) => {
        answer.then(
          (value) => {
            if (importing) {
              countImport(app, run, -1);
              if (value && value.id !== undefined) app.audioRuns.set(value.id, run);
            }
            if (current()) resolve(value);
          },
          (e) => {
            if (importing) countImport(app, run, -1);
            if (!current()) return;
            followEnd(e);
            reject(e);
          },
        );
      });
    },
  };
}

// White space as the program and the service trim it: the White_Space characters.
// String.prototype.trim's set is another (it takes U+FEFF and leaves U+0085).
const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

// What the service keeps of an upload's copy: the title and author sent (without surrounding
// white space), the file's extension and length.
function fileOf(d) {
  const text = (v) => (v === undefined || v === null ? "" : String(v).replace(EDGE_WHITE_SPACE, ""));
  return { title: text(d.title), author: text(d.author), ext: String(d.ext || "").toLowerCase(), size: Number(d.size) || 0 };
}

// Whether a cloud copy may be the one an upload of `files` (from uploadingFiles) is sending: the
// service lists it before the upload answers. Known by everything the service keeps of it, not
// by format and size alone, which another document may share.
export function isUploadsCopy(copy, files) {
  const c = fileOf(copy);
  return files.some((f) => f.title === c.title && f.author === c.author && f.ext === c.ext && f.size === c.size);
}

function uploadOf(app, run, name, args) {
  if (name === "upload_doc" && args) {
    const d = app.state.docs.find((x) => x.id === args.docId);
    return { run, files: d ? [fileOf(d)] : [], known: null };
  }
  if (name === "import_doc" && args && args.upload) return { run, files: [], known: new Set(app.state.docs.map((d) => d.id)) };
  return null;
}

// The files the uploads of this session are sending: until an upload answers, its document is
// not linked, while the service may already list its copy.
export function uploadingFiles(app) {
  const files = [];
  for (const u of app.uploadsRunning) {
    if (u.run !== app.sessionRun) continue;
    if (u.known) {
      for (const d of app.state.docs) {
        if (u.known.has(d.id) || (d.remoteId !== null && d.remoteId !== undefined)) continue;
        u.known.add(d.id);
        u.files.push(fileOf(d));
      }
    }
    files.push(...u.files);
  }
  return files;
}

// Whether an audio event of the document belongs to the current session. Runs the page started
// are known by their document. An unknown one was started before this page loaded, or by an
// import whose answer is still on its way: while an import of an earlier session runs, it is
// taken for that import's (an import of this session then reports from its answer on).
export function audioEventHeard(app, docId) {
  const run = app.audioRuns.get(docId);
  if (run !== undefined) return run === app.sessionRun;
  for (const older of app.importsRunning.keys()) if (older !== app.sessionRun) return false;
  app.audioRuns.set(docId, app.sessionRun);
  return true;
}

// The document's run has ended; a later run of it is told apart afresh.
export function endAudioRun(app, docId) {
  app.audioRuns.delete(docId);
}
