// Boots a signed-in page on the fake bridge and opens the settings screen.
//   const page = await settingsPage({settings: {...}, voices: [...]}, {ogg: false});
//   page.open(), page.save(), page.stored() (the settings the fake program holds), page.toast()
import { createFakeBridge } from "./fake_bridge.js";
import { bootPage, isHidden, settle } from "./page.js";

export async function settingsPage(options = {}, { ogg = true } = {}) {
  const fake = options.fake || createFakeBridge({ signedIn: true, ...options });
  const page = await bootPage({ fake });
  page.win.HTMLMediaElement.prototype.canPlayType = (type) => (ogg && type === 'audio/ogg; codecs="opus"' ? "probably" : "");
  page.open = async () => {
    page.$("settingsBtn").click();
    await settle();
  };
  page.save = async () => {
    page.$("settingsSave").click();
    await settle();
  };
  page.stored = () => page.fake.world.settings;
  page.toast = () => (isHidden(page.$("toast")) ? null : page.$("toast").textContent);
  await page.open();
  return page;
}
