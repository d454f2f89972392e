// What the player needs of the web view, faked for jsdom: an audio element that plays when told,
// fetch through the program's scheme, object URLs, and timers the test advances.
//
//   const page = await openReader({content: makeContent(["a", "b"])});
//   page.media.finish();      // the clip ends as WebKit ends it: pause (ended true), then ended
//   page.clock.advance(500);  // fires the timers due in 500 ms
import { openDoc } from "../../../ui/screens/reader.js";
import { createFakeBridge, makeDocMeta } from "./fake_bridge.js";
import { bootPage, settle } from "./page.js";

export function fakeMedia(win, audio) {
  const media = { paused: true, ended: false, currentTime: 0, refuse: null, plays: 0 };
  const fire = (type) => audio.dispatchEvent(new win.Event(type));
  Object.defineProperty(audio, "paused", { get: () => media.paused });
  Object.defineProperty(audio, "ended", { get: () => media.ended });
  Object.defineProperty(audio, "currentTime", { get: () => media.currentTime, set: (v) => (media.currentTime = v) });
  audio.play = () => {
    if (media.refuse) return Promise.reject(media.refuse);
    media.plays++;
    if (media.paused) {
      media.paused = false;
      media.ended = false;
      fire("play");
    }
    return Promise.resolve();
  };
  audio.pause = () => {
    if (media.paused) return;
    media.paused = true;
    fire("pause");
  };
  audio.load = () => {
    media.paused = true;
    media.ended = false;
    media.currentTime = 0;
  };
  media.finish = () => {
    media.ended = true;
    media.paused = true;
    fire("pause");
    fire("ended");
  };
  media.fail = () => fire("error");
  return media;
}

// fetch of audio files and the object URLs made of them.
export function fakeFetch(win) {
  const net = { fetched: [], made: [], revoked: [] };
  win.fetch = async (url) => {
    net.fetched.push(url);
    const path = String(url).replace(/^.*?\/audio\//, "audio/");
    return { ok: true, status: 200, blob: async () => ({ path }) };
  };
  win.URL.createObjectURL = (blob) => {
    const url = "blob:zelt-marovin://localhost/" + net.made.length + "-" + blob.path.slice(6, 14);
    net.made.push({ url, path: blob.path });
    return url;
  };
  win.URL.revokeObjectURL = (url) => net.revoked.push(url);
  return net;
}

// Replaces the window's timers; advance(ms) runs what falls due, in order.
export function fakeClock(win) {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  win.setTimeout = (fn, ms = 0) => {
    const id = nextId++;
    timers.set(id, { fn, at: now + Math.max(0, Number(ms) || 0), ms });
    return id;
  };
  win.clearTimeout = (id) => timers.delete(id);
  return {
    pending: () => Array.from(timers.values()).map((tm) => tm.ms),
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = Array.from(timers.entries())
          .filter(([, tm]) => tm.at <= end)
          .sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
  };
}

export const DOC_ID = makeDocMeta().id;

// Boots signed in with one document of the given content and opens it in the reader.
export async function openReader({ content, meta = {}, settings = {}, voices, fake: given, open = true } = {}) {
  const fake =
    given ||
    createFakeBridge({
      signedIn: true,
      settings,
      voices,
      docs: [makeDocMeta({ nChunks: content ? content.chunks.length : 3, ...meta })],
      contents: content ? { [DOC_ID]: content } : {},
    });
  let media, net, clock;
  const page = await bootPage({ fake }, (app) => {
    media = fakeMedia(app.win, app.doc.getElementById("audio"));
    net = fakeFetch(app.win);
    clock = fakeClock(app.win);
  });
  if (open) {
    await openDoc(page.app, DOC_ID);
    await settle();
  }
  return { ...page, media, net, clock, state: page.app.state };
}

// Names of the chunk indices asked for with tts_get_audio, in order.
export function audioRequests(fake) {
  return fake.calls.filter((c) => c.name === "tts_get_audio").map((c) => c.args.chunkIndex);
}
