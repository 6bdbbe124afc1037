// Logging in to the mixer when the broker asks for a login (it refuses the
// connection with return code 4 or 5). The user name and password go only in
// the MQTT CONNECT; they stay in this device's storage only when the user
// ticks "remember", never in the address and never in a log. The service
// judges every change whatever the page shows.

import { el } from "./controls.js";

const STORAGE_KEY = "zr56.login";

// Return codes of a refused CONNECT that a login can cure.
export const LOGIN_REFUSALS = new Set([4, 5]);

export function rememberedLogin(storage = globalThis.localStorage) {
  try {
    const saved = JSON.parse(storage?.getItem(STORAGE_KEY) ?? "null");
    if (saved && typeof saved.username === "string" && typeof saved.password === "string") return saved;
  } catch {
    // an unreadable entry is no login
  }
  return null;
}

export function rememberLogin(storage, login) {
  storage?.setItem(STORAGE_KEY, JSON.stringify({ username: login.username, password: login.password }));
}

export function forgetLogin(storage = globalThis.localStorage) {
  storage?.removeItem(STORAGE_KEY);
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
// The password is kept in memory for reconnections, and in storage only when
// remembered.
export function loginFlow(link, header, storage = globalThis.localStorage) {
  const who = el("span", { class: "signed-in", hidden: "" });
  const signOut = el("button", { type: "button", class: "sign-out", hidden: "" }, "Sign out");
  header.append(who, signOut);
  const form = loginForm((login, remember) => {
    if (remember) rememberLogin(storage, login);
    else forgetLogin(storage);
    form.hide();
    link.restart(login);
  });
  link.addEventListener("loginRefused", (e) => {
    who.hidden = signOut.hidden = true;
    form.show(e.detail.hadLogin ? "User name or password not accepted." : "This mixer asks for a login.");
  });
  link.addEventListener("ready", () => {
    form.hide();
    const user = link.login?.username;
    who.textContent = user ? `Signed in as ${user}` : "";
    who.hidden = signOut.hidden = !user;
  });
  signOut.addEventListener("click", () => {
    forgetLogin(storage);
    who.hidden = signOut.hidden = true;
    link.restart(null);
  });
  return rememberedLogin(storage);
}
