// Lint of the front end: no markup is ever built from strings, and the page keeps to what the
// program's content policy allows (its one inline script, no inline handlers or styles).
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { indexHtml, uiDir } from "../support/page.js";

function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

const root = fileURLToPath(uiDir);
const textFiles = filesUnder(root).filter((p) => /\.(js|html|css|json)$/.test(p));

describe("front-end lint", () => {
  it("builds no markup from strings", () => {
    const banned = /\b(innerHTML|outerHTML|insertAdjacentHTML|createContextualFragment|DOMParser)\b|document\.write/;
    for (const path of textFiles) {
      readFileSync(path, "utf8")
        .split("\n")
        .forEach((line, n) => assert.ok(!banned.test(line), `${path.slice(root.length)}:${n + 1}: ${line.trim()}`));
    }
  });

  it("index.html has one inline script and no inline handlers or style attributes", () => {
    assert.equal((indexHtml.match(/<script>/g) || []).length, 1);
    assert.ok(!/\son[a-z]+\s*=/i.test(indexHtml), "inline event handler");
    assert.ok(!/\sstyle\s*=/i.test(indexHtml), "style attribute");
    assert.ok(!/<style/i.test(indexHtml), "inline style sheet");
    assert.ok(!/(src|href)="(https?:)?\/\//i.test(indexHtml), "outside address");
  });

  it("holds nothing but the page's own files", () => {
    for (const path of filesUnder(root)) {
      assert.ok(!/node_modules|\.test\.|package(-lock)?\.json$/.test(path), path);
    }
  });
});
