// The console's copy of the mixer state: UI key -> value text, with listeners
// per key. Every view reads and writes through it, so an echo, a reply and
// the page's own change all reach the same controls.

export class MixerState {
  constructor() {
    this.values = new Map();
    this.listeners = new Map(); // key -> Set of fn(value, origin)
  }

  get(key) {
    return this.values.get(key);
  }

  // origin: "remote" (echo or reply) or "local" (this page's own control)
  set(key, value, origin = "remote") {
    this.values.set(key, value);
    for (const fn of this.listeners.get(key) || []) fn(value, origin);
  }

  on(key, fn) {
    if (!this.listeners.has(key)) this.listeners.set(key, new Set());
    this.listeners.get(key).add(fn);
    if (this.values.has(key)) fn(this.values.get(key), "remote");
    return () => this.listeners.get(key)?.delete(fn);
  }
}

// A view that goes away (the selected-strip panel) listens through a scope
// and drops all its listeners at once.
export function scoped(state) {
  const offs = [];
  return {
    get: (key) => state.get(key),
    set: (key, value, origin) => state.set(key, value, origin),
    on: (key, fn) => offs.push(state.on(key, fn)),
    dispose: () => offs.splice(0).forEach((off) => off()),
  };
}
