// The direction of a document's own text (a chunk, a contents entry, a title, an author): that of
// most of its letters. The page's first-letter rule (dir="auto") would lay a Hebrew paragraph that
// opens with "Linux" out from the left. The program's own texts keep the page's direction.

// Letters of the right-to-left scripts: Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic
// and the Arabic supplements (U+0590-U+08FF), their presentation forms, and the right-to-left
// blocks beyond the first plane (Phoenician to Sogdian, Mende Kikakui, Adlam). Ranges, not script
// names: a script name the page's engine does not know would stop the whole page.
const RTL_LETTER = /(?=\p{L})[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/gu;
const LETTER = /\p{L}/gu;
const FIRST_LETTER = /\p{L}/u;
const FIRST_RTL = new RegExp(RTL_LETTER.source, "u");

function count(re, text) {
  const found = text.match(re);
  return found ? found.length : 0;
}

// "rtl" or "ltr" by the larger count of letters (marks, digits, spaces and joiners count for
// neither); a tie goes to the first letter; null when there is no letter, so the text keeps the
// direction of what holds it.
export function textDirection(text) {
  const s = typeof text === "string" ? text : text === undefined || text === null ? "" : String(text);
  const letters = count(LETTER, s);
  if (letters === 0) return null;
  const rtl = count(RTL_LETTER, s);
  const ltr = letters - rtl;
  if (rtl !== ltr) return rtl > ltr ? "rtl" : "ltr";
  const first = FIRST_LETTER.exec(s);
  return FIRST_RTL.test(first[0]) ? "rtl" : "ltr";
}

// Sets node's dir from text, or removes it when text has no letters.
export function setTextDirection(node, text) {
  if (!node) return;
  const dir = textDirection(text);
  if (dir) node.setAttribute("dir", dir);
  else node.removeAttribute("dir");
}

const ISOLATE = { rtl: "\u2067", ltr: "\u2066" }; // RIGHT-TO-LEFT / LEFT-TO-RIGHT ISOLATE
const POP_ISOLATE = "\u2069";

// text set apart in its own direction, for a place in a sentence of the program's ("Delete
// «…»?"), so that it neither takes the sentence's order nor reorders the sentence.
export function isolated(text) {
  const s = text === undefined || text === null ? "" : String(text);
  const dir = textDirection(s);
  return dir ? ISOLATE[dir] + s + POP_ISOLATE : s;
}
