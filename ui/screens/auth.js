// The sign-in screen: sign in, register, password reset, a new confirmation letter, sign-out.
import { setHidden, setText } from "../dom.js";
import { enterLibrary, mapErr, promptText, show, toast } from "../frame.js";
import { beginSession } from "../session.js";
import { t } from "../i18n.js";

export function bindAuth(app) {
  const { $ } = app;
  $("tabLogin").addEventListener("click", () => setAuthTab(app, "login"));
  $("tabRegister").addEventListener("click", () => setAuthTab(app, "register"));
  $("authForm").addEventListener("submit", (ev) => onAuthSubmit(app, ev));
  $("forgotLink").addEventListener("click", (ev) => {
    ev.preventDefault();
    onForgotPassword(app);
  });
  $("resendBtn").addEventListener("click", () => onResendConfirmation(app));
  $("logoutBtn").addEventListener("click", () => onLogout(app));
}

function isRegisterMode(app) {
  return app.$("tabRegister").classList.contains("active");
}

export function setAuthTab(app, which) {
  const { $ } = app;
  const register = which === "register";
  $("tabLogin").classList.toggle("active", !register);
  $("tabRegister").classList.toggle("active", register);
  setHidden($("fName"), !register);
  const submit = $("authSubmit");
  submit.setAttribute("data-i18n", register ? "signUp" : "signIn");
  setText(submit, t(register ? "signUp" : "signIn"));
  setHidden($("forgotLink"), register);
  for (const id of ["resendBtn", "authError", "authInfo"]) setHidden($(id), true);
}

export function authInfo(app, msg) {
  const line = app.$("authInfo");
  setText(line, msg);
  setHidden(line, false);
}

function authError(app, e) {
  const line = app.$("authError");
  setText(line, mapErr(e));
  setHidden(line, false);
  if (String(e).includes("not_confirmed")) setHidden(app.$("resendBtn"), false);
}

// The submit button while the service is asked: disabled, with a spinning mark, so that a slow
// or silent service does not look like a program that hangs.
function setWorking(app, on) {
  const submit = app.$("authSubmit");
  submit.disabled = on;
  submit.classList.toggle("busy", on);
  submit.setAttribute("aria-busy", on ? "true" : "false");
}

export async function onAuthSubmit(app, ev) {
  const { $, state, bridge } = app;
  if (ev) ev.preventDefault();
  for (const id of ["authError", "authInfo", "resendBtn"]) setHidden($(id), true);
  const register = isRegisterMode(app);
  setWorking(app, true);
  const email = $("fEmail").value.trim();
  const password = $("fPassword").value;
  try {
    if (register) {
      const reply = await bridge.invoke("register", { email, password, name: $("fName").value.trim() });
      if (reply && reply.pending_confirmation === true) {
        setAuthTab(app, "login");
        authInfo(app, t("registerPending", email));
        return;
      }
    }
    state.meInfo = await bridge.invoke("login", { email, password });
    beginSession(app);
    // A secret stays on screen no longer than it is needed.
    $("fPassword").value = "";
    await enterLibrary(app);
  } catch (e) {
    authError(app, e);
  } finally {
    setWorking(app, false);
  }
}

export async function onForgotPassword(app) {
  const email = await promptText(app, t("forgotTitle"), t("email"), app.$("fEmail").value.trim(), t("send"));
  if (!email) return;
  try {
    await app.bridge.invoke("forgot_password", { email });
    toast(app, t("forgotSent"), 6000);
  } catch (e) {
    toast(app, mapErr(e));
  }
}

export async function onResendConfirmation(app) {
  const { $ } = app;
  const email = $("fEmail").value.trim();
  const password = $("fPassword").value;
  if (!email || !password) {
    toast(app, t("errNotConfirmed"));
    return;
  }
  const button = $("resendBtn");
  button.disabled = true;
  try {
    const reply = await app.bridge.invoke("resend_confirmation", { email, password });
    setHidden(button, true);
    if (reply && reply.confirmed === true) authInfo(app, t("alreadyConfirmed"));
    else toast(app, t("confirmResent"), 5000);
  } catch (e) {
    toast(app, mapErr(e));
  } finally {
    button.disabled = false;
  }
}

// Leaves the account on the page: the sound stops, the lists empty and the sign-in tab shows with
// the e-mail kept and the password and the name gone.
function showSignedOut(app) {
  const { state, $ } = app;
  app.hooks.stopAudio(app);
  state.playing = false;
  state.doc = null;
  state.meInfo = null;
  state.docs = [];
  state.categories = [];
  state.cloudDocs = [];
  state.audioDlProg.clear(); // the progress of the old session's runs is no longer heard
  app.refreshRun++; // a library reload still on its way must not draw the old account's lists
  beginSession(app);
  // A secret and a name are the last user's: the next one types their own. The e-mail stays.
  $("fPassword").value = "";
  $("fName").value = "";
  setAuthTab(app, "login");
  show(app, "auth");
}

// Signs out locally at once: the sound stops and the sign-in screen shows before the service
// answers. Signing in waits for that answer, so a late sign-out cannot end a newer session.
export async function onLogout(app) {
  setWorking(app, true);
  showSignedOut(app);
  try {
    await app.bridge.invoke("logout");
  } catch (e) {
    // Signed out locally whatever the service says.
  } finally {
    setWorking(app, false);
  }
}

// The session ended without the user's sign-out (the service refused its token, or a change of
// server ended it): the page leaves the account as a sign-out does, with the reason in a toast.
export async function onSessionEnded(app, message = t("sessionExpired")) {
  toast(app, message, 6000);
  await onLogout(app);
}
