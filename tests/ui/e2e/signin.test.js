// The sign-in screen and the boot in the real program, against the stand-in account service.
// Screenshots of every screen reached go to ZELT_UI_SHOTS as <screen>-<theme>-<lang>.png; they
// are for people to look at and are never compared.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { createFakeBridge } from "../support/fake_bridge.js";
import {
  click,
  freePort,
  invoke,
  isShown,
  screenshot,
  startDevService,
  startProgram,
  textOf,
  typeInto,
  visibleScreens,
  waitFor,
  waitForScreen,
} from "./program.js";

const TEXTS = {
  ru: { login: "Вход", badCredentials: "Неверный email или пароль", network: "Ошибка сети или сервер недоступен" },
  en: { login: "Sign in", badCredentials: "Wrong email or password", network: "Network error or server unreachable" },
};

// A loopback address where nothing listens.
const closedUrl = async () => "http://127.0.0.1:" + (await freePort());

// True when the program answers the account commands (they may still be placeholders), and with
// library true also the library's own.
async function accountCommandsWork(driver, { library = true } = {}) {
  const probes = [["login", { email: "probe@example.invalid", password: "probe-password" }]];
  if (library) probes.push(["list_docs"], ["list_categories"]);
  for (const [name, args] of probes) {
    const reply = await invoke(driver, name, args);
    if (reply.err && reply.err.includes("not_implemented")) return false;
  }
  return true;
}

let counter = 0;
const newEmail = () => `reader${process.pid}x${++counter}@example.com`;

async function registerThroughThePage(driver, email) {
  await click(driver, "tabRegister");
  await typeInto(driver, "fEmail", email);
  await typeInto(driver, "fPassword", "secret-password");
  await typeInto(driver, "fName", "Читатель");
  await click(driver, "authSubmit");
}

async function signOutThroughThePage(driver) {
  // The settings screen that holds the button comes later; its handler is bound already.
  await driver.executeScript('document.getElementById("logoutBtn").click();');
  await waitForScreen(driver, "auth");
  await waitFor(driver, 'return !document.getElementById("authSubmit").disabled;');
}

async function waitForError(driver) {
  await waitFor(driver, 'const e = document.getElementById("authError"); return !e.classList.contains("hidden") && e.textContent;');
  return textOf(driver, "authError");
}

describe("screens in both themes and languages", () => {
  let service = null;
  before(async () => {
    service = await startDevService(["--auto-confirm"]);
  });
  after(async () => {
    if (service) await service.stop();
  });

  for (const theme of ["dark", "light"]) {
    for (const lang of ["ru", "en"]) {
      it(`${theme}, ${lang}: sign-in tabs, an error, a prompt and the library`, async (t) => {
        const serverUrl = service ? service.baseUrl : await closedUrl();
        const run = await startProgram({ settings: { serverUrl, lang, theme } });
        const { driver } = run;
        try {
          await waitForScreen(driver, "auth");
          assert.equal(await driver.executeScript("return document.documentElement.dataset.theme;"), theme);
          assert.equal(await driver.executeScript("return document.documentElement.lang;"), lang);
          assert.equal(await textOf(driver, "tabLogin"), TEXTS[lang].login);
          const suffix = `${theme}-${lang}`;
          await screenshot(driver, `auth-login-${suffix}`);
          // The splash shows only while the boot runs: bring it back for its picture.
          await driver.executeScript(
            `for (const s of document.querySelectorAll(".screen")) s.classList.toggle("hidden", s.id !== "splash");`,
          );
          await screenshot(driver, `splash-${suffix}`);
          await driver.executeScript(
            `for (const s of document.querySelectorAll(".screen")) s.classList.toggle("hidden", s.id !== "auth");`,
          );

          await click(driver, "tabRegister");
          assert.ok(await isShown(driver, "fName"));
          await screenshot(driver, `auth-register-${suffix}`);
          await click(driver, "tabLogin");

          await typeInto(driver, "fEmail", "nobody@example.com");
          await typeInto(driver, "fPassword", "wrong-password");
          await click(driver, "authSubmit");
          const error = await waitForError(driver);
          assert.ok(error.length > 0);
          await screenshot(driver, `auth-error-${suffix}`);

          await click(driver, "forgotLink");
          await waitFor(driver, 'return !document.getElementById("promptModal").classList.contains("hidden");');
          await screenshot(driver, `prompt-forgot-${suffix}`);
          await driver.executeScript('document.querySelector("#promptFoot button").click();');

          if (!service || !(await accountCommandsWork(driver))) {
            t.diagnostic("the library needs the stand-in service and the account and library commands");
            return;
          }
          await registerThroughThePage(driver, newEmail());
          await waitForScreen(driver, "library");
          await screenshot(driver, `library-${suffix}`);
          await click(driver, "menuBtn");
          await waitFor(driver, 'return document.getElementById("sidebar").classList.contains("open");');
          await screenshot(driver, `library-drawer-${suffix}`);
          await click(driver, "sideClose");
          await waitFor(driver, 'return document.getElementById("sideBackdrop").classList.contains("hidden");');
        } finally {
          await run.stop();
        }
      });
    }
  }
});

