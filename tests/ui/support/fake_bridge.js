// A stand-in for the shell's script interface (window.zelt) with a small in-memory program
// behind it. Every command answers in the shape the program gives; errors reject with plain
// strings, as the real bridge does.
//
//   const fake = createFakeBridge({signedIn: true});
//   window.zelt = fake.api;
//   fake.on("login", (args) => { throw "bad_credentials"; });   // a reply of one's own
//   const held = fake.hold("logout");  // the next logout waits for held.resolve()/held.reject()
//   fake.emit("audio-download-done", {docId: "l1", failed: 0});
//   fake.drag("drop", ["/tmp/a.pdf"]);
//   fake.calls                          // [{name, args}] in call order
//   createFakeBridge({docs: [meta], contents: {[meta.id]: {toc, chunks}}})  // a document's content

export const DEFAULT_SETTINGS = Object.freeze({
  lang: "ru",
  voice: "alexander",
  role: "neutral",
  speed: 1.0,
  volume: 1.0,
  audioFormat: "oggopus",
  audioFormatMigrated: true,
  maxChunkLen: 600,
  serverUrl: "http://127.0.0.1:8787",
  autoUpdateWebui: true,
  skip: { urls: true, emails: true, code: true, quotes: false, footnotes: true, numbers: true, tables: true, headers: true },
  voiceLang: "ru-RU",
  showOmitted: true,
  artifactOptIn: [],
  ttsOnImport: false,
  headingDelay: 0.5,
  theme: "system",
});

export function makeUser(overrides = {}) {
  return {
    created_at: "2026-01-02 03:04:05",
    email: "reader@example.com",
    id: 7,
    is_admin: 0,
    max_file_size: null,
    name: "Reader",
    tts_daily_limit: null,
    ...overrides,
  };
}

export function makeUsage(overrides = {}) {
  return { today_chars: 0, month_chars: 0, total_chars: 0, yandex_chars: 0, total_bytes: 0, daily_limit: 0, ...overrides };
}

export function makeDocMeta(overrides = {}) {
  return {
    id: "l1765700000000000000002a3f",
    remoteId: null,
    title: "Книга",
    titleCustom: false,
    author: "",
    ext: "txt",
    size: 2048,
    addedAt: "2026-12-14T10:00:00Z",
    lastOpenedAt: null,
    categoryId: null,
    progressChunk: 0,
    progressSec: 0,
    audioReady: false,
    nChars: 1200,
    nChunks: 3,
    ...overrides,
  };
}

export function makeVoice(overrides = {}) {
  return { id: "alexander", label: "Александр", gender: "m", lang: "ru-RU", roles: ["neutral", "good"], default_role: "neutral", ...overrides };
}

export function makeServerDoc(overrides = {}) {
  return { id: 41, title: "Облачная книга", author: "", ext: "pdf", size: 4096, category_id: null, ...overrides };
}

// A document's chunks: texts given as strings, or {text, skip, heading, omitted} records.
export function makeContent(chunks, toc = []) {
  return {
    toc,
    chunks: chunks.map((c, i) => (typeof c === "string" ? { i, text: c, skip: false, heading: 0, omitted: [] } : { i, text: "", skip: false, heading: 0, omitted: [], ...c })),
  };
}

// 40 hex digits that follow every part of the speech request, like the audio cache's key.
function audioKey(text) {
  let out = "";
  for (let round = 0; out.length < 40; round++) {
    let h = 2166136261 ^ round;
    for (let k = 0; k < text.length; k++) h = Math.imul(h ^ text.charCodeAt(k), 16777619);
    out += (h >>> 0).toString(16).padStart(8, "0");
  }
  return out.slice(0, 40);
}

