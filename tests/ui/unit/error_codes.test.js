// Every error code the program's commands can answer, read from the C++ sources, gets a text of
// its own from mapErr in both languages: a code added anywhere in src/ without a text fails here.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { mapErr } from "../../../ui/frame.js";
import { I18N, applyLang, t } from "../../../ui/i18n.js";
import { makeWindow } from "../support/page.js";

const repo = fileURLToPath(new URL("../../../", import.meta.url));

function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

function withoutComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, " ").replace(/(^|[^:"\\])\/\/.*$/gm, "$1");
}

// The text between the parenthesis at `open` and its partner, string literals skipped.
function callArguments(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      for (i++; i < text.length && text[i] !== '"'; i++) if (text[i] === "\\") i++;
    } else if (c === "(") {
      depth++;
    } else if (c === ")" && --depth === 0) {
      return text.slice(open + 1, i);
    }
  }
  return "";
}

// A code is a whole literal in snake case, or one followed by ":" and a detail added at run time
// ("unsupported_format: ." + extension); a prose text that begins with a word is not.
const CODE = /^([a-z][a-z0-9]*(?:_[a-z0-9]+)+)(?::\s?\.?)?$/;
// A one-word code ("unauthorized") only as the whole first argument of the failure.
const WORD = /^[a-z][a-z0-9]+$/;

// Codes in failures (`fail(...)`, the service's `reply_error(res, status, ...)`), in error
// variables set to a literal, and in constants those failures name.
function errorCodesIn(dirs) {
  const sources = dirs.flatMap((d) => filesUnder(join(repo, d))).filter((p) => /\.(cpp|hpp|h|cc)$/.test(p));
  const texts = sources.map((path) => [path, withoutComments(readFileSync(path, "utf8"))]);
  const constants = new Map();
  for (const [, text] of texts) {
    for (const m of text.matchAll(/\b(k[A-Z]\w*)\s*=\s*"([^"]*)"/g)) constants.set(m[1], m[2]);
  }
  const codes = new Map();
  const take = (literal, where, whole) => {
    const code = CODE.exec(literal)?.[1] ?? (whole && WORD.test(literal) ? literal : null);
    if (code && !codes.has(code)) codes.set(code, where);
  };
  for (const [path, text] of texts) {
    const where = path.slice(repo.length);
    for (const m of text.matchAll(/\b(fail|reply_error)\s*\(/g)) {
      const args = callArguments(text, m.index + m[0].length - 1);
      const code = m[1] === "fail" ? args : args.split(",").slice(2).join(",");
      const whole = /^\s*"([^"]*)"\s*$/.exec(code);
      for (const lit of code.matchAll(/"([^"]*)"/g)) take(lit[1], where, whole !== null);
      const named = /^\s*(?:std::string\(\s*)?(k[A-Z]\w*)\s*\)?\s*$/.exec(code);
      if (named && constants.has(named[1])) take(constants.get(named[1]), where, true);
    }
    for (const m of text.matchAll(/\b\w*error\w*\s*=\s*"([^"]*)"/g)) take(m[1], where, false);
  }
  return codes;
}

// The command layer's own codes, and the service's that the commands pass on as they come.
const commandCodes = errorCodesIn(["src"]);
const serviceCodes = errorCodesIn(["tools/dev-service/src"]);
const { doc } = makeWindow();

function assertOwnText(error, lang) {
  const text = mapErr(error);
  assert.ok(!text.startsWith(t("errGeneric") + ": "), `${lang}: ${error} has no text of its own: ${text}`);
  assert.ok(Object.values(I18N[lang]).includes(text), `${lang}: ${error} -> ${text}`);
}