describe("theme that follows the system", () => {
  for (const [gtkTheme, painted] of [
    ["Adwaita:dark", "dark"],
    ["Adwaita", "light"],
  ]) {
    it(`"system" under GTK_THEME=${gtkTheme} is ${painted}`, async () => {
      const run = await startProgram({ settings: { serverUrl: await closedUrl(), theme: "system" }, env: { GTK_THEME: gtkTheme } });
      try {
        await waitForScreen(run.driver, "auth");
        assert.equal(await run.driver.executeScript("return document.documentElement.dataset.theme;"), painted);
        await screenshot(run.driver, `auth-login-system-${painted}`);
      } finally {
        await run.stop();
      }
    });
  }
});

describe("the fake bridge answers in the program's shapes", () => {
  const keysOf = (value) => (value && typeof value === "object" && !Array.isArray(value) ? Object.keys(value).sort() : value === null ? null : typeof value);
  const fakeReply = async (fake, name, args) => {
    try {
      return { ok: await fake.api.invoke(name, args) };
    } catch (e) {
      return { err: e };
    }
  };

  it("for the commands that need no service", async () => {
    const run = await startProgram({ settings: { serverUrl: await closedUrl() } });
    try {
      await waitForScreen(run.driver, "auth");
      const fake = createFakeBridge();
      for (const [name, pick] of [
        ["get_boot_info", (r) => r],
        ["get_settings", (r) => r],
        ["get_settings", (r) => r.skip],
        ["set_settings", (r) => r],
        ["list_voices", (r) => r[0]],
        ["list_docs", (r) => r],
        ["list_categories", (r) => r],
        ["me", (r) => r],
        ["artifacts_list", (r) => r],
        ["delete_local_audio", (r) => r],
      ]) {
        const args = name === "set_settings" ? { settings: (await invoke(run.driver, "get_settings")).ok } : undefined;
        const real = await invoke(run.driver, name, args);
        if (real.err && real.err.includes("not_implemented")) continue;
        const mine = await fakeReply(fake, name, args);
        assert.ok(real.ok !== undefined, `${name}: ${real.err}`);
        assert.deepEqual(keysOf(pick(mine.ok)), keysOf(pick(real.ok)), name);
      }
    } finally {
      await run.stop();
    }
  });

  it("for the account commands", async (t) => {
    const pending = await startDevService();
    const signing = await startDevService(["--auto-confirm"]);
    if (!pending || !signing) {
      for (const s of [pending, signing]) if (s) await s.stop();
      t.skip("the stand-in service is not built");
      return;
    }
    const run = await startProgram({ settings: { serverUrl: pending.baseUrl } });
    try {
      await waitForScreen(run.driver, "auth");
      if (!(await accountCommandsWork(run.driver, { library: false }))) {
        t.skip("the account commands are not built yet");
        return;
      }
      const fake = createFakeBridge({ pendingRegistration: true });
      const email = newEmail();
      const register = { email, password: "secret-password", name: "Читатель" };
      assert.deepEqual(keysOf((await fakeReply(fake, "register", register)).ok), keysOf((await invoke(run.driver, "register", register)).ok));

      const settings = (await invoke(run.driver, "get_settings")).ok;
      settings.serverUrl = signing.baseUrl;
      await invoke(run.driver, "set_settings", { settings });
      const signedFake = createFakeBridge();
      const realUser = (await invoke(run.driver, "register", { ...register, email: newEmail() })).ok;
      const fakeUser = (await fakeReply(signedFake, "register", register)).ok;
      assert.deepEqual(keysOf(fakeUser), keysOf(realUser));
      assert.deepEqual(keysOf(fakeUser.user), keysOf(realUser.user));
      const realMe = (await invoke(run.driver, "me")).ok;
      const fakeMe = (await fakeReply(signedFake, "me")).ok;
      assert.deepEqual(keysOf(fakeMe), keysOf(realMe));
      assert.deepEqual(keysOf(fakeMe.user), keysOf(realMe.user));
      assert.deepEqual(keysOf(fakeMe.usage), keysOf(realMe.usage));
      assert.equal((await invoke(run.driver, "logout")).ok, true);
    } finally {
      await run.stop();
      await pending.stop();
      await signing.stop();
    }
  });
});

