// The settings screen of a new account in the real program against the stand-in service: its
// speech rules, a save, and a picture of every tab in both themes and languages
// (settings-<tab>-<theme>-<lang>.png); and a save on a full disk (settings-disk-full-*.png).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import {
  APP_ID,
  By,
  click,
  freePort,
  invoke,
  registerThroughThePage,
  removeQuietly,
  screenshot,
  startDevService,
  startProgram,
  textOf,
  waitFor,
  waitForScreen,
  writeStoredSession,
} from "./program.js";

const RULE_ROWS = `Array.from(document.querySelectorAll("#artifactsBox .artifact-row"), (row) => {
  const box = row.querySelector("input");
  return [box.dataset.slug, box.checked, box.disabled, Boolean(row.closest("details.artifact-auto"))];
})`;

async function openSettings(driver) {
  await click(driver, "settingsBtn");
  await waitForScreen(driver, "settingsPage");
}

const tab = (driver, name) => driver.findElement(By.css(`#settingsPage .tab-btn[data-tab="${name}"]`)).click();

describe("settings against the stand-in service", () => {
  let service = null;
  before(async () => {
    service = await startDevService(["--auto-confirm"]);
  });
  after(async () => {
    if (service) await service.stop();
  });

  for (const theme of ["dark", "light"]) {
    for (const lang of ["ru", "en"]) {
      it(`${theme}, ${lang}: every tab; automatic rules grouped and locked, the opt-in rule saved`, async (t) => {
        if (!service) return t.skip("the stand-in service is not built");
        const run = await startProgram({ settings: { serverUrl: service.baseUrl, lang, theme } });
        const { driver } = run;
        try {
          await waitForScreen(driver, "auth");
          const email = `settings${process.pid}${theme}${lang}@example.com`;
          await registerThroughThePage(driver, email);
          // A sign-in answers the user alone; the usage figures come with the next boot's me.
          await driver.navigate().refresh();
          await waitForScreen(driver, "library");
          await openSettings(driver);
          const suffix = `${theme}-${lang}`;
          await screenshot(driver, `settings-speech-${suffix}`);

          await tab(driver, "reading");
          await waitFor(driver, `return ${RULE_ROWS}.length === 3;`, { message: "the stand-in's three rules" });
          assert.deepEqual(await driver.executeScript(`return ${RULE_ROWS};`), [
            ["skip-parentheses", false, false, false],
            ["ru-te", true, true, true],
            ["footnote-refs", true, true, true],
          ]);
          await driver.findElement(By.css("#artifactsBox details.artifact-auto summary")).click();
          await driver.findElement(By.css('#artifactsBox input[data-slug="skip-parentheses"]')).click();
          await screenshot(driver, `settings-reading-${suffix}`);
          await tab(driver, "general");
          await screenshot(driver, `settings-general-${suffix}`);
          await tab(driver, "account");
          assert.equal(await textOf(driver, "accountEmail"), email);
          const usage = await driver.executeScript(`return Array.from(document.getElementById("usageBox").children, (n) => n.textContent);`);
          assert.equal(usage.length, 5);
          assert.equal(usage[4], email);
          await screenshot(driver, `settings-account-${suffix}`);

          await click(driver, "settingsSave");
          await waitForScreen(driver, "library");
          const stored = (await invoke(driver, "get_settings")).ok;
          assert.deepEqual(stored.artifactOptIn, ["skip-parentheses"]);
          assert.equal(stored.lang, lang);

        } finally {
          await run.stop();
        }
      });
    }
  }
});

// The data folder on a file system of 2 MiB, filled once the library shows: the save of a changed
// setting cannot write "settings.json" (a save that changes nothing writes nothing). Mounting
// needs root; elsewhere the case is skipped.
describe("a full disk", () => {
  for (const [lang, theme, text] of [
    ["ru", "light", "Недостаточно места на диске"],
    ["en", "dark", "Not enough disk space"],
  ]) {
    it(`${lang}, ${theme}: Save in the settings says so in a sentence, with no path`, async (t) => {
      const home = mkdtempSync(join(tmpdir(), "zelt-ui-"));
      const dataDir = join(home, "data", APP_ID);
      mkdirSync(dataDir, { recursive: true });
      if (spawnSync("mount", ["-t", "tmpfs", "-o", "size=2m", "tmpfs", dataDir]).status !== 0) {
        removeQuietly(home);
        return t.skip("no small file system can be mounted here (it needs root)");
      }
      try {
        const serverUrl = "http://127.0.0.1:" + (await freePort()); // nothing listens: offline
        const run = await startProgram({ home, settings: { serverUrl, lang, theme }, files: (dir) => writeStoredSession(dir) });
        const { driver } = run;
        try {
          await waitForScreen(driver, "library");
          try {
            writeFileSync(join(dataDir, "filler"), Buffer.alloc(8 << 20));
          } catch (e) {
            if (e.code !== "ENOSPC") throw e;
          }
          await openSettings(driver);
          await click(driver, "setTtsOnImport");
          await click(driver, "settingsSave");
          await waitFor(driver, 'return !document.getElementById("settingsError").classList.contains("hidden");');
          assert.equal(await textOf(driver, "settingsError"), text);
          assert.deepEqual(await driver.executeScript("return [...document.querySelectorAll('.screen:not(.hidden)')].map((s) => s.id);"), ["settingsPage"]);
          await screenshot(driver, `settings-disk-full-${theme}-${lang}`);
        } finally {
          await run.stop();
        }
      } finally {
        spawnSync("umount", ["-l", dataDir]);
        removeQuietly(home);
      }
    });
  }
});
