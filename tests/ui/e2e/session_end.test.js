// The page follows the end of a session in the real program: a change of server while signed in
// leads to the sign-in screen with nothing of the old account left, the password field is empty
// after sign-out, and a data folder that cannot be made still opens the window.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import {
  By,
  click,
  invoke,
  registerThroughThePage,
  removeQuietly,
  screenshot,
  startDevService,
  startProgram,
  textOf,
  typeInto,
  waitFor,
  waitForScreen,
} from "./program.js";

const TITLES = `return Array.from(document.querySelectorAll("#docGrid [data-doc-id] .doc-title"), (n) => n.textContent);`;
const FIELD = (id) => `return document.getElementById(${JSON.stringify(id)}).value;`;

// Runs an expression in the page with its frame module as `frame`; answers its value.
function inPage(driver, expression) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     import(new URL("frame.js", location.href).href).then(async (frame) => done(await (${expression})), () => done(null));`,
  );
}

async function changeServer(driver, url) {
  await click(driver, "settingsBtn");
  await waitForScreen(driver, "settingsPage");
  await driver.findElement(By.css('#settingsPage .tab-btn[data-tab="general"]')).click();
  await typeInto(driver, "setServerUrl", url);
  await click(driver, "settingsSave");
}

describe("the end of a session", () => {
  let serviceA = null;
  let serviceB = null;
  before(async () => {
    serviceA = await startDevService(["--auto-confirm"]);
    serviceB = await startDevService(["--auto-confirm"]);
  });
  after(async () => {
    if (serviceA) await serviceA.stop();
    if (serviceB) await serviceB.stop();
  });

  it("another server while signed in: the sign-in screen, and its first account opens its own library", async (t) => {
    if (!serviceA || !serviceB) return t.skip("needs the stand-in service");
    const run = await startProgram({ settings: { serverUrl: serviceA.baseUrl, lang: "en" } });
    const { driver } = run;
    try {
      await waitForScreen(driver, "auth");
      await registerThroughThePage(driver, "first@example.com");
      const firstId = (await invoke(driver, "me")).ok.user.id;
      const source = join(run.home, "a-only.txt");
      writeFileSync(source, "Only on A\n\nA private text of server A.\n");
      // The bridge reads only a path the open dialog returned.
      await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.zelt.testDialogAnswers([arguments[0]]).then(() => window.zelt.dialog.open({})).then(done, done);`,
        source,
      );
      const imported = await invoke(driver, "import_doc", { path: source, categoryId: null, upload: true });
      assert.ok(imported.ok, JSON.stringify(imported));
      await inPage(driver, "frame.refreshData(frame.currentApp())");
      assert.deepEqual(await driver.executeScript(TITLES), [imported.ok.title]);

      await changeServer(driver, serviceB.baseUrl);
      await waitForScreen(driver, "auth");
      await waitFor(driver, 'return !document.getElementById("authSubmit").disabled;');
      assert.equal(await textOf(driver, "toast"), "Saved — sign in to the new server");
      assert.equal(await driver.executeScript(FIELD("fPassword")), "");
      assert.equal(await driver.executeScript(FIELD("fEmail")), "first@example.com");
      assert.deepEqual(await inPage(driver, "frame.currentApp().state.docs"), []);
      assert.equal((await invoke(driver, "me")).ok, null);
      await screenshot(driver, "session-end-server-change");

      // Server B's first account has the same id as A's and sees nothing of A's library.
      await registerThroughThePage(driver, "second@example.com");
      assert.equal((await invoke(driver, "me")).ok.user.id, firstId);
      assert.deepEqual((await invoke(driver, "list_docs")).ok, []);
      assert.deepEqual(await driver.executeScript(TITLES), []);
      await screenshot(driver, "session-end-other-server-library");
    } finally {
      await run.stop();
    }
  });

  it("a session the service ended: the next command leads to the sign-in screen", async (t) => {
    if (!serviceA) return t.skip("needs the stand-in service");
    const run = await startProgram({ settings: { serverUrl: serviceA.baseUrl, lang: "en" } });
    const { driver } = run;
    try {
      await waitForScreen(driver, "auth");
      await registerThroughThePage(driver, "revoked@example.com");
      const revoked = await fetch(serviceA.baseUrl + "/admin/revoke", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email: "revoked@example.com" }),
      });
      assert.ok(revoked.ok, "the stand-in's revoke answered " + revoked.status);
      await inPage(driver, "frame.currentApp().bridge.invoke('list_cloud_docs').catch(() => null)");
      await waitForScreen(driver, "auth");
      await waitFor(driver, 'return !document.getElementById("authSubmit").disabled;');
      assert.equal(await textOf(driver, "toast"), "Session expired — sign in again");
      assert.equal(await driver.executeScript(FIELD("fPassword")), "");
      assert.equal((await invoke(driver, "me")).ok, null);
    } finally {
      await run.stop();
    }
  });

  it("after sign-out the password field is empty, the e-mail kept, the sign-in tab shown", async (t) => {
    if (!serviceA) return t.skip("needs the stand-in service");
    const run = await startProgram({ settings: { serverUrl: serviceA.baseUrl } });
    const { driver } = run;
    try {
      await waitForScreen(driver, "auth");
      await registerThroughThePage(driver, "leaving@example.com");
      assert.equal(await driver.executeScript(FIELD("fPassword")), "");
      await driver.executeScript('document.getElementById("logoutBtn").click();');
      await waitForScreen(driver, "auth");
      await waitFor(driver, 'return !document.getElementById("authSubmit").disabled;');
      assert.equal(await driver.executeScript(FIELD("fPassword")), "");
      assert.equal(await driver.executeScript(FIELD("fEmail")), "leaving@example.com");
      assert.ok(await driver.executeScript('return document.getElementById("tabLogin").classList.contains("active");'));
      // One click on the button no longer signs back in.
      await click(driver, "authSubmit");
      await driver.sleep(1000);
      assert.ok(await driver.executeScript('return !document.getElementById("auth").classList.contains("hidden");'));
      assert.equal((await invoke(driver, "me")).ok, null);
      await screenshot(driver, "session-end-signed-out");
    } finally {
      await run.stop();
    }
  });
});

describe("a data folder that cannot be made", () => {
  it("the window opens on the sign-in screen and says that nothing will be saved", async () => {
    const home = mkdtempSync(join(tmpdir(), "zelt-ui-"));
    writeFileSync(join(home, "blocker"), "a file where the data folder would go");
    const run = await startProgram({ home, env: { XDG_DATA_HOME: join(home, "blocker", "data") } });
    try {
      await waitForScreen(run.driver, "auth");
      await waitFor(run.driver, 'return !document.getElementById("toast").classList.contains("hidden");');
      // No settings could be read: the page speaks the default language.
      assert.equal(await textOf(run.driver, "toast"), "Не удалось создать папку данных: ничего из сделанного в этом сеансе не сохранится.");
      // The state lives in memory: a change of settings holds for this run.
      const settings = (await invoke(run.driver, "get_settings")).ok;
      const saved = await invoke(run.driver, "set_settings", { settings: { ...settings, speed: 1.5 } });
      assert.equal(saved.ok.speed, 1.5);
      await screenshot(run.driver, "data-folder-not-made");
    } finally {
      await run.stop();
      removeQuietly(home);
    }
  });
});
