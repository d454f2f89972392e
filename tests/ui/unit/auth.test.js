// The sign-in screen: tabs, sign-in, registration, reset, repeated confirmation, sign-out.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { applyLang } from "../../../ui/i18n.js";
import { createFakeBridge, makeDocMeta } from "../support/fake_bridge.js";
import { bootPage, isHidden, settle, visibleScreen } from "../support/page.js";

async function signInPage(options = {}) {
  const page = await bootPage({ fake: createFakeBridge(options) });
  page.type = (fields) => {
    for (const [id, value] of Object.entries(fields)) page.$(id).value = value;
  };
  page.submit = async () => {
    page.$("authForm").dispatchEvent(new page.win.Event("submit", { cancelable: true }));
    await settle();
  };
  page.shown = (id) => !isHidden(page.$(id));
  return page;
}

describe("tabs", () => {
  it("register mode shows the name, the sign-up label and hides the reset link and old lines", async () => {
    const page = await signInPage();
    for (const id of ["authError", "authInfo", "resendBtn"]) page.$(id).classList.remove("hidden");
    page.$("tabRegister").click();
    assert.ok(page.$("tabRegister").classList.contains("active") && !page.$("tabLogin").classList.contains("active"));
    assert.ok(page.shown("fName") && !page.shown("forgotLink"));
    assert.equal(page.$("authSubmit").textContent, "Зарегистрироваться");
    for (const id of ["authError", "authInfo", "resendBtn"]) assert.ok(!page.shown(id), id);
    // A later change of language keeps the mode's label.
    applyLang(page.doc, { lang: "en" });
    assert.equal(page.$("authSubmit").textContent, "Sign up");
    applyLang(page.doc, page.app.state.settings);

    page.$("tabLogin").click();
    assert.ok(!page.shown("fName") && page.shown("forgotLink"));
    assert.equal(page.$("authSubmit").textContent, "Войти");
    page.win.close();
  });
});

describe("submit", () => {
  it("signs in with the trimmed address and the password as typed, then shows the library", async () => {
    const page = await signInPage();
    page.type({ fEmail: "  reader@example.com ", fPassword: " pass word " });
    await page.submit();
    const login = page.fake.calls.find((c) => c.name === "login");
    assert.deepEqual(login.args, { email: "reader@example.com", password: " pass word " });
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    assert.equal(page.app.state.meInfo.user.email, "reader@example.com");
    assert.ok(!page.$("authSubmit").disabled);
    page.win.close();
  });

  it("a registration that is not pending signs in with a second call", async () => {
    const page = await signInPage();
    page.$("tabRegister").click();
    page.type({ fEmail: "new@example.com ", fPassword: "secret1", fName: "  Аня " });
    await page.submit();
    const names = page.fake.names();
    assert.deepEqual(names.slice(names.indexOf("register"), names.indexOf("register") + 2), ["register", "login"]);
    assert.deepEqual(page.fake.calls.find((c) => c.name === "register").args, { email: "new@example.com", password: "secret1", name: "Аня" });
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    page.win.close();
  });

  it("a pending registration returns to sign-in mode with the address in the notice line", async () => {
    const page = await signInPage({ pendingRegistration: true });
    page.$("tabRegister").click();
    page.type({ fEmail: " new@example.com ", fPassword: "secret1" });
    await page.submit();
    assert.ok(!page.fake.names().includes("login"));
    assert.deepEqual(visibleScreen(page.doc), ["auth"]);
    assert.ok(page.$("tabLogin").classList.contains("active") && !page.shown("fName"));
    assert.ok(page.shown("authInfo") && !page.shown("authError"));
    assert.equal(page.$("authInfo").textContent, "Регистрация почти завершена: мы отправили письмо со ссылкой подтверждения на new@example.com. Перейдите по ссылке из письма, затем войдите.");
    assert.equal(page.$("fPassword").value, "secret1");
    assert.ok(!page.$("authSubmit").disabled);
    page.win.close();
  });

  for (const [error, message, resend] of [
    ["bad_credentials", "Неверный email или пароль", false],
    ["not_confirmed", "Email не подтверждён. Откройте письмо и перейдите по ссылке подтверждения (проверьте папку «Спам»).", true],
    ["error sending request", "Ошибка сети или сервер недоступен", false],
    ["<img src=x onerror=alert(1)>", "Ошибка: <img src=x onerror=alert(1)>", false],
  ]) {
    it(`a sign-in failing with ${JSON.stringify(error)} shows its message${resend ? " and the resend button" : ""}`, async () => {
      const page = await signInPage();
      page.fake.on("login", () => {
        throw error;
      });
      page.type({ fEmail: "a@b.c", fPassword: "secret1" });
      await page.submit();
      assert.equal(page.$("authError").textContent, message);
      assert.equal(page.$("authError").children.length, 0);
      assert.ok(page.shown("authError"));
      assert.equal(page.shown("resendBtn"), resend);
      assert.ok(!page.$("authSubmit").disabled);
      assert.equal(page.doc.querySelectorAll("#auth img").length, 1); // only the card's icon
      page.win.close();
    });
  }

  it("the library failing to load after sign-in keeps the screen and the new user", async () => {
    const page = await signInPage();
    page.fake.on("list_docs", () => {
      throw "http_500";
    });
    page.type({ fEmail: "a@b.c", fPassword: "secret1" });
    await page.submit();
    assert.deepEqual(visibleScreen(page.doc), ["auth"]);
    assert.equal(page.$("authError").textContent, "Ошибка сети или сервер недоступен");
    assert.ok(page.app.state.meInfo.user);
    page.win.close();
  });

  it("the button stays disabled and shows that it works while a submission runs", async () => {
    const page = await signInPage();
    const button = page.$("authSubmit");
    const working = () => [button.disabled, button.classList.contains("busy"), button.getAttribute("aria-busy")];
    const held = page.fake.hold("login");
    page.type({ fEmail: "a@b.c", fPassword: "secret1" });
    const done = page.submit();
    await held.started;
    assert.deepEqual(working(), [true, true, "true"]);
    held.resolve();
    await done;
    assert.deepEqual(working(), [false, false, "false"]);
    page.win.close();
  });
});

