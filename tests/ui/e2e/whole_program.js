// The whole program as a user meets it, against the stand-in account service: boot, register,
// import a PDF and an EPUB, listen, change the settings, restart, resume, sign out. Every step
// ends with a screenshot in ZELT_E2E_SHOTS (NN-step.png). Steps run in order and each needs the
// ones before it: after a failed step the later ones are skipped.
//
// GTK's file chooser is outside WebDriver: "+ Document" gets its answer through the automation
// mode's dialog answers, and the EPUB is dropped onto the window with the drag helper (XTest).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";

import { By, click, devServiceBinary, invoke, registerThroughThePage, removeQuietly, screenshot, startDevService, startProgram, textOf, typeInto, waitFor, waitForScreen } from "./program.js";

const repo = fileURLToPath(new URL("../../../", import.meta.url));
const shots = process.env.ZELT_E2E_SHOTS || join(tmpdir(), "zelt-e2e-shots");
const dragSource = process.env.ZELT_DRAG_SOURCE || "";
const epub = join(repo, "tests/data/parse/ubuntu-packaging-guide.ru.epub");
const PDF_TITLE = "Notes on Quiet Reading";
const PASSWORD = "secret-password";

function sh(file, args) {
  execFileSync(file, args, { stdio: ["ignore", "ignore", "inherit"] });
}

// Drops one file onto the middle of the program's window (it opens at the top left).
function dropFile(path) {
  return new Promise((resolve, reject) => {
    const child = spawn(dragSource, [path, "590", "390"], { stdio: "ignore" });
    child.once("error", reject);
    child.once("exit", (code) => (code === 0 ? resolve() : reject(new Error("the drag helper ended with " + code))));
  });
}

const pageIs = (driver, screen) => waitForScreen(driver, screen);

async function signInAs(driver, email) {
  await typeInto(driver, "fEmail", email);
  await typeInto(driver, "fPassword", PASSWORD);
  await click(driver, "authSubmit");
  await pageIs(driver, "library");
}

// The page element a script answers, for WebDriver's own click (WebKit lets only a real click
// start audio).
async function clickWhere(driver, script) {
  const element = await driver.executeScript(script);
  assert.ok(element, "nothing to click: " + script);
  await element.click();
}

// Page expressions: the titles of the library's own documents, and the PDF's listen button.
const TITLES = `Array.from(document.querySelectorAll("#docGrid [data-doc-id] .doc-title"), (n) => n.textContent)`;
const PDF_LISTEN = `Array.from(document.querySelectorAll("#docGrid [data-doc-id]")).find((row) => row.querySelector(".doc-title").textContent === ${JSON.stringify(PDF_TITLE)})?.querySelector("button.primary")`;
const CURRENT_CHUNK = `document.querySelector("#chunkView .chunk.current")?.dataset.idx`;

async function openSettingsTab(driver, tab) {
  await click(driver, "settingsBtn");
  await pageIs(driver, "settingsPage");
  await driver.findElement(By.css(`#settingsPage .tab-btn[data-tab="${tab}"]`)).click();
}

const RULE_BOX = `document.querySelector('#artifactsBox input[data-slug="skip-parentheses"]')`;