// Runs body(driver, service) on the sign-in screen of a program that talks to a fresh stand-in
// service; skips when the service or the commands the case needs are not built.
async function onSignInScreen(t, { serviceArgs, settings, library }, body) {
  const service = await startDevService(serviceArgs);
  if (!service) {
    t.skip("the stand-in service is not built");
    return;
  }
  const run = await startProgram({ settings: { serverUrl: service.baseUrl, ...settings } });
  try {
    await waitForScreen(run.driver, "auth");
    if (!(await accountCommandsWork(run.driver, { library }))) {
      t.skip("the account or library commands are not built yet");
      return;
    }
    await body(run.driver, service);
  } finally {
    await run.stop();
    await service.stop();
  }
}

describe("signing in against the stand-in service", () => {
  it("register -> library; reload -> library; wrong password; service stopped", (t) =>
    onSignInScreen(t, { serviceArgs: ["--auto-confirm"], settings: { lang: "ru", theme: "dark" }, library: true }, async (driver, service) => {
      const email = newEmail();
      await registerThroughThePage(driver, email);
      await waitForScreen(driver, "library");

      await driver.navigate().refresh();
      await waitForScreen(driver, "library");
      assert.deepEqual(await visibleScreens(driver), ["library"]);

      await signOutThroughThePage(driver);
      await typeInto(driver, "fEmail", email);
      await typeInto(driver, "fPassword", "not-the-password");
      await click(driver, "authSubmit");
      assert.equal(await waitForError(driver), TEXTS.ru.badCredentials);

      await service.stop();
      await typeInto(driver, "fPassword", "secret-password");
      await click(driver, "authSubmit");
      await waitFor(driver, `return document.getElementById("authError").textContent === ${JSON.stringify(TEXTS.ru.network)};`);
      assert.deepEqual(await visibleScreens(driver), ["auth"]);
    }));

  for (const [lang, theme] of [
    ["ru", "light"],
    ["en", "dark"],
  ]) {
    it(`${lang}, ${theme}: after a registration and sign-out the next registration starts with no name and no password`, (t) =>
      onSignInScreen(t, { serviceArgs: ["--auto-confirm"], settings: { lang, theme }, library: true }, async (driver) => {
        const email = newEmail();
        await registerThroughThePage(driver, email);
        await waitForScreen(driver, "library");
        await signOutThroughThePage(driver);
        await click(driver, "tabRegister");
        const fields = await driver.executeScript('return ["fEmail", "fPassword", "fName"].map((id) => document.getElementById(id).value);');
        assert.deepEqual(fields, [email, "", ""]);
        await screenshot(driver, `auth-register-after-signout-${theme}-${lang}`);
      }));
  }

  it("a registration that waits for confirmation names the address", (t) =>
    onSignInScreen(t, { serviceArgs: [], settings: { lang: "en", theme: "light" }, library: false }, async (driver) => {
      const email = newEmail();
      await registerThroughThePage(driver, "  " + email + " ");
      await waitFor(driver, 'return !document.getElementById("authInfo").classList.contains("hidden");');
      assert.equal(await textOf(driver, "authInfo"), `Almost done: we sent a confirmation link to ${email}. Follow the link in the email, then sign in.`);
      assert.ok(!(await isShown(driver, "fName")));
      await screenshot(driver, "auth-pending-light-en");
    }));
});