describe("outside text stays text", () => {
  it("an address that looks like markup is shown as written in the notice line", async () => {
    const page = await signInPage({ pendingRegistration: true });
    const email = '"<img src=x onerror=alert(1)>"@example.com';
    page.$("tabRegister").click();
    page.type({ fEmail: email, fPassword: "secret1" });
    await page.submit();
    assert.ok(page.$("authInfo").textContent.includes(email));
    assert.equal(page.$("authInfo").children.length, 0);
    assert.equal(page.doc.querySelectorAll("#auth img").length, 1);
    page.win.close();
  });
});

describe("password reset", () => {
  it("asks with the trimmed address and reports with the long toast", async () => {
    const page = await signInPage();
    page.type({ fEmail: "  a@b.c " });
    page.$("forgotLink").click();
    const input = page.$("promptBody").querySelector("input");
    assert.equal(input.value, "a@b.c");
    assert.equal(page.$("promptBody").querySelector(".form-sep").textContent, "Восстановление пароля — email аккаунта");
    const [, send] = page.$("promptFoot").querySelectorAll("button");
    assert.equal(send.textContent, "Отправить");
    input.value = " other@b.c ";
    send.click();
    await settle();
    assert.deepEqual(page.fake.calls.find((c) => c.name === "forgot_password").args, { email: "other@b.c" });
    assert.equal(page.$("toast").textContent.startsWith("Если такой email зарегистрирован"), true);
    page.win.close();
  });

  it("an empty or cancelled prompt calls nothing; a failure is a toast", async () => {
    const page = await signInPage();
    page.$("forgotLink").click();
    assert.equal(page.$("promptBody").querySelector("input").value, "");
    page.$("promptFoot").querySelectorAll("button")[1].click();
    page.$("forgotLink").click();
    page.$("promptFoot").querySelectorAll("button")[0].click();
    await settle();
    assert.ok(!page.fake.names().includes("forgot_password"));

    page.fake.on("forgot_password", () => {
      throw "rate_limited";
    });
    page.$("forgotLink").click();
    page.$("promptBody").querySelector("input").value = "a@b.c";
    page.$("promptFoot").querySelectorAll("button")[1].click();
    await settle();
    assert.equal(page.$("toast").textContent, "Слишком много писем на этот аккаунт. Подождите около часа и попробуйте снова.");
    page.win.close();
  });
});

