// The console's MQTT link: the browser is one more UI app with a client id of
// its own. It subscribes to what the service publishes for it, reads values by
// request and sends changes and commands on the app topics.

const REQUEST_TIMEOUT_MS = 5000;

// Return codes of a refused CONNECT that a login can cure: bad user name or
// password (4), not authorised (5).
export const LOGIN_REFUSALS = new Set([4, 5]);

function randomId() {
  const bytes = new Uint8Array(6);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(36).padStart(2, "0")).join("").slice(0, 10);
}

// Letters and digits only: the service cuts a client id at the first other
// character, and the id must stay one topic level.
export function browserClientId(storage = globalThis.sessionStorage) {
  const saved = storage?.getItem("zr56.clientId");
  if (saved && /^web[a-z0-9]+$/.test(saved)) return saved;
  const id = `web${randomId()}`;
  storage?.setItem("zr56.clientId", id);
  return id;
}

// "/_ch1/_output/fader" -> {ModuleName: "ch1", SubModuleName: "output", ParaName: "fader"}
export function requestEntry(key) {
  const m = /^\/_([^/]+)\/_([^/]+)\/(.+)$/.exec(key);
  return m ? { ModuleName: m[1], SubModuleName: m[2], ParaName: m[3] } : null;
}

export class Link extends EventTarget {
  constructor(url, clientId) {
    super();
    this.url = url;
    this.id = clientId;
    this.pending = new Map(); // response topic -> {resolve, reject, timer}
    this.counter = 0;
    this.client = null;
    this.login = null;
    this.state = "connecting";
  }

  // login: {username, password} for the CONNECT, or null for none.
  start(login = this.login) {
    this.login = login;
    const credentials = login ? { username: login.username, password: login.password } : {};
    const client = globalThis.mqtt.connect(this.url, {
      clientId: this.id,
      protocolVersion: 4,
      clean: true,
      keepalive: 30,
      reconnectPeriod: 1000,
      connectTimeout: 5000,
      ...credentials,
    });
    this.client = client;
    client.on("connect", () => this.onConnect());
    client.on("reconnect", () => this.setState("connecting"));
    client.on("close", () => this.client === client && this.setState("offline"));
    client.on("offline", () => this.client === client && this.setState("offline"));
    client.on("error", (error) => {
      if (this.client !== client || !LOGIN_REFUSALS.has(error?.code)) return;
      // Retrying the same login only feeds the broker's throttle: wait for a new one.
      client.end(true);
      this.setState("offline");
      this.dispatchEvent(new CustomEvent("loginRefused", { detail: { code: error.code, hadLogin: Boolean(login) } }));
    });
    client.on("message", (topic, payload) => this.onMessage(topic, payload.toString()));
  }

  // A new connection with another login (or none, after signing out).
  restart(login) {
    const old = this.client;
    this.client = null;
    old?.end(true);
    this.setState("connecting");
    this.start(login);
  }

  setState(state) {
    if (this.state === state) return;
    this.state = state;
    if (state !== "online") this.failPending("disconnected");
    this.dispatchEvent(new CustomEvent("state", { detail: state }));
  }

  // A clean session: subscribe again on every connection, then read everything.
  async onConnect() {
    const base = `/dm/${this.id}`;
    const filters = [`${base}/dataChange/+/+/+`, `${base}/command/+/+/+`, `${base}/dataResponse/+`,
      `${base}/statusResponse/+`, `${base}/rightsResponse/+`, `${base}/deviceTokenResponse/+`, `${base}/response/+`];
    try {
      await this.client.subscribeAsync(Object.fromEntries(filters.map((topic) => [topic, { qos: 1 }])));
    } catch {
      return; // the connection went again; the next connect subscribes anew
    }
    this.setState("online");
    this.dispatchEvent(new Event("ready"));
  }

