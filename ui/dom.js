// Builds elements and sets text. Nothing here parses markup: text from outside (titles, names,
// addresses, service errors) only ever becomes text nodes.

// el(doc, "button", {className: "btn", text: "OK", attrs: {type: "button"}, dataset: {idx: 3}},
//    [child, "text", ...])
export function el(doc, tag, props = {}, children = []) {
  const node = doc.createElement(tag);
  if (props.className) node.className = props.className;
  if (props.text !== undefined && props.text !== null) node.textContent = String(props.text);
  for (const [name, value] of Object.entries(props.attrs || {})) {
    if (value === undefined || value === null || value === false) continue;
    node.setAttribute(name, value === true ? "" : String(value));
  }
  for (const [name, value] of Object.entries(props.dataset || {})) node.dataset[name] = String(value);
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(typeof child === "string" ? doc.createTextNode(child) : child);
  }
  return node;
}

export function setText(node, text) {
  if (node) node.textContent = text === undefined || text === null ? "" : String(text);
}

export function clear(node) {
  if (node) node.replaceChildren();
}

export function setHidden(node, hidden) {
  if (node) node.classList.toggle("hidden", Boolean(hidden));
}

// Hides a picture that cannot be loaded, also when it failed before this ran.
export function hideWhenBroken(img) {
  if (!img) return;
  if (img.complete && img.naturalWidth === 0 && img.getAttribute("src")) img.classList.add("hidden");
  img.addEventListener("error", () => img.classList.add("hidden"));
}