describe("repeated confirmation", () => {
  async function notConfirmedPage() {
    const page = await signInPage();
    page.fake.on("login", () => {
      throw "not_confirmed";
    });
    page.type({ fEmail: "a@b.c", fPassword: "secret1" });
    await page.submit();
    assert.ok(page.shown("resendBtn"));
    return page;
  }

  it("with the password emptied: the not-confirmed toast and no call", async () => {
    const page = await notConfirmedPage();
    page.type({ fPassword: "" });
    page.$("resendBtn").click();
    await settle();
    assert.ok(!page.fake.names().includes("resend_confirmation"));
    assert.equal(page.$("toast").textContent, page.$("authError").textContent);
    page.win.close();
  });

  it("already confirmed: the notice joins the error line and the button goes", async () => {
    const page = await notConfirmedPage();
    page.fake.on("resend_confirmation", () => ({ confirmed: true }));
    page.$("resendBtn").click();
    await settle();
    assert.deepEqual(page.fake.calls.find((c) => c.name === "resend_confirmation").args, { email: "a@b.c", password: "secret1" });
    assert.ok(page.shown("authError") && page.shown("authInfo") && !page.shown("resendBtn"));
    assert.equal(page.$("authInfo").textContent, "Email уже подтверждён — войдите");
    page.win.close();
  });

  it("sent again: a toast and the button goes; a failure keeps the button", async () => {
    const page = await notConfirmedPage();
    page.$("resendBtn").click();
    await settle();
    assert.equal(page.$("toast").textContent, "Письмо с подтверждением отправлено ещё раз");
    assert.ok(!page.shown("resendBtn"));

    page.$("resendBtn").classList.remove("hidden");
    page.fake.on("resend_confirmation", () => {
      throw "mail_unavailable";
    });
    page.$("resendBtn").click();
    await settle();
    assert.equal(page.$("toast").textContent, "Сервер не смог отправить письмо — попробуйте позже или обратитесь к администратору.");
    assert.ok(page.shown("resendBtn") && !page.$("resendBtn").disabled);
    page.win.close();
  });
});

// A signed-in page playing a document; paused() counts the pauses of its audio element.
async function playingPage(options = {}) {
  const fake = createFakeBridge({ signedIn: true, ...options });
  const page = await bootPage({ fake });
  const audio = page.app.state.audio;
  let pauses = 0;
  audio.pause = () => pauses++;
  audio.load = () => {};
  audio.setAttribute("src", "blob:http://localhost/1");
  Object.assign(page.app.state, { playing: true, doc: { meta: { id: "l1" } } });
  return { fake, page, paused: () => pauses };
}

describe("sign-out", () => {
  it("stops the sound and shows sign-in before the service answers; sign-in waits for it", async () => {
    const { fake, page, paused } = await playingPage();
    const audio = page.app.state.audio;

    const held = fake.hold("logout");
    page.$("logoutBtn").click();
    await held.started;
    assert.ok(page.$("authSubmit").classList.contains("busy"));
    assert.equal(paused(), 1);
    assert.ok(!audio.hasAttribute("src"));
    assert.deepEqual(visibleScreen(page.doc), ["auth"]);
    const s = page.app.state;
    assert.deepEqual([s.playing, s.doc, s.meInfo, s.docs, s.categories, s.cloudDocs], [false, null, null, [], [], []]);
    assert.ok(page.$("authSubmit").disabled);

    held.reject("error sending request");
    await settle();
    assert.ok(!page.$("authSubmit").disabled);
    assert.deepEqual(visibleScreen(page.doc), ["auth"]);
    page.win.close();
  });

  it("a library reload still on its way when signing out does not draw", async () => {
    const fake = createFakeBridge({ signedIn: true });
    const page = await bootPage({ fake });
    let draws = 0;
    page.app.hooks.renderDocs = () => draws++;
    const held = fake.hold("list_docs");
    fake.emit("audio-download-done", { docId: "l1", failed: 0 });
    await held.started;
    page.$("logoutBtn").click();
    held.resolve();
    await settle();
    assert.equal(draws, 0);
    assert.deepEqual(page.app.state.docs, []);
    page.win.close();
  });
});