  onMessage(topic, text) {
    const prefix = `/dm/${this.id}/`;
    if (!topic.startsWith(prefix)) return;
    const rest = topic.slice(prefix.length);
    const slash = rest.indexOf("/");
    const type = rest.slice(0, slash);
    const tail = rest.slice(slash);
    if (type === "dataChange" || type === "command") {
      this.dispatchEvent(new CustomEvent(type, { detail: { key: tail, value: valueOf(text) } }));
    } else if (["dataResponse", "statusResponse", "rightsResponse", "deviceTokenResponse", "response"].includes(type)) {
      const waiting = this.pending.get(`${type}${tail}`);
      if (!waiting) return;
      this.pending.delete(`${type}${tail}`);
      clearTimeout(waiting.timer);
      waiting.resolve(text);
    }
  }

  publish(topic, payload, qos = 1) {
    if (this.state !== "online") return false;
    this.client.publish(topic, payload, { qos, retain: false });
    return true;
  }

  // A parameter change, as an app sends it.
  change(key, value) {
    return this.publish(`/client/${this.id}/dataChange${key}`, JSON.stringify({ Value: String(value) }));
  }

  command(key, value = "") {
    return this.publish(`/client/${this.id}/command${key}`, JSON.stringify({ Value: String(value) }));
  }

  // A command that answers on /dm/<id>/response/<topic>; resolves with the reply text.
  ask(key, value = "") {
    const topic = this.nextTopic("c");
    const reply = this.waitFor(`response/${topic}`);
    this.publish(`/client/${this.id}/command${key}`, JSON.stringify({ ResponseTopic: topic, Value: String(value) }));
    return reply;
  }

  // Values by UI key ("data") or by data key ("status"): resolves to {key: value}.
  async read(keys, kind = "data") {
    const entries = keys.map(requestEntry).filter(Boolean);
    const topic = this.nextTopic(kind[0]);
    const reply = this.waitFor(`${kind}Response/${topic}`);
    this.publish(`/client/${this.id}/${kind}Request/`, JSON.stringify({ ResponseTopic: topic, Para: entries }));
    const answer = JSON.parse(await reply);
    const values = {};
    for (const e of answer.Para || []) values[`/_${e.ModuleName}/_${e.SubModuleName}/${e.ParaName}`] = e.Value;
    return values;
  }

  // What this login may change: {User, Write, Command} (see rights.js).
  async rights(commandRows = []) {
    const topic = this.nextTopic("r");
    const reply = this.waitFor(`rightsResponse/${topic}`);
    this.publish(`/client/${this.id}/rightsRequest/`,
      JSON.stringify({ ResponseTopic: topic, Para: commandRows.map(requestEntry).filter(Boolean) }));
    return JSON.parse(await reply);
  }

  // A token that logs this device in again as its login's user: {User, Token}.
  deviceToken() {
    return this.tokenRequest({});
  }

  // The service forgets the token; resolves to whether it held it.
  async revokeDeviceToken(token) {
    return (await this.tokenRequest({ Revoke: token })).Revoked === true;
  }

  async tokenRequest(fields) {
    const topic = this.nextTopic("t");
    const reply = this.waitFor(`deviceTokenResponse/${topic}`);
    this.publish(`/client/${this.id}/deviceToken/`, JSON.stringify({ ResponseTopic: topic, ...fields }));
    const answer = JSON.parse(await reply);
    if (answer.Error) throw new Error(answer.Error);
    return answer;
  }

  nextTopic(kind) {
    this.counter += 1;
    return `${kind}${this.counter}`;
  }

  waitFor(topic) {
    if (this.state !== "online") return Promise.reject(new Error("offline"));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(topic);
        reject(new Error(`no answer on ${topic}`));
      }, REQUEST_TIMEOUT_MS);
      this.pending.set(topic, { resolve, reject, timer });
    });
  }

  failPending(reason) {
    for (const [topic, waiting] of this.pending) {
      clearTimeout(waiting.timer);
      waiting.reject(new Error(`${reason}: ${topic}`));
    }
    this.pending.clear();
  }
}

// The service's payloads are {"Value": text}; anything else is taken as it is.
export function valueOf(text) {
  try {
    const parsed = JSON.parse(text);
    if (parsed && typeof parsed === "object" && "Value" in parsed) return String(parsed.Value);
  } catch {
    // a raw value
  }
  return text;
}