describe("the whole program", () => {
  let service = null;
  let run = null;
  let home = null;
  const passed = new Set();
  const user = { email: `reader${process.pid}@example.com`, clicked: null };
  let pdf = null;
  let work = null;

  before(async () => {
    assert.ok(devServiceBinary && existsSync(devServiceBinary), "the stand-in service is not built");
    service = await startDevService(["--auto-confirm"]);
    work = mkdtempSync(join(tmpdir(), "zelt-e2e-"));
    pdf = join(work, "quiet-reading.pdf");
    sh("sh", [join(repo, "tests/ui/e2e/small_pdf.sh"), pdf]);
  });

  after(async () => {
    if (run) await run.stop();
    if (home) removeQuietly(home);
    if (work) removeQuietly(work);
    if (service) await service.stop();
  });

  // One step: runs when the step before it passed.
  function step(n, name, body) {
    const label = String(n).padStart(2, "0") + "-" + name;
    it(label, async (t) => {
      if (n > 1 && !passed.has(n - 1)) return t.skip(`waits for step ${n - 1}`);
      await body(run && run.driver);
      await screenshot(run.driver, label, shots);
      passed.add(n);
    });
  }

  step(1, "boot", async () => {
    home = mkdtempSync(join(tmpdir(), "zelt-e2e-home-"));
    run = await startProgram({ home, settings: { serverUrl: service.baseUrl, lang: "ru", theme: "light" } });
    await pageIs(run.driver, "auth");
    assert.equal(await textOf(run.driver, "tabLogin"), "Вход");
  });

  step(2, "register", async (driver) => {
    await registerThroughThePage(driver, user.email);
    assert.deepEqual(await driver.executeScript(`return ${TITLES};`), []);
  });

  step(3, "import", async (driver) => {
    assert.ok(dragSource && existsSync(dragSource), "the drag helper (zelt_drag_source) is not built");
    // "+ Document": the dialog's answer is queued first; the upload question is cancelled.
    await driver.executeScript(`return window.zelt.testDialogAnswers([[arguments[0]]]);`, pdf);
    await click(driver, "menuBtn");
    // The drawer slides in: its button takes clicks once it is all on the screen.
    await waitFor(driver, `const s = document.getElementById("sidebar"); return s.classList.contains("open") && s.getBoundingClientRect().left >= 0;`);
    await click(driver, "addDocBtn");
    await waitFor(driver, `return !document.getElementById("promptModal").classList.contains("hidden");`);
    await driver.findElement(By.css("#promptFoot button.ghost")).click();
    await waitFor(driver, `return ${TITLES}.includes(${JSON.stringify(PDF_TITLE)});`, { message: "the PDF listed" });
    await dropFile(epub);
    await waitFor(driver, `return document.querySelectorAll("#docGrid [data-doc-id]").length === 2;`, { message: "both documents listed" });
    await click(driver, "sideClose");
    await waitFor(driver, `return document.getElementById("sideBackdrop").classList.contains("hidden") && document.getElementById("sidebar").getBoundingClientRect().right <= 0;`);
  });

  step(4, "listen", async (driver) => {
    await driver.executeScript(`window.e2eEnded = 0; document.getElementById("audio").addEventListener("ended", () => window.e2eEnded++);`);
    await clickWhere(driver, `return ${PDF_LISTEN};`);
    await pageIs(driver, "reader");
    await waitFor(driver, `return document.querySelectorAll("#chunkView .chunk").length > 3 && document.querySelectorAll("#tocList .toc-item").length > 0;`);
    const firstLabel = await textOf(driver, "posLabel");
    await click(driver, "playBtn");
    await waitFor(driver, `return document.getElementById("playBtn").classList.contains("playing");`);
    await waitFor(driver, `return window.e2eEnded > 0;`, { message: "the first chunk's audio ended" });
    await waitFor(driver, `const a = document.getElementById("audio"); return !a.paused && a.currentTime > 0 && document.getElementById("playBtn").classList.contains("playing");`, { message: "the next chunk plays" });
    assert.notEqual(await textOf(driver, "posLabel"), firstLabel);
  });

  step(5, "settings", async (driver) => {
    await click(driver, "playBtn");
    await waitFor(driver, `return !document.getElementById("playBtn").classList.contains("playing");`);
    user.clicked = await driver.executeScript(`return document.querySelectorAll("#chunkView .chunk").length - 2;`);
    await driver.findElement(By.css(`#chunkView .chunk[data-idx="${user.clicked}"]`)).click();
    await waitFor(driver, `return ${CURRENT_CHUNK} === "${user.clicked}";`);
    await click(driver, "backBtn");
    await pageIs(driver, "library");

    await openSettingsTab(driver, "general");
    await driver.findElement(By.css('#setLang option[value="en"]')).click();
    await driver.findElement(By.css('#settingsPage .tab-btn[data-tab="reading"]')).click();
    await waitFor(driver, `return ${RULE_BOX};`, { message: "the opt-in rule listed" });
    // Automatic rules: ticked, disabled, in the closed group.
    const automatic = await driver.executeScript(
      `return Array.from(document.querySelectorAll("#artifactsBox details.artifact-auto input")).map((i) => [i.dataset.slug, i.checked, i.disabled]);`,
    );
    assert.deepEqual(automatic.sort(), [
      ["footnote-refs", true, true],
      ["ru-te", true, true],
    ]);
    await clickWhere(driver, `return ${RULE_BOX};`);
    await screenshot(driver, "05-settings-rules", shots);
    await click(driver, "settingsSave");
    await pageIs(driver, "library");
    assert.equal(await textOf(driver, "libTitle"), "Library");
    assert.equal(await driver.executeScript(`return ${PDF_LISTEN}.textContent;`), "Continue");
    const stored = (await invoke(driver, "get_settings")).ok;
    assert.equal(stored.lang, "en");
    assert.deepEqual(stored.artifactOptIn, ["skip-parentheses"]);
  });

  step(6, "restart", async () => {
    await run.stop();
    run = await startProgram({ home });
    const driver = run.driver;
    await pageIs(driver, "auth");
    assert.equal(await textOf(driver, "tabLogin"), "Sign in");
    await signInAs(driver, user.email);
    await waitFor(driver, `return ${PDF_LISTEN}?.textContent === "Continue";`, { message: "the PDF offers Continue" });
    await clickWhere(driver, `return ${PDF_LISTEN};`);
    await pageIs(driver, "reader");
    await waitFor(driver, `return ${CURRENT_CHUNK} === "${user.clicked}";`, { message: "opened on the chunk clicked" });
    await screenshot(driver, "06-restart-reader", shots);
    await click(driver, "backBtn");
    await pageIs(driver, "library");
    await openSettingsTab(driver, "reading");
    await waitFor(driver, `return ${RULE_BOX}?.checked;`, { message: "the opt-in rule ticked" });
  });

  step(7, "sign-out", async (driver) => {
    await driver.findElement(By.css('#settingsPage .tab-btn[data-tab="account"]')).click();
    await click(driver, "logoutBtn");
    await pageIs(driver, "auth");
    await screenshot(driver, "07-signed-out", shots);
    await registerThroughThePage(driver, `second${process.pid}@example.com`);
    assert.deepEqual(await driver.executeScript(`return ${TITLES};`), []);
  });
});
