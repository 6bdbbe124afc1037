// Logging in to the mixer when the broker asks for a login (it refuses the
// connection with return code 4 or 5). The user name and password go only in
// the MQTT CONNECT, never in the address, storage or a log. "Remember" keeps
// a per-device token from the service instead, which logs in as the password
// text "token:<value>" and which "Sign out" has the service revoke. The
// service judges every change whatever the page shows.

import { el } from "./controls.js";

const STORAGE_KEY = "zr56.login";
const TOKEN_PREFIX = "token:";

// {username, token} as remembered on this device, or null. An entry of an
// older page that kept the password is dropped, never used.
export function rememberedLogin(storage = globalThis.localStorage) {
  try {
    const saved = JSON.parse(storage?.getItem(STORAGE_KEY) ?? "null");
    if (saved && typeof saved.username === "string" && typeof saved.token === "string" && saved.token) {
      return { username: saved.username, token: saved.token };
    }
    if (saved && "password" in saved) storage.removeItem(STORAGE_KEY);
  } catch {
    // an unreadable entry is no login
  }
  return null;
}

export function rememberLogin(storage, remembered) {
  storage?.setItem(STORAGE_KEY, JSON.stringify({ username: remembered.username, token: remembered.token }));
}

export function forgetLogin(storage = globalThis.localStorage) {
  storage?.removeItem(STORAGE_KEY);
}

// The CONNECT's login for a remembered token.
export function tokenLogin(remembered) {
  return remembered ? { username: remembered.username, password: TOKEN_PREFIX + remembered.token } : null;
}

// The login form over the page; onSubmit({username, password}, remember).
// Returns {show(message), hide()}.
export function loginForm(onSubmit) {
  const username = el("input", { type: "text", name: "username", autocomplete: "username", "aria-label": "User name", required: "" });
  const password = el("input", { type: "password", name: "password", autocomplete: "current-password", "aria-label": "Password" });
  const remember = el("input", { type: "checkbox", name: "remember" });
  const message = el("p", { class: "login-message", role: "alert" });
  const form = el("form", { class: "login-form", "aria-label": "Log in" },
    el("h2", {}, "Log in to the mixer"),
    el("label", {}, el("span", {}, "User name"), username),
    el("label", {}, el("span", {}, "Password"), password),
    el("label", { class: "login-remember" }, remember, el("span", {}, "Remember on this device")),
    message,
    el("button", { type: "submit" }, "Log in"));
  const overlay = el("div", { id: "login", class: "login-overlay", hidden: "" }, form);
  form.addEventListener("submit", (e) => {
    e.preventDefault();
    const login = { username: username.value.trim(), password: password.value };
    password.value = "";
    if (!login.username) return;
    onSubmit(login, remember.checked);
  });
  document.body.append(overlay);
  return {
    show(text) {
      message.textContent = text;
      overlay.hidden = false;
      (username.value ? password : username).focus();
    },
    hide() {
      overlay.hidden = true;
      message.textContent = "";
    },
  };
}

// Wires a session's link to the form and a "Sign out" button in the header.
// A typed password is kept in memory for reconnections only; a remembered
// login keeps the device's token. Returns the login to start with.
export function loginFlow(link, header, storage = globalThis.localStorage) {
  const who = el("span", { class: "signed-in", hidden: "" });
  const signOut = el("button", { type: "button", class: "sign-out", hidden: "" }, "Sign out");
  header.append(who, signOut);
  let rememberNext = false; // ask for a token once this login is accepted
  const form = loginForm((login, remember) => {
    forgetLogin(storage);
    rememberNext = remember;
    form.hide();
    link.restart(login);
  });
  link.addEventListener("loginRefused", (e) => {
    who.hidden = signOut.hidden = true;
    const remembered = rememberedLogin(storage);
    const wasToken = remembered && link.login?.password === tokenLogin(remembered).password;
    // A revoked or expired token is no use again: forget it and ask.
    if (wasToken) forgetLogin(storage);
    form.show(wasToken ? "Please log in again." :
      e.detail.hadLogin ? "User name or password not accepted." : "This mixer asks for a login.");
  });
  link.addEventListener("ready", async () => {
    form.hide();
    const user = link.login?.username;
    who.textContent = user ? `Signed in as ${user}` : "";
    who.hidden = signOut.hidden = !user;
    if (!rememberNext || !user) return;
    rememberNext = false;
    try {
      const answer = await link.deviceToken();
      if (answer.User === user && answer.Token) rememberLogin(storage, { username: user, token: answer.Token });
    } catch {
      // not remembered: the next visit asks for the login again
    }
  });
  signOut.addEventListener("click", async () => {
    who.hidden = signOut.hidden = true;
    const remembered = rememberedLogin(storage);
    forgetLogin(storage);
    if (remembered) {
      try {
        await link.revokeDeviceToken(remembered.token);
      } catch {
        // offline: the token stays in the tokens file until the operator removes it
      }
    }
    link.restart(null);
  });
  return tokenLogin(rememberedLogin(storage));
}
