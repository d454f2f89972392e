// Drives the real program: WebKitWebDriver starts `zelt-marovin --automation` with private home
// and data folders, and selenium-webdriver talks to it. Also starts the stand-in account service.
// Paths come from the environment that run_program_tests.sh sets:
//   ZELT_PROGRAM      the program
//   ZELT_DEV_SERVICE  the stand-in service (may be empty when it is not built)
//   ZELT_UI_SHOTS     the folder for screenshots
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

import { Builder, By } from "selenium-webdriver";

export { By };

export const program = process.env.ZELT_PROGRAM || "";
export const devServiceBinary = process.env.ZELT_DEV_SERVICE || "";
export const shotsDir = process.env.ZELT_UI_SHOTS || join(tmpdir(), "zelt-ui-shots");
export const APP_ID = "org.zeltmarovin.ZeltMarovin";
export const SCREENS = ["splash", "auth", "library", "reader", "settingsPage"];

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// How long a test waits for something that must happen (a screen, a toast, an answer, a child
// printing its address): far above what it takes on any machine, however slow or busy, so that
// only a hang meets it. A wait ends as soon as the thing happens.
export const HANG_LIMIT_MS = 120000;

async function waitForHttp(url, ms) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const reply = await fetch(url);
      if (reply.ok) return;
    } catch (e) {
      // not up yet
    }
    if (Date.now() > end) throw new Error("no answer from " + url);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The program's web processes may still be writing caches for a moment after the window closed.
export function removeQuietly(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch (e) {
    // Left in the temporary folder.
  }
}

function stopChild(child) {
  return new Promise((resolve) => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once("exit", () => resolve());
    child.kill("SIGTERM");
  });
}

// Starts the program on fresh folders with settings.json written first.
//   settings: keys of settings.json; env: extra environment (e.g. GTK_THEME)
//   home: folders the caller made and removes, kept between runs; settings.json is then written
//   only when settings are given
//   files: called with the data folder before the start, to write more files there
export async function startProgram({ settings = null, env = {}, home: own = null, files = null } = {}) {
  const home = own || mkdtempSync(join(tmpdir(), "zelt-ui-"));
  const dataDir = join(home, "data", APP_ID);
  mkdirSync(dataDir, { recursive: true });
  if (settings || !own) writeFileSync(join(dataDir, "settings.json"), JSON.stringify(settings || {}, null, 2));
  if (files) files(dataDir);

  const port = await freePort();
  const childEnv = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    ...env,
  };
  if (!env.GTK_THEME) delete childEnv.GTK_THEME;
  const webdriver = spawn("WebKitWebDriver", ["--port=" + port, "--host=127.0.0.1"], { env: childEnv, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitForHttp(base + "/status", HANG_LIMIT_MS);
  } catch (e) {
    await stopChild(webdriver);
    throw e;
  }
  const driver = await new Builder()
    .usingServer(base)
    .withCapabilities({
      browserName: "zelt-marovin",
      "webkitgtk:browserOptions": { binary: program, args: ["--automation"] },
    })
    .build();
  await driver.manage().setTimeouts({ script: HANG_LIMIT_MS });

  return {
    driver,
    home,
    dataDir,
    async stop() {
      try {
        await driver.quit();
      } catch (e) {
        // The window may already be gone.
      }
      await stopChild(webdriver);
      if (!own) removeQuietly(home);
    },
  };
}

// Writes a signed-in session into a data folder before the start, as an earlier version kept it
// (the token in the clear): the program starts signed in as this user without asking a service.
export function writeStoredSession(dataDir, { id = 7, email = "reader@example.com", name = "Читатель" } = {}) {
  const user = { created_at: "2026-01-02 03:04:05", email, id, is_admin: 0, max_file_size: null, name, tts_daily_limit: null };
  writeFileSync(join(dataDir, "session.json"), JSON.stringify({ token: "stored-token-" + id, user }, null, 2));
}

