// The boot with a service that never answers: an address whose connections are never taken (a
// listening socket whose queue is full drops every new attempt, as a blackholed host does), and a
// service that takes each connection and never replies (a hung server, a captive network). The
// boot must still reach its first screen within a few seconds, with the built-in voices, and a
// sign-out must not wait for the service.
// Screenshots: auth-hung-service-*.png, auth-hung-signin-*.png, library-hung-service-*.png,
// auth-hung-signout-*.png, auth-hung-signed-out-*.png.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";

import { click, invoke, screenshot, startProgram, startSilentService, typeInto, waitFor, waitForScreen, writeStoredSession } from "./program.js";

// Python's socket module gives a listener that never accepts; Node's always accepts.
const LISTENER = `
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(0)
fillers = []
for _ in range(2):
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex(s.getsockname())
    fillers.append(c)
print(s.getsockname()[1], flush=True)
sys.stdin.read()
`;

const hasPython = spawnSync("python3", ["-c", ""]).status === 0;

async function startSilentListener() {
  const child = spawn("python3", ["-c", LISTENER], { stdio: ["pipe", "pipe", "ignore"] });
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", (line) => resolve(Number(line)));
    child.once("exit", () => reject(new Error("the listener ended at start")));
  });
  return { url: "http://127.0.0.1:" + port, stop: () => child.stdin.end() };
}

describe("a service address that never answers", { skip: !hasPython && "python3 is not installed" }, () => {
  let listener;
  before(async () => {
    listener = await startSilentListener();
  });
  after(() => listener && listener.stop());

  it("the boot reaches the sign-in screen within a few seconds, with the built-in voices", async () => {
    const run = await startProgram({ settings: { serverUrl: listener.url } });
    try {
      // Generous: the connect limit is a few seconds; a boot held by the whole-request limit
      // (a minute) fails here.
      await waitForScreen(run.driver, "auth", 30000);
      const voices = await invoke(run.driver, "list_voices");
      assert.ok(Array.isArray(voices.ok) && voices.ok.length > 0, JSON.stringify(voices));
    } finally {
      await run.stop();
    }
  });
});

// The wait below is far above the few seconds the start needs and far below the minute of a
// request without its own limit: a start held by the service fails here whatever the machine.
const FAR_BELOW_A_MINUTE = 30000;

describe("a service that takes the connection and never replies", () => {
  let service;
  before(async () => {
    service = await startSilentService();
  });
  after(() => service && service.stop());

  for (const [lang, theme] of [
    ["ru", "light"],
    ["en", "dark"],
  ]) {
    it(`${lang}, ${theme}: the sign-in screen while every request is held; signing in shows that it works`, async (t) => {
      const asked = service.requests();
      const started = Date.now();
      const run = await startProgram({ settings: { serverUrl: service.url, lang, theme } });
      const { driver } = run;
      try {
        await waitForScreen(driver, "auth", FAR_BELOW_A_MINUTE);
        t.diagnostic(`sign-in screen ${((Date.now() - started) / 1000).toFixed(1)} s after the start`);
        assert.ok(service.requests() > asked, "the start asked the silent service");
        await screenshot(driver, `auth-hung-service-${theme}-${lang}`);

        await typeInto(driver, "fEmail", "reader@example.com");
        await typeInto(driver, "fPassword", "secret-password");
        await click(driver, "authSubmit");
        await waitFor(driver, 'const b = document.getElementById("authSubmit"); return b.disabled && b.classList.contains("busy");');
        await screenshot(driver, `auth-hung-signin-${theme}-${lang}`);
      } finally {
        await run.stop();
      }
    });
  }

  it("signed in: the library of the stored session while the cloud list is held", async (t) => {
    const asked = service.requests();
    const started = Date.now();
    const run = await startProgram({
      settings: { serverUrl: service.url, lang: "ru", theme: "light" },
      files: (dataDir) => writeStoredSession(dataDir),
    });
    const { driver } = run;
    try {
      await waitForScreen(driver, "library", FAR_BELOW_A_MINUTE);
      t.diagnostic(`library ${((Date.now() - started) / 1000).toFixed(1)} s after the start`);
      assert.ok(service.requests() > asked, "the start asked the silent service");
      assert.equal(await driver.executeScript("return document.querySelectorAll('#docGrid .empty-line').length;"), 1);
      await screenshot(driver, "library-hung-service-light-ru");
    } finally {
      await run.stop();
    }
  });

  for (const [lang, theme] of [
    ["ru", "light"],
    ["en", "dark"],
  ]) {
    it(`${lang}, ${theme}: a sign-out the service holds is done at once, in the page and in the program`, async (t) => {
      const run = await startProgram({
        settings: { serverUrl: service.url, lang, theme },
        files: (dataDir) => writeStoredSession(dataDir),
      });
      const { driver } = run;
      try {
        await waitForScreen(driver, "library", FAR_BELOW_A_MINUTE);
        const told = service.asked("auth/logout");
        const started = Date.now();
        await driver.executeScript('document.getElementById("logoutBtn").click();');
        await waitForScreen(driver, "auth");
        await screenshot(driver, `auth-hung-signout-${theme}-${lang}`);
        await driver.wait(() => service.asked("auth/logout") > told, FAR_BELOW_A_MINUTE, "the service was not told of the sign-out");
        // The service holds the sign-out: the program has signed out all the same.
        assert.equal((await invoke(driver, "me")).ok, null);
        assert.deepEqual(JSON.parse(readFileSync(join(run.dataDir, "session.json"), "utf8")), { token: null, user: null });
        await waitFor(driver, 'return !document.getElementById("authSubmit").disabled;', { timeout: FAR_BELOW_A_MINUTE });
        t.diagnostic(`sign-in button ready ${((Date.now() - started) / 1000).toFixed(1)} s after the sign-out`);
        await screenshot(driver, `auth-hung-signed-out-${theme}-${lang}`);
      } finally {
        await run.stop();
      }
    });
  }
});