function clone(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function createFakeBridge(options = {}) {
  const world = {
    settings: { ...clone(DEFAULT_SETTINGS), ...clone(options.settings || {}) },
    user: options.signedIn ? makeUser(options.user) : null,
    usage: makeUsage(options.usage),
    docs: clone(options.docs || []),
    categories: clone(options.categories || []),
    cloudDocs: clone(options.cloudDocs || []),
    voices: clone(options.voices || [makeVoice(), makeVoice({ id: "jane", label: "Jane", gender: "f", lang: "en-US", roles: [], default_role: "" })]),
    webuiBase: options.webuiBase || null,
    pendingRegistration: Boolean(options.pendingRegistration),
    audioCleared: false,
    contents: clone(options.contents || {}),
    dialogAnswers: [], // answers of the next open and save dialogs, as testDialogAnswers queues them
  };

  const needUser = () => {
    if (!world.user) throw "not_logged_in";
  };
  const findDoc = (id) => world.docs.find((d) => d.id === id);
  const payload = (meta) => (world.contents[meta.id] ? { meta, ...world.contents[meta.id] } : {
    meta,
    toc: [{ level: 1, title: meta.title, chunk: 0 }],
    chunks: Array.from({ length: meta.nChunks || 1 }, (_, i) => ({ i, text: "Фрагмент " + (i + 1) + ".", skip: false, heading: i === 0 ? 1 : 0, omitted: [] })),
  });

  const commands = {
    get_boot_info: () => ({
      appVersion: "0.5.0",
      platform: "linux",
      apiBase: world.settings.serverUrl,
      audioBase: "zelt-marovin://localhost",
      webuiBase: world.webuiBase,
      loggedIn: Boolean(world.user),
      memoryOnly: Boolean(options.memoryOnly),
    }),
    get_settings: () => world.settings,
    set_settings: (args) => {
      // As the program does: a token belongs to its server, so another server ends the session.
      if (world.user && args.settings.serverUrl !== world.settings.serverUrl) world.user = null;
      world.settings = { ...clone(DEFAULT_SETTINGS), ...clone(args.settings) };
      return world.settings;
    },
    import_doc: (args) => {
      const ext = String(args.path).split(".").pop().toLowerCase();
      const meta = makeDocMeta({ id: "l" + (1765700000000000000n + BigInt(world.docs.length)) + "0001", title: String(args.path).split("/").pop(), ext, categoryId: args.categoryId });
      world.docs.push(meta);
      return meta;
    },
    reprocess_doc: (args) => {
      const meta = findDoc(args.docId);
      if (!meta) throw "not_found";
      meta.progressChunk = 0;
      meta.progressSec = 0;
      return payload(meta);
    },
    list_voices: () => world.voices,
    tts_get_audio: (args) => {
      const meta = findDoc(args.docId);
      if (!meta) throw "doc_content_missing";
      const chunks = payload(meta).chunks;
      if (args.chunkIndex >= chunks.length) throw "chunk_out_of_range";
      if (chunks[args.chunkIndex].skip) throw "chunk_skippable";
      needUser();
      const { voice, role, speed, audioFormat } = world.settings;
      const key = audioKey(JSON.stringify([chunks[args.chunkIndex].text, voice, role, speed, audioFormat]));
      return "audio/" + key + (audioFormat === "mp3" ? ".mp3" : ".ogg");
    },
    download_doc_audio: (args) => {
      const meta = findDoc(args.docId);
      if (!meta) throw "doc_content_missing";
      return { done: meta.nChunks, failed: 0 };
    },
    delete_local_audio: () => {
      world.audioCleared = true;
      for (const d of world.docs) d.audioReady = false;
      return true;
    },
    artifacts_list: () => [],
    artifacts_sync: () => ({ rev: "r1", count: 0, updated: false }),
    list_docs: () => world.docs,
    get_doc: (args) => {
      const meta = findDoc(args.docId);
      if (!meta) throw "not_found";
      return payload(meta);
    },
    rename_doc: (args) => {
      const meta = findDoc(args.docId);
      if (!String(args.title).trim()) throw "bad_name";
      if (!meta) throw "not_found";
      meta.title = String(args.title).trim();
      meta.titleCustom = true;
      return meta;
    },
    delete_doc: (args) => {
      world.docs = world.docs.filter((d) => d.id !== args.docId);
      return true;
    },
    set_doc_category: (args) => {
      const meta = findDoc(args.docId);
      if (meta) meta.categoryId = args.categoryId;
      return true;
    },
    save_progress: (args) => {
      const meta = findDoc(args.docId);
      if (meta) {
        meta.progressChunk = args.chunk;
        meta.progressSec = args.sec;
      }
      return true;
    },
    upload_doc: (args) => {
      const meta = findDoc(args.docId);
      if (!meta) throw "not_found";
      needUser();
      if (meta.remoteId === null) meta.remoteId = 100 + world.docs.indexOf(meta);
      return meta;
    },
    list_cloud_docs: () => {
      needUser();
      return world.cloudDocs;
    },
    download_cloud_doc: (args) => {
      needUser();
      const local = world.docs.find((d) => d.remoteId === args.remoteId);
      if (local) return local;
      const remote = world.cloudDocs.find((d) => d.id === args.remoteId);
      if (!remote) throw "not_found";
      const meta = makeDocMeta({ id: "r" + remote.id, remoteId: remote.id, title: remote.title, ext: remote.ext, size: remote.size, categoryId: args.categoryId });
      world.docs.push(meta);
      return meta;
    },
    download_original_file: () => {
      needUser();
      return true;
    },
    list_categories: () => world.categories,
    create_category: (args) => {
      const name = String(args.name).trim();
      if (!name) throw "bad_name";
      // Only the case of Latin letters is ignored, as the program does.
      const fold = (text) => text.replace(/[A-Z]/g, (ch) => ch.toLowerCase());
      const same = world.categories.find((c) => fold(c.name) === fold(name));
      if (same) return same;
      const category = { id: "c" + (1765700000000000000n + BigInt(world.categories.length)) + "00a1", name };
      world.categories.push(category);
      return category;
    },
    rename_category: (args) => {
      const name = String(args.name).trim();
      if (!name) throw "bad_name";
      const category = world.categories.find((c) => c.id === args.id);
      if (category) category.name = name;
      return { id: args.id, name };
    },
    delete_category: (args) => {
      world.categories = world.categories.filter((c) => c.id !== args.id);
      for (const d of world.docs) if (d.categoryId === args.id) d.categoryId = null;
      return true;
    },
    me: () => (world.user ? { user: world.user, usage: world.usage } : null),
    login: (args) => {
      if (!args.password) throw "bad_credentials";
      world.user = makeUser({ email: args.email });
      return { user: world.user };
    },
    logout: () => {
      world.user = null;
      return true;
    },
    register: (args) => {
      if (world.pendingRegistration) return { email_sent: true, pending_confirmation: true };
      world.user = makeUser({ email: args.email, name: args.name });
      return { user: world.user };
    },
    forgot_password: () => true,
    resend_confirmation: () => ({ ok: true }),
    get_usage: () => (world.user ? world.usage : null),
    webui_check_update: () => ({ updated: false, version: "0.5.0" }),
  };

  const overrides = new Map();
  const holds = new Map();
  const listeners = new Map();
  const calls = [];

  const answer = async (name, args) => {
    const queue = holds.get(name);
    if (queue && queue.length) {
      const held = queue.shift();
      held.started.resolve();
      const result = await held.gate.promise;
      if (result.error !== undefined) throw result.error;
      if (result.value !== undefined) return clone(result.value);
    }
    const handler = overrides.get(name) || commands[name];
    if (!handler) throw "unknown command `" + name + "`";
    return clone(await handler(args || {}, world));
  };

  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return Promise.resolve(() => listeners.get(name).delete(handler));
  };

  const api = {
    invoke(name, args) {
      calls.push({ name, args: clone(args) });
      return answer(name, clone(args)).catch((e) => {
        throw typeof e === "string" ? e : String(e && e.message ? e.message : e);
      });
    },
    listen,
    onDragDrop: (handler) => listen("drag-drop", (record) => handler(record.payload)),
    dialog: {
      open: (opts) => {
        calls.push({ name: "dialog.open", args: clone(opts) });
        if (world.dialogAnswers.length) return Promise.resolve(world.dialogAnswers.shift());
        return Promise.resolve(world.nextOpen === undefined ? null : world.nextOpen);
      },
      save: (opts) => {
        calls.push({ name: "dialog.save", args: clone(opts) });
        if (world.dialogAnswers.length) return Promise.resolve(world.dialogAnswers.shift());
        return Promise.resolve(world.nextSave === undefined ? null : world.nextSave);
      },
      message: (text, opts) => {
        calls.push({ name: "dialog.message", args: { text, ...clone(opts || {}) } });
        return Promise.resolve(null);
      },
    },
    testDialogAnswers: (answers) => {
      world.dialogAnswers.push(...clone(answers));
      return Promise.resolve(null);
    },
    openUrl: (url) => {
      calls.push({ name: "openUrl", args: { url } });
      return Promise.resolve(null);
    },
    window: {
      info: () => Promise.resolve({ label: "main", title: "Зельт-маровин", innerSize: { width: 1180, height: 780 }, position: { x: 0, y: 0 }, scaleFactor: 1, maximized: false, fullscreen: false, focused: true }),
    },
  };

  return {
    api,
    world,
    calls,
    commandNames: Object.keys(commands),
    // Names of the commands called so far, in order.
    names: () => calls.map((c) => c.name),
    on(name, handler) {
      overrides.set(name, handler);
    },
    // The next call of name waits; started resolves once it has been called.
    hold(name) {
      const held = { gate: deferred(), started: deferred() };
      if (!holds.has(name)) holds.set(name, []);
      holds.get(name).push(held);
      return {
        started: held.started.promise,
        resolve: (value) => held.gate.resolve({ value }),
        reject: (error) => held.gate.resolve({ error }),
      };
    },
    emit(event, payloadValue) {
      for (const handler of Array.from(listeners.get(event) || [])) handler({ event, payload: clone(payloadValue) });
    },
    drag(type, paths, position = { x: 10, y: 10 }) {
      this.emit("drag-drop", { type, paths, position });
    },
  };
}