describe("error codes of the commands", () => {
  it("are read from the sources", () => {
    // Codes made in every way the scan reads: a literal, a ternary, an error variable, a constant.
    const made = ["bad_audio", "account_changed", "unsupported_format", "audio_write_failed"];
    made.push("webui_bundle_too_large", "session_changed", "not_implemented");
    for (const code of made) assert.ok(commandCodes.has(code), code);
    for (const code of ["unauthorized", "bad_credentials", "too_many_attempts", "tts_unavailable"]) {
      assert.ok(serviceCodes.has(code), code);
    }
    // Operation names before a prose text are not codes.
    assert.ok(!commandCodes.has("open_url"));
  });

  for (const [source, codes] of [
    ["src", commandCodes],
    ["the service", serviceCodes],
  ]) {
    it(`each has a translated text: ${source}`, () => {
      for (const lang of ["ru", "en"]) {
        applyLang(doc, { lang });
        for (const [code, where] of codes) {
          assert.doesNotThrow(() => assertOwnText(code, lang), `${code} (${where})`);
          assertOwnText(`${code}: detail`, lang);
        }
      }
    });
  }

  // A file the program cannot write: the JSON writer's or the documents' staging's "cannot
  // <step> <path>: <system text>", or the system's text alone (audio, downloads, copies). The
  // steps are read from their sources; the path, whatever it holds, is never shown.
  it("the writers' failures, in both languages", () => {
    const writer = ["src/util/json.cpp", "src/state/doc_staging.cpp"]
      .map((file) => withoutComments(readFileSync(join(repo, file), "utf8")))
      .join("\n");
    const steps = new Set([...writer.matchAll(/fail\("(cannot \w+) "/g)].map((m) => m[1]));
    assert.deepEqual([...steps].sort(), ["cannot create", "cannot move", "cannot rename", "cannot write"]);
    const path = "/home/u/.local/share/org.zeltmarovin.ZeltMarovin/not_found unauthorized timed out/settings.json.tmp";
    const cases = [];
    for (const step of steps) {
      const what = step === "cannot rename" || step === "cannot move" ? path + " to " + path.slice(0, -4) : path;
      cases.push([`${step} ${what}: No space left on device`, "errDiskFull"]);
      cases.push([`${step} ${what}: Disk quota exceeded`, "errDiskFull"]);
      cases.push([`${step} ${what}: Input/output error`, "errWriteFailed"]);
      cases.push([`${step} ${what}: Permission denied`, "errWriteFailed"]);
    }
    cases.push(["cannot write " + path + ": no file name", "errWriteFailed"]);
    cases.push(["No space left on device", "errDiskFull"]);
    cases.push(["Read-only file system", "errWriteFailed"]);
    for (const lang of ["ru", "en"]) {
      applyLang(doc, { lang });
      for (const [error, key] of cases) assert.equal(mapErr(error), I18N[lang][key], `${lang}: ${error}`);
    }
    assert.equal(I18N.ru.errDiskFull, "Недостаточно места на диске");
    assert.equal(I18N.en.errDiskFull, "Not enough disk space");
  });

  // "http_" + status is no literal code: 5xx reads as the network text, any other status is kept
  // in the generic text.
  it("texts of readers and the HTTP status family", () => {
    const cases = [
      ["PDF error: Couldn't read xref table", "errPdf"],
      ["zip: damaged central directory", "errDamagedFile"],
      ["epub: no rootfile", "errDamagedFile"],
      ["webui_archive_too_large", "errWebuiUpdate"],
      ["file_too_large", "errTooLarge"],
      ["http_502", "errNetwork"],
      // The cloud file download names the status as the HTTP client describes it.
      ["HTTP status client error (401 Unauthorized)", "sessionExpired"],
      ["HTTP status client error (404 Not Found)", "errNotFound"],
      ["HTTP status server error (503 Service Unavailable)", "errNetwork"],
    ];
    for (const lang of ["ru", "en"]) {
      applyLang(doc, { lang });
      for (const [error, key] of cases) assert.equal(mapErr(error), I18N[lang][key], `${lang}: ${error}`);
      assert.equal(mapErr("http_404"), I18N[lang].errGeneric + ": http_404");
    }
  });
});