// A loopback service that takes every connection and never answers (a hung server, a captive
// network); requests() counts the requests it holds unanswered, asked(route) those of one route.
export async function startSilentService() {
  const sockets = new Set();
  const routes = [];
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.once("data", (head) => {
      const route = /[?&]r=([^&\s]*)/.exec(head.toString("latin1").split("\r\n", 1)[0]);
      routes.push(route ? decodeURIComponent(route[1]) : "");
    });
    socket.on("error", () => {});
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: "http://127.0.0.1:" + server.address().port,
    requests: () => routes.length,
    asked: (route) => routes.filter((r) => r === route).length,
    stop: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

// The stand-in account service on a free loopback port; null when it is not built.
export async function startDevService(args = []) {
  if (!devServiceBinary || !existsSync(devServiceBinary)) return null;
  const dir = mkdtempSync(join(tmpdir(), "zelt-devsvc-"));
  const child = spawn(devServiceBinary, ["--port", "0", "--data-dir", dir, "--admin", ...args], { stdio: ["ignore", "pipe", "ignore"] });
  const lines = createInterface({ input: child.stdout });
  const baseUrl = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the stand-in service printed no address")), HANG_LIMIT_MS);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
    child.once("exit", () => reject(new Error("the stand-in service ended at start")));
  });
  lines.on("line", () => {}); // keep draining letters printed later
  return {
    baseUrl,
    async stop() {
      await stopChild(child);
      removeQuietly(dir);
    },
  };
}