describe("the session ends", () => {
  // The program's code, and the status text the cloud file download answers with.
  for (const ended of ["unauthorized", "HTTP status client error (401 Unauthorized)"]) {
    it(`a command answering that the session ended (${ended}) stops the sound and shows sign-in with empty lists`, async () => {
      const { fake, page, paused } = await playingPage({ docs: [makeDocMeta()] });
      page.$("fPassword").value = "left behind";

      fake.on("list_docs", () => {
        throw ended;
      });
      fake.emit("audio-download-done", { docId: "l1", failed: 0 });
      await settle();
      assert.deepEqual(visibleScreen(page.doc), ["auth"]);
      assert.equal(paused(), 1);
      const s = page.app.state;
      assert.deepEqual([s.playing, s.doc, s.meInfo, s.docs, s.categories, s.cloudDocs], [false, null, null, [], [], []]);
      assert.equal(page.$("fPassword").value, "");
      assert.equal(page.$("toast").textContent, "Сессия истекла — войдите заново");
      assert.ok(fake.names().includes("logout"));
      page.win.close();
    });
  }

  it("an answer to a call made before a new sign-in leaves the new session alone", async () => {
    const fake = createFakeBridge({ signedIn: true });
    const page = await bootPage({ fake });
    const held = fake.hold("list_docs");
    fake.emit("audio-download-done", { docId: "l1", failed: 0 });
    await held.started;
    page.$("logoutBtn").click();
    await settle();
    page.$("fEmail").value = "a@b.c";
    page.$("fPassword").value = "secret1";
    page.$("authForm").dispatchEvent(new page.win.Event("submit", { cancelable: true }));
    await settle();
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    held.reject("unauthorized");
    await settle();
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    assert.equal(page.app.state.meInfo.user.email, "a@b.c");
    assert.equal(fake.names().filter((n) => n === "logout").length, 1);
    page.win.close();
  });

  it("a 'not_found' or a network error is no end of the session", async () => {
    for (const error of ["not_found", "error sending request", "http_500"]) {
      const fake = createFakeBridge({ signedIn: true });
      const page = await bootPage({ fake });
      fake.on("list_docs", () => {
        throw error;
      });
      fake.emit("audio-download-done", { docId: "l1", failed: 0 });
      await settle();
      assert.deepEqual(visibleScreen(page.doc), ["library"], error);
      assert.ok(!fake.names().includes("logout"), error);
      page.win.close();
    }
  });
});

describe("the password and name fields", () => {
  it("the password empties when a sign-in succeeds; both empty on sign-out; the e-mail stays and the sign-in tab shows", async () => {
    const page = await signInPage();
    page.$("tabRegister").click();
    page.type({ fEmail: "new@example.com", fPassword: "secret1", fName: "Аня" });
    await page.submit();
    assert.deepEqual(visibleScreen(page.doc), ["library"]);
    assert.equal(page.$("fPassword").value, "");

    page.$("fPassword").value = "typed again";
    page.$("logoutBtn").click();
    await settle();
    assert.deepEqual(visibleScreen(page.doc), ["auth"]);
    assert.equal(page.$("fPassword").value, "");
    assert.equal(page.$("fName").value, "");
    assert.equal(page.$("fEmail").value, "new@example.com");
    assert.ok(page.$("tabLogin").classList.contains("active") && !page.$("tabRegister").classList.contains("active"));
    assert.ok(!page.shown("fName"));
    assert.equal(page.$("authSubmit").textContent, "Войти");

    // One click on "Sign in" no longer signs back in.
    await page.submit();
    assert.deepEqual(visibleScreen(page.doc), ["auth"]);
    assert.equal(page.$("authError").textContent, "Неверный email или пароль");

    // The next registration starts with an empty name, not the last user's.
    page.$("tabRegister").click();
    assert.equal(page.$("fName").value, "");
    page.type({ fEmail: "second@example.com", fPassword: "secret2" });
    await page.submit();
    assert.deepEqual(page.fake.calls.filter((c) => c.name === "register").at(-1).args, { email: "second@example.com", password: "secret2", name: "" });
    page.win.close();
  });
});

describe("a data folder that could not be made", () => {
  it("the page says once that nothing will be saved", async () => {
    const page = await bootPage({ fake: createFakeBridge({ memoryOnly: true }) });
    assert.deepEqual(visibleScreen(page.doc), ["auth"]);
    assert.equal(page.$("toast").textContent, "Не удалось создать папку данных: ничего из сделанного в этом сеансе не сохранится.");
    assert.ok(!isHidden(page.$("toast")));
    page.win.close();
  });
});
