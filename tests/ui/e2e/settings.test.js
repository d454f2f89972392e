// The settings screen in the real program against the stand-in service: its speech rules, a save,
// and a picture of every tab in both themes and languages (settings-<tab>-<theme>-<lang>.png).
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { By, click, invoke, screenshot, startDevService, startProgram, waitFor, waitForScreen } from "./program.js";

const RULE_ROWS = `Array.from(document.querySelectorAll("#artifactsBox .artifact-row"), (row) => {
  const box = row.querySelector("input");
  return [box.dataset.slug, box.checked, box.disabled, Boolean(row.closest("details.artifact-auto"))];
})`;

// Signed out the library's settings button is hidden: the page's own click opens the screen.
async function openSettings(driver) {
  await driver.executeScript(`document.getElementById("settingsBtn").click();`);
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