// A loopback relay to the service that can hold a reply: the request reaches the service and is
// done there, and its reply waits until the test lets it go. hold(method, route) holds the next
// such reply: {arrived, release()}, arrived settling once the service has answered. With
// {status}, the request never reaches the service: it waits, and once released is answered with
// that status and an empty body (a service that fails, or does not answer while held). With
// {body}, only a request whose body holds that text is held (one chunk's speech). requests
// lists "METHOD route" of every request relayed, in order.
export async function startHoldingRelay(targetUrl) {
  const holds = [];
  const requests = [];
  const server = createHttpServer((req, res) => {
    const route = new URL(req.url, "http://relay").searchParams.get("r") || req.url;
    requests.push(req.method + " " + route);
    const body = [];
    req.on("data", (chunk) => body.push(chunk));
    req.on("end", async () => {
      const sent = Buffer.concat(body);
      const text = sent.toString("utf8");
      const matches = (h) => !h.taken && h.method === req.method && h.route === route && (h.body === null || text.includes(h.body));
      const failing = holds.find((h) => h.status && matches(h));
      if (failing) {
        failing.taken = true;
        failing.arrivedNow();
        await failing.gate;
        res.writeHead(failing.status, { "Content-Type": "application/json" });
        res.end();
        return;
      }
      const headers = { ...req.headers };
      for (const name of ["host", "connection", "content-length", "keep-alive"]) delete headers[name];
      try {
        const reply = await fetch(targetUrl + req.url, { method: req.method, headers, body: sent.length ? sent : undefined });
        const bytes = Buffer.from(await reply.arrayBuffer());
        const hold = holds.find((h) => !h.status && matches(h));
        if (hold) {
          hold.taken = true;
          hold.arrivedNow();
          await hold.gate;
        }
        res.writeHead(reply.status, { "Content-Type": reply.headers.get("content-type") || "application/octet-stream" });
        res.end(bytes);
      } catch (e) {
        res.destroy();
      }
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: "http://127.0.0.1:" + server.address().port,
    requests,
    hold(method, route, { status = null, body = null } = {}) {
      const h = { method, route, status, body, taken: false };
      h.arrived = new Promise((resolve) => (h.arrivedNow = resolve));
      h.gate = new Promise((resolve) => (h.release = resolve));
      holds.push(h);
      return { arrived: h.arrived, release: () => h.release() };
    },
    stop: () =>
      new Promise((resolve) => {
        for (const h of holds) h.release();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

// Polls a page script until it answers something truthy; answers that value.
export async function waitFor(driver, script, { timeout = HANG_LIMIT_MS, message = script } = {}) {
  let last;
  await driver.wait(
    async () => {
      last = await driver.executeScript(script);
      return Boolean(last);
    },
    timeout,
    "waiting for: " + message,
  );
  return last;
}

export function visibleScreens(driver) {
  return driver.executeScript(
    `return ${JSON.stringify(SCREENS)}.filter((id) => { const s = document.getElementById(id); return s && !s.classList.contains("hidden"); });`,
  );
}

export async function waitForScreen(driver, id, timeout = HANG_LIMIT_MS) {
  await waitFor(driver, `const s = document.getElementById(${JSON.stringify(id)}); return !!s && !s.classList.contains("hidden") && document.readyState === "complete";`, { timeout, message: "screen " + id });
}

// Runs window.zelt.invoke in the page; answers {ok: reply} or {err: text}.
export function invoke(driver, name, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.zelt.invoke(arguments[0], arguments[1] === null ? undefined : arguments[1])
       .then((r) => done({ ok: r === undefined ? null : r }), (e) => done({ err: String(e) }));`,
    name,
    args === undefined ? null : args,
  );
}

// A screenshot that never answers fails its case instead of holding the whole run.
const SCREENSHOT_LIMIT_MS = HANG_LIMIT_MS;

// Waits until the page has painted what it shows now: a snapshot can otherwise return an older
// frame, and the buttons' colour transitions take 0.15 s.
//
// WebDriver's snapshot waits for the web process to draw its next frame. Without GPU compositing
// (the window on a machine with no render node) WebKitGTK draws a frame only when some part of the
// page changed, so on a still page the snapshot would wait forever. While it waits, the page
// changes a shadow that draws nothing on every frame: each frame is drawn and looks the same.
export async function screenshot(driver, name, dir = shotsDir) {
  mkdirSync(dir, { recursive: true });
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), 250);`,
  );
  await driver.executeScript(
    `const root = document.documentElement;
     const state = { shadow: root.style.boxShadow, odd: false, frame: 0 };
     const tick = () => {
       state.odd = !state.odd;
       root.style.boxShadow = state.odd ? "0 0 0 0 rgba(255, 255, 255, 0)" : "0 0 0 0 rgba(0, 0, 0, 0)";
       state.frame = requestAnimationFrame(tick);
     };
     tick();
     window.__zeltShotFrames = state;`,
  );
  let timer;
  try {
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`screenshot ${name}: no answer in ${SCREENSHOT_LIMIT_MS / 1000} s`)), SCREENSHOT_LIMIT_MS);
    });
    const png = await Promise.race([driver.takeScreenshot(), limit]);
    const path = join(dir, name + ".png");
    writeFileSync(path, Buffer.from(png, "base64"));
    return path;
  } finally {
    clearTimeout(timer);
    await driver
      .executeScript(
        `const state = window.__zeltShotFrames;
         if (state) { cancelAnimationFrame(state.frame); document.documentElement.style.boxShadow = state.shadow; delete window.__zeltShotFrames; }`,
      )
      .catch(() => {});
  }
}

export async function typeInto(driver, id, text) {
  const field = await driver.findElement(By.id(id));
  await field.clear();
  if (text) await field.sendKeys(text);
}

export async function click(driver, id) {
  await driver.findElement(By.id(id)).click();
}

export function textOf(driver, id) {
  return driver.executeScript(`return document.getElementById(${JSON.stringify(id)}).textContent;`);
}

export function isShown(driver, id) {
  return driver.executeScript(`return !document.getElementById(${JSON.stringify(id)}).classList.contains("hidden");`);
}

// Registers a new account through the sign-in screen; the stand-in confirms at once when started
// with --auto-confirm, and the library opens.
export async function registerThroughThePage(driver, email, password = "secret-password") {
  await click(driver, "tabRegister");
  await typeInto(driver, "fEmail", email);
  await typeInto(driver, "fPassword", password);
  await typeInto(driver, "fName", "Читатель");
  await click(driver, "authSubmit");
  await waitForScreen(driver, "library");
}
